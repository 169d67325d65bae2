// PBM files: the exact bytes written, round trips, and the reasons given for
// files that cannot be read.
#include "support.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using support::fill;
using support::make;
using support::make_grid;
using support::mask_ptr;

const int widths[] = {1, 7, 8, 9, 31, 32, 33, 63, 64, 65, 96, 97, 130};
const int heights[] = {0, 1, 2, 13};

struct file_closer {
    void operator()(FILE* f) const { std::fclose(f); }
};
using file_ptr = std::unique_ptr<FILE, file_closer>;

file_ptr file_with(const std::string& bytes)
{
    file_ptr f(std::tmpfile());
    std::fwrite(bytes.data(), 1, bytes.size(), f.get());
    std::rewind(f.get());
    return f;
}

std::string contents(FILE* f)
{
    std::rewind(f);
    std::string s;
    for (int c; (c = std::getc(f)) != EOF;)
        s.push_back(static_cast<char>(c));
    return s;
}

TEST(Pbm, WritesTheExactBytes)
{
    mask_ptr m(pelmap_create(10, 2));
    pelmap_setbit(m.get(), 0, 0);
    pelmap_setbit(m.get(), 9, 0);
    pelmap_setbit(m.get(), 8, 1);
    file_ptr f(std::tmpfile());
    ASSERT_EQ(pelmap_write_pbm(m.get(), f.get()), 1);
    EXPECT_EQ(contents(f.get()), std::string("P4\n10 2\n\x80\x40\x00\x80", 12));

    mask_ptr flat(pelmap_create(7, 0));
    file_ptr g(std::tmpfile());
    ASSERT_EQ(pelmap_write_pbm(flat.get(), g.get()), 1);
    EXPECT_EQ(contents(g.get()), "P4\n7 0\n");
}

TEST(Pbm, WriteFailureIsAnIoError)
{
    FILE* full = std::fopen("/dev/full", "w");
    if (!full)
        GTEST_SKIP() << "no /dev/full";
    mask_ptr m(pelmap_create(64, 64));
    EXPECT_EQ(pelmap_write_pbm(m.get(), full), PELMAP_ERROR_IO);
    EXPECT_EQ(pelmap_last_error(), PELMAP_ERROR_IO);
    std::fclose(full);
}

// The bytes pelmap_write_pbm puts in a file.
std::string written(const pelmap_t* m)
{
    file_ptr f(std::tmpfile());
    EXPECT_EQ(pelmap_write_pbm(m, f.get()), 1);
    return contents(f.get());
}

TEST(Pbm, MemoryWriteGivesTheFileBytesAsSnprintfDoes)
{
    std::mt19937_64 rng(support::seed());
    for (int w : widths)
        for (int h : heights) {
            mask_ptr m = make(make_grid(w, h, fill::random, rng));
            const std::string file = written(m.get());
            const auto size = static_cast<long long>(file.size());
            EXPECT_EQ(pelmap_write_pbm_memory(m.get(), nullptr, 0), size) << w << "x" << h;
            // Every capacity gets the first min(size, capacity) bytes and
            // no more; the full size comes back each time.
            for (long long cap : {0LL, 1LL, 3LL, 7LL, size / 2, size - 1, size, size + 5}) {
                std::string buf(static_cast<std::size_t>(cap) + 8, '\x5a');
                ASSERT_EQ(
                    pelmap_write_pbm_memory(m.get(), buf.data(), static_cast<std::size_t>(cap)),
                    size)
                    << w << "x" << h << " into " << cap;
                const auto n = static_cast<std::size_t>(std::min(cap, size));
                EXPECT_EQ(buf.substr(0, n), file.substr(0, n)) << w << "x" << h << " into " << cap;
                EXPECT_EQ(buf.substr(n), std::string(buf.size() - n, '\x5a'))
                    << w << "x" << h << ": written past min(size, capacity) " << cap;
            }
        }
    // The widest masks are measured without a buffer.
    for (auto [w, h] : {std::pair{INT_MAX, 0}, {INT_MAX - 6, 1}, {INT_MAX, 3}}) {
        mask_ptr m(pelmap_create(w, h));
        ASSERT_NE(m, nullptr);
        const std::string header = "P4\n" + std::to_string(w) + " " + std::to_string(h) + "\n";
        EXPECT_EQ(pelmap_write_pbm_memory(m.get(), nullptr, 0),
                  static_cast<long long>(header.size()) + (w + 7LL) / 8 * h);
    }
}

// A stream that counts what is written to it, keeps the first and the last
// byte, and fails once `room` bytes have gone in.
struct sink {
    unsigned long long bytes = 0, room = ULLONG_MAX;
    int first = -1, last = -1;
};

file_ptr sink_file(sink& s)
{
    cookie_io_functions_t io{};
    io.write = [](void* c, const char* buf, std::size_t n) -> ssize_t {
        auto* k = static_cast<sink*>(c);
        if (n == 0)
            return 0;
        if (k->bytes + n > k->room)
            return -1;
        if (k->bytes == 0)
            k->first = static_cast<unsigned char>(buf[0]);
        k->last = static_cast<unsigned char>(buf[n - 1]);
        k->bytes += n;
        return static_cast<ssize_t>(n);
    };
    file_ptr f(fopencookie(&s, "w", io));
    std::setvbuf(f.get(), nullptr, _IOFBF, 1 << 16);
    return f;
}

TEST(Pbm, WritesTheWidestMasksWhole)
{
    // Rows of (w + 7) / 8 bytes for every width pelmap_create accepts; the
    // header line comes first.
    for (auto [w, h] : {std::pair{INT_MAX, 0}, {INT_MAX - 6, 1}}) {
        mask_ptr m(pelmap_create(w, h));
        ASSERT_NE(m, nullptr);
        if (h > 0)
            pelmap_setbit(m.get(), w - 1, 0);
        sink s;
        file_ptr f = sink_file(s);
        ASSERT_EQ(pelmap_write_pbm(m.get(), f.get()), 1) << w << "x" << h;
        const std::string header = "P4\n" + std::to_string(w) + " " + std::to_string(h) + "\n";
        const unsigned long long row = (static_cast<unsigned long long>(w) + 7) / 8;
        EXPECT_EQ(s.bytes, header.size() + row * static_cast<unsigned>(h)) << w << "x" << h;
        if (h > 0) { // the last pixel of the row, column w - 1, in its byte
            EXPECT_EQ(s.last, 0x80 >> ((w - 1) % 8)) << w << "x" << h;
        }
    }
}

TEST(Pbm, ShortWriteIsAnIoError)
{
    // The stream takes the header and part of the raster, then fails.
    struct row {
        int w, h;
        unsigned long long room;
    };
    for (const row& r :
         {row{INT_MAX, 1, 1000}, row{INT_MAX - 6, 2, 100000}, row{70, 3, 20}, row{70, 3, 8}}) {
        mask_ptr m(pelmap_create(r.w, r.h));
        sink s;
        s.room = r.room;
        file_ptr f = sink_file(s);
        EXPECT_EQ(pelmap_write_pbm(m.get(), f.get()), PELMAP_ERROR_IO) << r.w << " " << r.room;
    }
}

TEST(Pbm, RoundTrip)
{
    std::mt19937_64 rng(support::seed());
    for (int w : widths)
        for (int h : heights) {
            mask_ptr m = make(make_grid(w, h, fill::random, rng));
            file_ptr f(std::tmpfile());
            ASSERT_EQ(pelmap_write_pbm(m.get(), f.get()), 1);
            std::fputs("trailing", f.get());
            std::rewind(f.get());
            const char* error = nullptr;
            mask_ptr back(pelmap_read_pbm(f.get(), &error));
            ASSERT_NE(back, nullptr) << error;
            EXPECT_TRUE(model::same_words(m.get(), back.get())) << w << "x" << h;
            // The reader stops at the end of the image.
            EXPECT_EQ(std::getc(f.get()), 't');

            // The same through memory: the bytes taken are the image's.
            const std::string bytes = written(m.get()) + "trailing";
            std::size_t used = 0;
            error = nullptr;
            mask_ptr from(pelmap_read_pbm_memory(bytes.data(), bytes.size(), &used, &error));
            ASSERT_NE(from, nullptr) << error;
            EXPECT_TRUE(model::same_words(m.get(), from.get())) << w << "x" << h;
            EXPECT_EQ(used, bytes.size() - 8) << w << "x" << h;
        }
}

TEST(Pbm, ReadsPlainAndCommentedFiles)
{
    const char* error = nullptr;
    file_ptr f =
        file_with("P1\n# a comment\n3 # width\n2\n1 0 # in the raster\n 1\n01\n0\n\nP4 1 1 \x80");
    mask_ptr m(pelmap_read_pbm(f.get(), &error));
    ASSERT_NE(m, nullptr) << error;
    EXPECT_EQ(m->w, 3);
    EXPECT_EQ(m->h, 2);
    EXPECT_EQ(m->bits[0], 0x5u);
    EXPECT_EQ(m->bits[1], 0x2u);
    // A second image follows in the same file.
    mask_ptr next(pelmap_read_pbm(f.get(), &error));
    ASSERT_NE(next, nullptr) << error;
    EXPECT_EQ(next->bits[0], 1u);
    // And in the same buffer, from where the first one ended.
    const std::string two = contents(f.get());
    std::size_t used = 0, more = 0;
    mask_ptr first(pelmap_read_pbm_memory(two.data(), two.size(), &used, &error));
    ASSERT_NE(first, nullptr) << error;
    EXPECT_TRUE(model::same_words(first.get(), m.get()));
    mask_ptr second(pelmap_read_pbm_memory(two.data() + used, two.size() - used, &more, &error));
    ASSERT_NE(second, nullptr) << error;
    EXPECT_TRUE(model::same_words(second.get(), next.get()));
    EXPECT_EQ(used + more, two.size());
    mask_ptr none(pelmap_read_pbm_memory(two.data(), two.size(), nullptr, nullptr));
    EXPECT_NE(none, nullptr) << "used and error may be NULL";

    // A comment may end the header: its line end is then the one
    // whitespace character before the raster.  After that character a "#"
    // is raster.
    struct accepted {
        std::string bytes;
        int w;
        std::uint32_t word;
    };
    for (const accepted& a :
         {accepted{"P4\n3 1#ends the header\n\xe0", 3, 0x7u},
          accepted{"P4 3#c\n1#c\r\xa0", 3, 0x5u}, accepted{"P4 8 1 #", 8, 0xc4u},
          accepted{"P1 2 1#c\n1#c\n0", 2, 0x1u}}) {
        file_ptr c = file_with(a.bytes);
        mask_ptr cm(pelmap_read_pbm(c.get(), &error));
        ASSERT_NE(cm, nullptr) << a.bytes << ": " << error;
        EXPECT_EQ(cm->w, a.w);
        EXPECT_EQ(cm->h, 1);
        EXPECT_EQ(cm->bits[0], a.word) << a.bytes;
        EXPECT_EQ(std::getc(c.get()), EOF) << a.bytes;
    }

    // Padding bits in the last byte of a row are not pixels.
    file_ptr pad = file_with(std::string("P4\n3 1\n\xff", 8));
    mask_ptr p(pelmap_read_pbm(pad.get(), nullptr));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->bits[0], 0x7u);
    EXPECT_EQ(pelmap_check(p.get()), 1);
}

// The bytes through a pipe, written by a thread so that any size fits.
struct piped {
    file_ptr f;
    std::thread writer;
    explicit piped(const std::string& bytes)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        writer = std::thread([fd = fds[1], bytes] {
            for (std::size_t at = 0; at < bytes.size();) {
                const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
                if (n <= 0)
                    break;
                at += static_cast<std::size_t>(n);
            }
            close(fd);
        });
        f.reset(fdopen(fds[0], "rb"));
    }
    ~piped()
    {
        f.reset(); // a writer still blocked then fails with EPIPE
        if (writer.joinable())
            writer.join();
    }
};

// A stream that gives the first `good` bytes, then fails as a device would.
file_ptr failing_after(const std::string& bytes, std::size_t good)
{
    struct state {
        std::string bytes;
        std::size_t at, good;
    };
    cookie_io_functions_t io{};
    io.read = [](void* c, char* buf, std::size_t n) -> ssize_t {
        auto* s = static_cast<state*>(c);
        if (s->at >= s->good) {
            errno = EIO;
            return -1;
        }
        const std::size_t k = std::min(n, s->good - s->at);
        std::memcpy(buf, s->bytes.data() + s->at, k);
        s->at += k;
        return static_cast<ssize_t>(k);
    };
    io.close = [](void* c) {
        delete static_cast<state*>(c);
        return 0;
    };
    return file_ptr(fopencookie(new state{bytes, 0, good}, "r", io));
}

TEST(Pbm, EachFailureNamesWhatIsWrong)
{
    struct row {
        std::string bytes;
        const char* why;
        int error = PELMAP_ERROR_FORMAT;
    };
    const row rows[] = {
        {"", "not a PBM file"},
        {"P", "not a PBM file"},
        {"P5\n1 1\n\x00", "not a PBM file"},
        {"P2 1 1 0", "not a PBM file"},
        {"P41 1\n\x00", "not a PBM file"},
        // The stream ends inside the header.
        {"P4", "truncated image"},
        {"P4\n", "truncated image"},
        {"P4\n# a comment", "truncated image"},
        {"P4\n3\n", "truncated image"},
        {"P4\n5 ", "truncated image"},
        {"P4 5 5", "truncated image"},
        {"P4\n3 1#a comment", "truncated image"},
        // Numbers that are not numbers, or are too large for a mask.
        {"P4\nx 1\n", "bad width"},
        {"P4\n3x 1\n", "bad width"},
        {"P4\n-3 1\n", "bad width"},
        {"P4\n0 1\n", "width must be at least 1"},
        {"P4\n3 -1\n", "bad height"},
        {"P4\n3 1x", "bad height"},
        {"P4\n99999999999 1\n", "image too large"},
        {"P4\n2147483648 1\n", "image too large"},
        {"P4\n3 2147483648\n", "image too large"},
        // The raster ends early, however large the header says it is.
        {"P4\n3 2\n\x80", "truncated image"},
        {"P4\n2147483647 2147483647\n", "truncated image"},
        {"P4 334\n433333336\n\x02\x03\x04\x05\x06", "truncated image"},
        {"P1\n2 2\n1 0 1", "truncated image"},
        {"P1\n100000 100000\n1 0", "truncated image"},
        {"P1\n2 1\n1 2", "bad pixel in plain PBM"},
    };
    for (const row& r : rows) {
        file_ptr f = file_with(r.bytes);
        const char* error = nullptr;
        EXPECT_EQ(pelmap_read_pbm(f.get(), &error), nullptr) << r.bytes;
        EXPECT_STREQ(error, r.why) << r.bytes << " (file)";
        EXPECT_EQ(pelmap_last_error(), r.error) << r.bytes << " (file)";
        piped p(r.bytes);
        ASSERT_NE(p.f, nullptr);
        error = nullptr;
        EXPECT_EQ(pelmap_read_pbm(p.f.get(), &error), nullptr) << r.bytes;
        EXPECT_STREQ(error, r.why) << r.bytes << " (pipe)";
        EXPECT_EQ(pelmap_last_error(), r.error) << r.bytes << " (pipe)";
        file_ptr g = file_with(r.bytes);
        EXPECT_EQ(pelmap_read_pbm(g.get(), nullptr), nullptr) << r.bytes;
        // From memory: the same reason, and *used untouched.
        error = nullptr;
        std::size_t used = 12345;
        EXPECT_EQ(pelmap_read_pbm_memory(r.bytes.data(), r.bytes.size(), &used, &error), nullptr)
            << r.bytes;
        EXPECT_STREQ(error, r.why) << r.bytes << " (memory)";
        EXPECT_EQ(pelmap_last_error(), r.error) << r.bytes << " (memory)";
        EXPECT_EQ(used, 12345u) << r.bytes;
    }
    // No bytes at all, with or without an address.
    const char* error = nullptr;
    EXPECT_EQ(pelmap_read_pbm_memory(nullptr, 0, nullptr, &error), nullptr);
    EXPECT_STREQ(error, "not a PBM file");
    EXPECT_EQ(pelmap_last_error(), PELMAP_ERROR_FORMAT);
}

TEST(Pbm, ReadErrorAnywhereIsAReadError)
{
    // A stream that fails after any number of bytes of a good image, in the
    // header or in the raster.
    for (const std::string& good : {std::string("P4\n# c\n10 2\n\x80\x40\x00\x80", 16),
                                    std::string("P1 3 2\n1 0 1\n0 1 0")}) {
        for (std::size_t n = 0; n < good.size(); ++n) {
            file_ptr f = failing_after(good, n);
            const char* error = nullptr;
            EXPECT_EQ(pelmap_read_pbm(f.get(), &error), nullptr) << n;
            EXPECT_STREQ(error, "read error") << good << " failing after " << n;
            EXPECT_EQ(pelmap_last_error(), PELMAP_ERROR_IO) << good << " failing after " << n;
        }
        file_ptr f = failing_after(good, good.size());
        mask_ptr m(pelmap_read_pbm(f.get(), nullptr));
        EXPECT_NE(m, nullptr) << good;
    }
}

TEST(Pbm, MemoryFollowsTheBytesRead)
{
    // A header claiming 4 GiB, then 2 MiB of raster: the peak resident
    // memory of the reading process, from a pipe and from a file, grows by a
    // small multiple of what arrived, not by what was claimed.
    const char* header = "P4 16777216 2048\n";
    const std::string make = std::string("{ printf '") + header + "'; head -c 2097152 /dev/zero; }";
    char path[] = "/tmp/pelmap_pbm_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_EQ(std::system((make + " > " + path).c_str()), 0);
    for (const std::string& how :
         {make + " | '" PELMAP_PBM_PROBE "'", "'" PELMAP_PBM_PROBE "' < " + std::string(path)}) {
        FILE* p = popen(how.c_str(), "r");
        ASSERT_NE(p, nullptr);
        long before = 0, after = 0;
        char why[64] = {};
        const int got = std::fscanf(p, "%ld %ld %63[^\n]", &before, &after, why);
        pclose(p);
        ASSERT_EQ(got, 3) << how;
        EXPECT_STREQ(why, "truncated image") << how;
        std::printf("[ memory   ] %s: peak %ld KiB, %ld KiB more than before reading\n",
                    how.find('|') != std::string::npos ? "pipe" : "file", after, after - before);
        // 2 MiB read; the buffer doubles, so at most 4 MiB of it, plus
        // stdio's own.  The bound leaves room for sanitizer bookkeeping.
        EXPECT_LT(after - before, 24 * 1024) << how;
    }
    std::remove(path);
}

} // namespace
