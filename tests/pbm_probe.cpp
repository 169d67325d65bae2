// Reads one PBM image from standard input and prints the peak resident
// memory of this process before and after, in KiB, then the reader's
// answer: "ok" or its reason.  The tests run it on pipes and files.
#include "pelmap.h"

#include <cstdio>
#include <sys/resource.h>

int main()
{
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    const char* error = nullptr;
    pelmap_t* m = pelmap_read_pbm(stdin, &error);
    getrusage(RUSAGE_SELF, &after);
    std::printf("%ld %ld %s\n", before.ru_maxrss, after.ru_maxrss, m ? "ok" : error);
    pelmap_free(m);
    return 0;
}
