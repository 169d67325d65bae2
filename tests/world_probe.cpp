// Builds a world of 4 x 4 sprites, asks for its pairs once and prints the
// peak resident memory of this process before and after the query, in KiB,
// then the query's answer.  The tests run it as a child process, so that
// the peak is the query's own.
//
//   pelmap_world_probe BODIES LAYOUT THREADS CAPACITY [ROOM_MIB]
//
// LAYOUT "heap" puts every sprite at one spot (every two of them a pair);
// "row" puts them side by side, each overlapping the next by one column.
// CAPACITY is the length of the array the pairs are written to (0: none,
// only counted).  With ROOM_MIB, the address space is limited to what the
// process holds before the query plus that many MiB, so that a thread's
// stack cannot be mapped.
#include "pelmap.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

// The process's address space in bytes, from /proc/self/statm.
long long address_space()
{
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f)
        return -1;
    long long pages = -1;
    if (std::fscanf(f, "%lld", &pages) != 1)
        pages = -1;
    std::fclose(f);
    return pages < 0 ? -1 : pages * sysconf(_SC_PAGESIZE);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5)
        return 2;
    const int bodies = std::atoi(argv[1]);
    const bool heap = std::strcmp(argv[2], "heap") == 0;
    const int threads = std::atoi(argv[3]);
    const std::size_t capacity = std::strtoull(argv[4], nullptr, 10);
    pelmap_t* sprite = pelmap_create(4, 4);
    pelmap_world_t* w = pelmap_world_create();
    if (!sprite || !w)
        return 3;
    pelmap_fill(sprite);
    for (int i = 0; i < bodies; ++i)
        if (!pelmap_world_add(w, sprite, heap ? 0 : 3 * i, 0, 1, 1, 0))
            return 3;
    std::vector<pelmap_pair_t> out(capacity);
    if (argc > 5) {
        const long long room = std::atoll(argv[5]) << 20, now = address_space();
        const rlimit limit{static_cast<rlim_t>(now + room), static_cast<rlim_t>(now + room)};
        if (now < 0 || setrlimit(RLIMIT_AS, &limit) != 0)
            return 4;
    }
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    const long long n = pelmap_world_pairs(w, threads, capacity ? out.data() : nullptr, capacity);
    getrusage(RUSAGE_SELF, &after);
    // The pairs written, each as its two bodies' add order, so that the
    // caller can check them.
    unsigned long long sum = 0;
    for (std::size_t i = 0; n > 0 && i < capacity && i < static_cast<std::size_t>(n); ++i)
        sum = sum * 31 + (out[i].a >> 32) * 65537 + (out[i].b >> 32);
    std::printf("%ld %ld %lld %llu\n", before.ru_maxrss, after.ru_maxrss, n, sum);
    pelmap_world_free(w);
    pelmap_free(sprite);
    return 0;
}
