// Whole-mask operations, masks from pixels, and PBM files, against the
// pixel model.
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

// Widths on both sides of the 8-pixel bytes of a PBM row and of the 32-pixel words of a mask,
// where partial last units and carries between units occur.
const int widths[] = {1, 7, 8, 9, 31, 32, 33, 63, 64, 65, 96, 97, 130};
// Height 0 is a legal mask, so the loops over this table also cover masks without rows.
const int heights[] = {0, 1, 2, 13};

// The TEST_P cases run on this fixture once per parameter; the plain TEST cases of the same name
// do not use it and run once.
class Images : public support::per_kernel {};
PELMAP_PER_KERNEL(Images);

TEST_P(Images, CountMatchesModel)
{
    std::mt19937_64 rng(support::seed());
    for (int w : widths)
        for (int h : heights)
            for (fill f : {fill::empty, fill::full, fill::random}) {
                model::grid g = make_grid(w, h, f, rng);
                mask_ptr m = make(g);
                EXPECT_EQ(pelmap_count(m.get()), g.count()) << w << "x" << h;
            }
}

TEST(Images, CountPastTheIntRange)
{
    // 2^31 + 2^26 pixels: more than an int can count.
    mask_ptr m(pelmap_create(32 * 3, 23 * 1000000));
    ASSERT_NE(m, nullptr);
    pelmap_fill(m.get());
    // The LL suffix makes the product 64 bits wide: 96 * 23,000,000 is 2,208,000,000, above the
    // int maximum of 2,147,483,647.
    EXPECT_EQ(pelmap_count(m.get()), 96LL * 23 * 1000000);
}

// Checks the mask against the pixel model, and its count against the separate overlap area
// function, at every offset from clear of one side to clear of the other.
TEST_P(Images, OverlapMaskHoldsExactlyTheCommonPixels)
{
    std::mt19937_64 rng(support::seed());
    const int ws[] = {1, 31, 33, 64, 97};
    for (int wa : ws)
        for (int wb : ws) {
            model::grid ga = make_grid(wa, 5, fill::random, rng);
            model::grid gb = make_grid(wb, 4, fill::random, rng);
            mask_ptr a = make(ga), b = make(gb);
            // The second mask is 4 rows tall, so it is already clear above at -4, and clear below
            // the first mask's 5 rows at 5; the range goes one further each way. The x range does
            // the same with wa and wb.
            for (int yo = -5; yo <= 6; ++yo)
                for (int xo = -wb - 1; xo <= wa + 1; ++xo) {
                    mask_ptr r(pelmap_overlap_mask(a.get(), b.get(), xo, yo));
                    ASSERT_NE(r, nullptr);
                    ASSERT_EQ(pelmap_check(r.get()), 1);
                    // The result has the size and coordinates of the first mask. A pixel (x, y)
                    // looks up (x - xo, y - yo) in the second, and inside() is tested first so
                    // that get() is asked only for pixels on the grid.
                    model::grid want(wa, 5);
                    for (int y = 0; y < 5; ++y)
                        for (int x = 0; x < wa; ++x)
                            want.set(x, y,
                                     ga.get(x, y) && gb.inside(x - xo, y - yo) &&
                                         gb.get(x - xo, y - yo));
                    mask_ptr expect = make(want);
                    ASSERT_TRUE(model::same_words(r.get(), expect.get())) << xo << "," << yo;
                    ASSERT_EQ(pelmap_count(r.get()), pelmap_overlap_area(a.get(), b.get(), xo, yo));
                }
            // At these offsets a sum such as xo + wb leaves the int range. The answer must be an
            // empty mask, not NULL and not a wrapped position that seems to overlap.
            for (int xo : {INT_MIN, INT_MAX})
                for (int yo : {INT_MIN, 0, INT_MAX}) {
                    mask_ptr r(pelmap_overlap_mask(a.get(), b.get(), xo, yo));
                    ASSERT_NE(r, nullptr);
                    EXPECT_EQ(pelmap_count(r.get()), 0);
                }
        }
}

TEST(Images, BoundingRect)
{
    struct row {
        int w, h;
        std::vector<std::pair<int, int>> set;
        int x, y, rw, rh;
    };
    // In the third row no single pixel gives the rectangle: x runs from 33 to 40 and y from 2 to
    // 9, so both sides are 8. The fourth has its two pixels on either side of a 32-pixel word
    // boundary.
    const row rows[] = {
        {70, 50, {{12, 17}}, 12, 17, 1, 1},
        {70, 50, {{69, 0}, {0, 49}}, 0, 0, 70, 50},
        {70, 50, {{33, 5}, {40, 2}, {35, 9}}, 33, 2, 8, 8},
        {64, 3, {{31, 1}, {32, 1}}, 31, 1, 2, 1},
        {1, 1, {{0, 0}}, 0, 0, 1, 1},
    };
    for (const row& r : rows) {
        mask_ptr m(pelmap_create(r.w, r.h));
        for (auto [x, y] : r.set)
            pelmap_setbit(m.get(), x, y);
        int x = -1, y = -1, w = -1, h = -1;
        ASSERT_EQ(pelmap_bounding_rect(m.get(), &x, &y, &w, &h), 1);
        EXPECT_EQ(x, r.x);
        EXPECT_EQ(y, r.y);
        EXPECT_EQ(w, r.rw);
        EXPECT_EQ(h, r.rh);
    }
    // Two ways to have no pixels: a mask with none set, and a mask with no rows.
    for (auto [w, h] : {std::pair{70, 50}, {5, 0}}) {
        mask_ptr empty(pelmap_create(w, h));
        // The four starting values add up to 34, which the sum below expects unchanged.
        int x = 7, y = 8, rw = 9, rh = 10;
        EXPECT_EQ(pelmap_bounding_rect(empty.get(), &x, &y, &rw, &rh), 0);
        EXPECT_EQ(x + y + rw + rh, 34) << "outputs written for an empty mask";
    }
}

TEST(Images, InvertAndFlipMatchModel)
{
    std::mt19937_64 rng(support::seed());
    for (int w : widths)
        for (int h : heights) {
            model::grid g = make_grid(w, h, fill::random, rng);
            mask_ptr m = make(g);
            // The mask is inverted in place, and the flips below start from this inverted mask,
            // which is why they are compared with inv and not g.
            pelmap_invert(m.get());
            ASSERT_EQ(pelmap_check(m.get()), 1);
            model::grid inv = g;
            for (auto& p : inv.px)
                p = !p;
            mask_ptr want = make(inv);
            // Whole stored words are compared, so the bits beyond the width in a row's last word
            // count too, not just the pixels.
            ASSERT_TRUE(model::same_words(m.get(), want.get())) << w << "x" << h;
            // Both flags off must give a plain copy, and both on a half turn. At width 33 a
            // horizontal flip brings column 32, alone in its word, to column 0.
            for (int hor : {0, 1})
                for (int ver : {0, 1}) {
                    mask_ptr f(pelmap_flip(m.get(), hor, ver));
                    ASSERT_NE(f, nullptr);
                    ASSERT_EQ(pelmap_check(f.get()), 1);
                    model::grid e(w, h);
                    for (int y = 0; y < h; ++y)
                        for (int x = 0; x < w; ++x)
                            e.set(x, y, inv.get(hor ? w - 1 - x : x, ver ? h - 1 - y : y));
                    mask_ptr ew = make(e);
                    ASSERT_TRUE(model::same_words(f.get(), ew.get()))
                        << w << "x" << h << " flip " << hor << ver;
                }
        }
}

TEST(Images, FromPixelsReadsOneChannel)
{
    std::mt19937_64 rng(support::seed());
    for (int w : {1, 31, 32, 33, 70})
        for (int h : {0, 1, 9})
            for (int bpp : {1, 3, 4}) {
                // Up to 4 bytes of random padding follow each row, and a reader that took them for
                // pixels would fail the comparison.
                const int pitch = w * bpp + static_cast<int>(rng() % 5);
                std::vector<unsigned char> img(static_cast<std::size_t>(pitch) * (h ? h : 1));
                for (auto& b : img)
                    b = static_cast<unsigned char>(rng());
                const int channel = bpp - 1;
                // The thresholds -1 and 255 lie at the ends where a byte is always or never
                // greater, so the mask comes out full or empty.
                for (int threshold : {-1, 0, 127, 254, 255}) {
                    mask_ptr m(
                        pelmap_from_pixels(img.data(), w, h, pitch, bpp, channel, threshold));
                    ASSERT_NE(m, nullptr);
                    EXPECT_EQ(pelmap_check(m.get()), 1);
                    for (int y = 0; y < h; ++y)
                        for (int x = 0; x < w; ++x)
                            ASSERT_EQ(pelmap_getbit(m.get(), x, y),
                                      img[static_cast<std::size_t>(y) * pitch + x * bpp + channel] >
                                          threshold)
                                << x << "," << y;
                }
            }
}

TEST(Images, FromPixelsRejectsBadArguments)
{
    unsigned char px[64] = {};
    struct row {
        const void* p;
        int w, h, pitch, bpp, channel;
    };
    const row rows[] = {
        {px, 0, 1, 4, 4, 3},
        {px, 1, -1, 4, 4, 3},
        {px, 1, 1, 4, 0, 0},
        {px, 1, 1, 4, 4, 4},
        {px, 1, 1, 4, 4, -1},
        {px, 2, 1, 7, 4, 3},
        {nullptr, 1, 1, 4, 4, 3},
        {px, 1, 1, -4, 4, 3},
        {px, INT_MAX, 1, INT_MAX, 4, 3}, // w * 4 overflows an int
    };
    for (const row& r : rows)
        EXPECT_EQ(pelmap_from_pixels(r.p, r.w, r.h, r.pitch, r.bpp, r.channel, 0), nullptr)
            << r.w << " " << r.h << " " << r.pitch << " " << r.bpp << " " << r.channel;
    // Without rows there is nothing to read, so a NULL pointer is no error here, unlike in the
    // table above where h is 1.
    mask_ptr empty(pelmap_from_pixels(nullptr, 5, 0, 20, 4, 3, 0));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->w, 5);
}

// ---- PBM -----------------------------------------------------------------

struct file_closer {
    // unique_ptr calls its deleter only for a non-null pointer, so fclose is not reached with
    // NULL.
    void operator()(FILE* f) const { std::fclose(f); }
};
using file_ptr = std::unique_ptr<FILE, file_closer>;

// The caller owns the stream, and closing it deletes the temporary file. The rewind puts the
// reader at the first byte and is also needed by C between writing and reading one stream.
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
    // The character is kept in an int, so that a byte of 0xff is not mistaken for EOF.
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
    // Ten pixels take two bytes with the leftmost pixel in the high bit: pixel 0 is 0x80 and pixel
    // 9 is 0x40 of the second byte. The length 12 is given because the data holds a zero byte.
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
    // An image this small can fit in the stream's buffer, where the writes seem to succeed. To
    // return 0 the writer has to push the data out and look at the result before it returns.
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
            // These bytes follow the image directly, so a reader that took one too many would not
            // leave 't' as the next character.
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
    // Comments may stand in the header and between pixels, and the digits need no space between
    // them: the raster reads 1 0 1, then 0 1 0.
    file_ptr f =
        file_with("P1\n# a comment\n3 # width\n2\n1 0 # in the raster\n 1\n01\n0\n\nP4 1 1 \x80");
    mask_ptr m(pelmap_read_pbm(f.get(), &error));
    ASSERT_NE(m, nullptr) << error;
    EXPECT_EQ(m->w, 3);
    EXPECT_EQ(m->h, 2);
    // Pixel 0 is the lowest bit of a word, the reverse of the file's order, so 1 0 1 gives 5 and 0
    // 1 0 gives 2.
    EXPECT_EQ(m->bits[0], 0x5u);
    EXPECT_EQ(m->bits[1], 0x2u);
    // A second image follows in the same file.
    mask_ptr next(pelmap_read_pbm(f.get(), &error));
    ASSERT_NE(next, nullptr) << error;
    EXPECT_EQ(next->bits[0], 1u);

    // Padding bits in the last byte of a row are not pixels.
    file_ptr pad = file_with(std::string("P4\n3 1\n\xff", 8));
    // The error pointer is optional. Of the byte 0xff just the top three bits are pixels, giving
    // the word 7.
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
    // A width of 0 is read as a number and then refused with its own message, while a sign, a
    // letter or too many digits is a bad width. A 3 x 2 raw image needs one byte a row, so a
    // single byte is truncated.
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
        // The first read has moved on in its stream, so a fresh file is made to show that the same
        // refusal works without an error pointer.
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
    // The length leaves out the string's closing zero. The header is far smaller than a pipe's
    // buffer, so the write does not wait for a reader.
    ASSERT_EQ(write(fds[1], header, sizeof header - 1), static_cast<ssize_t>(sizeof header - 1));
    // With the write end closed the reader meets the end of the file after the header; left open,
    // a read past it would block for ever.
    close(fds[1]);
    // The stream takes over the read end, so closing it through file_ptr closes the descriptor
    // too.
    file_ptr f(fdopen(fds[0], "rb"));
    const char* error = nullptr;
    EXPECT_EQ(pelmap_read_pbm(f.get(), &error), nullptr);
    // The same header in a seekable file gives "truncated image" in the table above. Here about
    // 2^62 pixels, some 2^59 bytes at one bit each, are asked for and cannot be had.
    EXPECT_STREQ(error, "image too large");
}

} // namespace
