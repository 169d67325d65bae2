// Masks from images against the pixel model, and the arguments they refuse.
#include "support.h"

#include <climits>
#include <vector>

namespace {

using support::fill;
using support::make;
using support::make_grid;
using support::mask_ptr;

// Draws random images of one, three and four bytes a pixel and compares each mask bit with the
// byte it was read from.
TEST(Image, FromPixelsReadsOneChannel)
{
    std::mt19937_64 rng(support::seed());
    for (int w : {1, 31, 32, 33, 70})
        for (int h : {0, 1, 9})
            for (int bpp : {1, 3, 4}) {
                // The pitch exceeds the packed row by 0 to 4 bytes, so a reader stepping by w *
                // bpp would drift further off with each row.
                const int pitch = w * bpp + static_cast<int>(rng() % 5);
                // With no rows, one row is still allocated, so the pixel pointer is a real address
                // even at h = 0.
                std::vector<unsigned char> img(static_cast<std::size_t>(pitch) * (h ? h : 1));
                for (auto& b : img)
                    b = static_cast<unsigned char>(rng());
                const int channel = bpp - 1;
                // The comparison is strict and a byte runs from 0 to 255: threshold -1 sets every
                // pixel, 255 sets none, and 254 sets just the bytes of 255.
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

// A bottom-up image (its top row last in memory), read from the top row's
// address with a negative pitch, gives the mask of the same rows stored top
// down.
TEST(Image, FromPixelsTakesRowsUpwardWithANegativePitch)
{
    std::mt19937_64 rng(support::seed());
    for (int w : {1, 31, 32, 33, 70})
        for (int h : {0, 1, 2, 9})
            for (int bpp : {1, 4}) {
                const int pitch = w * bpp + static_cast<int>(rng() % 3);
                const std::size_t rows = static_cast<std::size_t>(h ? h : 1);
                std::vector<unsigned char> down(static_cast<std::size_t>(pitch) * rows);
                for (auto& b : down)
                    b = static_cast<unsigned char>(rng());
                // The same rows in the opposite order.
                std::vector<unsigned char> up(down.size());
                // Row y goes to slot h - 1 - y with its padding bytes; for h = 9, row 0 lands at
                // offset 8 * pitch.
                for (int y = 0; y < h; ++y)
                    for (int k = 0; k < pitch; ++k)
                        up[static_cast<std::size_t>(h - 1 - y) * pitch + k] =
                            down[static_cast<std::size_t>(y) * pitch + k];
                mask_ptr want(pelmap_from_pixels(down.data(), w, h, pitch, bpp, bpp - 1, 127));
                // The address handed over is that of the image's row 0, the last row in memory.
                // With h = 0 it stays at the start of the buffer, since h - 1 would point before
                // it.
                const unsigned char* top =
                    up.data() + static_cast<std::size_t>(h ? h - 1 : 0) * pitch;
                mask_ptr got(pelmap_from_pixels(top, w, h, -pitch, bpp, bpp - 1, 127));
                ASSERT_NE(got, nullptr);
                ASSERT_TRUE(model::same_words(got.get(), want.get())) << w << "x" << h;
                // The error query takes the same arguments without the threshold and gives NULL
                // when they are acceptable.
                EXPECT_EQ(pelmap_from_pixels_error(top, w, h, -pitch, bpp, bpp - 1), nullptr);
            }
    // The most negative pitch is a legal distance for a single row.
    unsigned char one[4] = {0, 0, 0, 200};
    // The magnitude of INT_MIN does not fit an int, so a pitch check that negated it as an int
    // would overflow. Channel 3 holds 200, above 127, so the pixel is set.
    mask_ptr m(pelmap_from_pixels(one, 1, 1, INT_MIN, 4, 3, 127));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(pelmap_getbit(m.get(), 0, 0), 1);
}

TEST(Image, FromPixelsRejectsBadArguments)
{
    unsigned char px[64] = {};
    struct row {
        const void* p;
        int w, h, pitch, bpp, channel;
    };
    // Each row breaks the call in its own way. In the sixth, two pixels of four bytes need 8 bytes
    // and the pitch gives 7; channels 4 and -1 lie outside 0 to 3.
    const row rows[] = {
        {px, 0, 1, 4, 4, 3},
        {px, 1, -1, 4, 4, 3},
        {px, 1, 1, 4, 0, 0},
        {px, 1, 1, 4, 4, 4},
        {px, 1, 1, 4, 4, -1},
        {px, 2, 1, 7, 4, 3},
        {nullptr, 1, 1, 4, 4, 3},
        {px, 2, 1, -7, 4, 3},                // upward, but shorter than a row
        {px, 2, 1, INT_MIN + 1, INT_MAX, 3}, // a row longer than any pitch
        {px, INT_MAX, 1, INT_MAX, 4, 3},     // w * 4 overflows an int
    };
    // A refusal shows in three places that must agree: a NULL mask, the last error code, and a
    // reason from the error query.
    for (const row& r : rows) {
        EXPECT_EQ(pelmap_from_pixels(r.p, r.w, r.h, r.pitch, r.bpp, r.channel, 0), nullptr)
            << r.w << " " << r.h << " " << r.pitch << " " << r.bpp << " " << r.channel;
        EXPECT_EQ(pelmap_last_error(), PELMAP_ERROR_ARGUMENT);
        EXPECT_NE(pelmap_from_pixels_error(r.p, r.w, r.h, r.pitch, r.bpp, r.channel), nullptr);
    }
    // NULL pixels are accepted when there are no rows to read, and the mask still keeps its width.
    mask_ptr empty(pelmap_from_pixels(nullptr, 5, 0, 20, 4, 3, 0));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->w, 5);
}

} // namespace
