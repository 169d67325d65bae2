// PBM files: the exact bytes written, round trips, and the reasons given for
// files that cannot be read.
#include "support.h"

#include <climits>
#include <cstdio>
#include <string>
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

TEST(Pbm, WriteFailureGivesZero)
{
    FILE* full = std::fopen("/dev/full", "w");
    if (!full)
        GTEST_SKIP() << "no /dev/full";
    mask_ptr m(pelmap_create(64, 64));
    EXPECT_EQ(pelmap_write_pbm(m.get(), full), 0);
    std::fclose(full);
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

    // Padding bits in the last byte of a row are not pixels.
    file_ptr pad = file_with(std::string("P4\n3 1\n\xff", 8));
    mask_ptr p(pelmap_read_pbm(pad.get(), nullptr));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->bits[0], 0x7u);
    EXPECT_EQ(pelmap_check(p.get()), 1);
}

TEST(Pbm, MalformedFilesGiveNullAndAReason)
{
    struct row {
        std::string bytes;
        const char* why;
    };
    const row rows[] = {
        {"", "not a PBM file"},
        {"P5\n1 1\n\x00", "not a PBM file"},
        {"P2 1 1 0", "not a PBM file"},
        {"P41 1\n\x00", "not a PBM file"},
        {"P4\n", "bad width"},
        {"P4\nx 1\n", "bad width"},
        {"P4\n0 1\n", "width must be at least 1"},
        {"P4\n-3 1\n", "bad width"},
        {"P4\n99999999999 1\n", "bad width"},
        {"P4\n3\n", "bad height"},
        {"P4\n3 -1\n", "bad height"},
        {"P4\n3 1", "truncated image"},
        {"P4\n3 2\n\x80", "truncated image"},
        {"P1\n2 2\n1 0 1", "truncated image"},
        {"P1\n2 1\n1 2", "bad pixel in plain PBM"},
        // A seekable file too short for its header's size is found out
        // before anything is allocated.
        {"P4\n2147483647 2147483647\n", "truncated image"},
        {"P1\n100000 100000\n1 0", "truncated image"},
    };
    for (const row& r : rows) {
        file_ptr f = file_with(r.bytes);
        const char* error = nullptr;
        EXPECT_EQ(pelmap_read_pbm(f.get(), &error), nullptr) << r.bytes;
        EXPECT_STREQ(error, r.why) << r.bytes;
        file_ptr g = file_with(r.bytes);
        EXPECT_EQ(pelmap_read_pbm(g.get(), nullptr), nullptr) << r.bytes;
    }
}

TEST(Pbm, UnallocatableImageFromAPipe)
{
    // Through a pipe the size is unknown; the reader must fail on the
    // allocation, not before it or by crashing.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const char header[] = "P4\n2147483647 2147483647\n";
    ASSERT_EQ(write(fds[1], header, sizeof header - 1), static_cast<ssize_t>(sizeof header - 1));
    close(fds[1]);
    file_ptr f(fdopen(fds[0], "rb"));
    const char* error = nullptr;
    EXPECT_EQ(pelmap_read_pbm(f.get(), &error), nullptr);
    EXPECT_STREQ(error, "image too large");
}

} // namespace
