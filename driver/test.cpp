// The `test` program: checks the library's answers against one another,
// prints two scaling-quality figures and, with -b, measures the speed of
// the overlap-area query.
//
// Each check is an assertion that stays in every build (NDEBUG is undone
// below) and reports the source name "test" with its own line number, set by
// the #line directive before it.  The progress token "ok " is flushed at
// once, so the tokens of the groups that passed are out before any report.
#undef NDEBUG
#include <cassert>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "pelmap.h"

namespace {

void progress()
{
    std::printf("ok ");
    std::fflush(stdout);
}

// Set pixels of a mask, counted by the library itself.
int area(const pelmap_t* m) { return pelmap_overlap_area(m, m, 0, 0); }

void scaling_report(const pelmap_t* mask1)
{
    pelmap_t* scaled = pelmap_scale(mask1, 2 * mask1->w, mask1->h / 2);
#line 160 "test"
    assert(scaled != NULL);
    std::printf("Scaling quality (should be about 1.0): %lf\n",
                static_cast<double>(area(scaled)) / static_cast<double>(area(mask1)));
    pelmap_free(scaled);

    scaled =
        pelmap_scale(mask1, static_cast<int>(mask1->w * 1.6), static_cast<int>(mask1->h * 3.14));
#line 168 "test"
    assert(scaled != NULL);
    std::printf("Scaling quality (should be about 1.0): %lf\n",
                static_cast<double>(area(scaled)) /
                    (static_cast<double>(area(mask1)) * 5.024000000000001));
    pelmap_free(scaled);
}

void benchmark(const pelmap_t* mask1, const pelmap_t* mask2)
{
    const int repetitions = 1000;
    const std::clock_t start = std::clock();
    std::printf("Benchmarking %i convolutions\n", repetitions);
    long long sum1 = 0, sum2 = 0;
    for (int n = 0; n < repetitions; ++n) {
        for (int y = -mask2->h; y <= mask1->h; ++y)
            for (int x = -mask2->w; x <= mask1->w; ++x)
                sum1 += pelmap_overlap_area(mask1, mask2, x, y);
        for (int y = -mask1->h; y <= mask2->h; ++y)
            for (int x = -mask1->w; x <= mask2->w; ++x)
                sum2 += pelmap_overlap_area(mask2, mask1, x, y);
    }
    const std::clock_t end = std::clock();
    const long long total = sum1 + sum2;
    // The difference at the clock's full width.  A span shorter than one
    // tick is taken as one tick, so the rate shown is then a lower bound.
    long long ticks = static_cast<long long>(end - start);
    if (ticks < 1)
        ticks = 1;
    const long long rate = total * static_cast<long long>(CLOCKS_PER_SEC) / ticks;
    std::printf("Counted %lli set bits in total, %lli/second\n", total, rate);
    std::puts("As compared to a p4 2.8 GHz, gcc 3.3.4, pelmap 1.4: 421301775/second");
}

// The exit status of a run that got to its end: 0 when all of the report
// reached standard output.  When it did not (a full disk, a closed
// descriptor, a reader that went away), the run says so on standard error
// and fails, so that a lost report is never taken for a passed one.
int report_status()
{
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return 0;
    std::fputs("test: the report could not be written to standard output\n", stderr);
    return 1;
}

} // namespace

// The checks' expression texts are reported as written: keep them unformatted.
// clang-format off
int main(int argc, char** argv)
{
    int x, y, i, j;
    long long count, count2;

    std::printf("Testing pelmap library with %i bit wide stripes.\n", PELMAP_STRIPE_BITS);
    std::fflush(stdout); // out before any report, also into a pipe
    pelmap_t* mask1 = pelmap_create(70, 50);
#line 29 "test"
    assert(mask1 != NULL);
    pelmap_setbit(mask1, 12, 17);
#line 33 "test"
    assert(pelmap_overlap_pos(mask1,mask1,0,0,&x,&y));
#line 34 "test"
    assert(x == 12 && y == 17);
    progress();

    for (y = 0; y < mask1->h; ++y)
        for (x = 0; x < mask1->w; ++x)
            pelmap_setbit(mask1, x, y);
#line 44 "test"
    assert(pelmap_overlap_area(mask1,mask1,0,0) == mask1->w*mask1->h);
#line 45 "test"
    assert(pelmap_overlap_area(mask1,mask1,1,1) == (mask1->w - 1)*(mask1->h - 1));
    progress();

    pelmap_fill(mask1);
#line 52 "test"
    assert(pelmap_overlap_area(mask1,mask1,0,0) == mask1->w*mask1->h);
#line 53 "test"
    assert(pelmap_overlap_area(mask1,mask1,1,1) == (mask1->w - 1)*(mask1->h - 1));
#line 54 "test"
    assert(pelmap_overlap_area(mask1,mask1,-1,0) == (mask1->w - 1)*mask1->h);
    progress();

    pelmap_clear(mask1);
    for (y = 0; y < mask1->h; ++y)
        for (x = 0; x < mask1->w; ++x)
            if (x > y)
                pelmap_setbit(mask1, x, y);
    count = 0;
    for (y = 0; y < mask1->h; ++y)
        for (x = 0; x < mask1->w; ++x)
            if (pelmap_getbit(mask1, x, y) == 1)
                ++count;
#line 72 "test"
    assert(count == pelmap_overlap_area(mask1,mask1,0,0));
    progress();

    pelmap_t* mask2 = pelmap_create(32, 100);
#line 79 "test"
    assert(mask2 != NULL);
    for (y = 0; y < mask2->h; ++y)
        for (x = 0; x < mask2->w; ++x)
            if ((x ^ y) & 1)
                pelmap_setbit(mask2, x, y);

    count = 0;
    for (y = -mask2->h; y <= mask1->h; ++y) {
        for (x = -mask2->w; x <= mask1->w; ++x) {
            i = pelmap_overlap_area(mask1, mask2, x, y);
            count += i;
            if (i > 0) {
#line 97 "test"
                assert(pelmap_overlap(mask1,mask2,x,y));
#line 98 "test"
                assert(pelmap_overlap_pos(mask1,mask2,x,y,&i,&j));
            } else {
#line 102 "test"
                assert(!pelmap_overlap(mask1,mask2,x,y));
#line 103 "test"
                assert(!pelmap_overlap_pos(mask1,mask2,x,y,&i,&j));
            }
        }
    }
    progress();

    count2 = 0;
    for (y = -mask1->h; y <= mask2->h; ++y)
        for (x = -mask1->w; x <= mask2->w; ++x)
            count2 += pelmap_overlap_area(mask2, mask1, x, y);
#line 115 "test"
    assert(count == pelmap_overlap_area(mask1,mask1,0,0)*pelmap_overlap_area(mask2,mask2,0,0));
#line 116 "test"
    assert(count == count2);
    progress();

    pelmap_t* mask3 = pelmap_create(mask1->w + mask2->w, mask1->h + mask2->h);
#line 122 "test"
    assert(mask3 != NULL);
    pelmap_draw(mask3, mask1, 0, 0);
    pelmap_draw(mask3, mask2, 10, 7);
#line 129 "test"
    assert(pelmap_overlap_area(mask3,mask3,0,0) == pelmap_overlap_area(mask1,mask1,0,0) + pelmap_overlap_area(mask2,mask2,0,0) - pelmap_overlap_area(mask1,mask2,10,7));
    progress();

    pelmap_erase(mask3, mask2, 10, 7);
#line 140 "test"
    assert(pelmap_overlap_area(mask3,mask3,0,0) == pelmap_overlap_area(mask1,mask1,0,0) - pelmap_overlap_area(mask1,mask2,10,7));
    progress();

    pelmap_free(mask3);
    mask3 = pelmap_create(10, 10);
#line 146 "test"
    assert(mask3 != NULL);
    pelmap_draw(mask3, mask1, mask3->w - 1, 0);
    for (y = 0; y < mask3->h; ++y)
        pelmap_clearbit(mask3, mask3->w - 1, y);
#line 152 "test"
    assert(!pelmap_overlap(mask3,mask1,mask3->w-1,0));
    progress();
    std::puts("\nAll tests finished ok.");
    std::fflush(stdout);

    scaling_report(mask1);

    if (argc > 1) {
        if (std::strcmp(argv[1], "-b") != 0)
            std::puts("Run the test program with -b flag to run a small benchmark.");
        else
            benchmark(mask1, mask2);
    }

    // Released so that leak checkers run clean; nothing more is printed.
    pelmap_free(mask3);
    pelmap_free(mask2);
    pelmap_free(mask1);
    return report_status();
}
// clang-format on
