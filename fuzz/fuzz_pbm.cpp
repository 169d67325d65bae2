// Fuzz target for the PBM reader: any input either gives a mask that keeps
// the tail invariant, was read without going past the input, and comes back
// word for word through the writer, or gives null with a reason and its
// code.  The memory forms give the same answers as the file forms: the
// same mask or reason from the same bytes, the same bytes written.
#include "../tests/model.h"
#include "fuzz_support.h"
#include "pelmap.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using fuzz::expect;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A private copy: fmemopen wants a writable buffer and a size above 0.
    char* copy = static_cast<char*>(std::malloc(size + 1));
    if (!copy)
        return 0;
    for (std::size_t i = 0; i < size; ++i)
        copy[i] = static_cast<char>(data[i]);
    FILE* in = fmemopen(copy, size ? size : 1, "rb");
    if (!in) {
        std::free(copy);
        return 0;
    }
    if (!size)
        std::fgetc(in); // an empty input: at its end from the start
    const char* error = nullptr;
    pelmap_t* m = pelmap_read_pbm(in, &error);
    const int code = m ? 0 : pelmap_last_error();
    const long read_to = std::ftell(in);
    std::fclose(in);
    std::free(copy);

    const char* memory_error = nullptr;
    std::size_t used = 0;
    pelmap_t* from_memory = pelmap_read_pbm_memory(data, size, &used, &memory_error);
    expect((from_memory != nullptr) == (m != nullptr), "memory and file readers disagree");
    if (!m) {
        expect(error != nullptr && error[0] != '\0', "null without a reason");
        expect(code == PELMAP_ERROR_FORMAT || code == PELMAP_ERROR_MEMORY, "failure code");
        expect(memory_error == error && pelmap_last_error() == code, "memory reader's reason");
        return 0;
    }
    expect(model::same_words(m, from_memory), "memory reader's mask");
    expect(used == static_cast<std::size_t>(read_to), "memory reader's bytes taken");
    pelmap_free(from_memory);
    expect(m->w >= 1 && m->h >= 0, "size");
    expect(pelmap_check(m) == 1, "tail invariant");
    expect(read_to >= 0 && static_cast<std::size_t>(read_to) <= (size ? size : 1), "read past");

    char* buf = nullptr;
    std::size_t len = 0;
    FILE* out = open_memstream(&buf, &len);
    expect(out != nullptr, "open_memstream");
    expect(pelmap_write_pbm(m, out) == 1, "write");
    std::fclose(out);
    // In memory: the same size, and the same bytes up to any capacity.
    expect(pelmap_write_pbm_memory(m, nullptr, 0) == static_cast<long long>(len), "memory size");
    const std::size_t cap = size ? data[0] % (len + 2) : len;
    unsigned char* mem = static_cast<unsigned char*>(std::malloc(cap + 1));
    expect(mem != nullptr, "malloc");
    mem[cap] = 0xa5;
    expect(pelmap_write_pbm_memory(m, mem, cap) == static_cast<long long>(len), "memory write");
    const std::size_t n = cap < len ? cap : len;
    for (std::size_t i = 0; i < n; ++i)
        expect(mem[i] == static_cast<unsigned char>(buf[i]), "memory bytes");
    expect(mem[cap] == 0xa5, "written past the capacity");
    std::free(mem);
    FILE* again = fmemopen(buf, len, "rb");
    pelmap_t* back = pelmap_read_pbm(again, &error);
    expect(back != nullptr, "reading what was written");
    expect(model::same_words(m, back), "round trip");
    std::fclose(again);
    std::free(buf);
    pelmap_free(back);
    pelmap_free(m);
    return 0;
}
