// The C++ wrapper: ownership, each member giving exactly the answer of the C
// function it wraps, and every failure code becoming its one exception.
#include "pelmap.hpp"
#include "support.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// These run at compile time. A copied wrapper would leave two owners for one C pointer and release
// it twice, so copying must stay impossible. The moves must be noexcept, so that containers can
// relocate wrappers by moving them and a transfer of ownership cannot fail halfway.
static_assert(!std::is_copy_constructible_v<pelmap::mask>);
static_assert(!std::is_copy_assignable_v<pelmap::mask>);
static_assert(std::is_nothrow_move_constructible_v<pelmap::mask>);
static_assert(std::is_nothrow_move_assignable_v<pelmap::mask>);
// The mask is exactly one pointer wide. A flag, a cached size or a virtual function added to the
// class would break this.
static_assert(sizeof(pelmap::mask) == sizeof(pelmap_t*));
static_assert(!std::is_copy_constructible_v<pelmap::polygons>);
static_assert(!std::is_copy_constructible_v<pelmap::world>);
static_assert(std::is_nothrow_move_constructible_v<pelmap::world>);
// The base classes let callers that know only the standard exceptions catch the wrapper's. A
// handler for std::bad_alloc also gets out_of_memory, and one for std::runtime_error also gets
// pelmap::error.
static_assert(std::is_base_of_v<std::bad_alloc, pelmap::out_of_memory>);
static_assert(std::is_base_of_v<std::runtime_error, pelmap::error>);
// One hit type for the cast against a mask and against a world.
static_assert(std::is_same_v<pelmap::world::hit, pelmap_hit_t>);
// Nothing runs here: decltype only asks for the type of the call, and std::declval stands in for
// masks that are not built. The two empty braces take the place of the start and end points.
static_assert(std::is_same_v<
              decltype(std::declval<pelmap::mask>().cast(std::declval<pelmap::mask>(), {}, {})),
              std::optional<pelmap_hit_t>>);

// Every field of two hits (the struct has padding, so not memcmp).
bool same_hit(const pelmap_hit_t& a, const pelmap_hit_t& b)
{
    // The free position is compared even when has_free is 0, so both sides must leave the same
    // values in free_x and free_y for a hit without a free place before it.
    return a.body == b.body && a.step == b.step && a.x == b.x && a.y == b.y &&
           a.has_free == b.has_free && a.free_x == b.free_x && a.free_y == b.free_y;
}

// std::unique_ptr skips its deleter for a null pointer, so fclose is not reached when a stream
// failed to open. The owner matters in the Failures rows below, where the member throws and only
// unwinding can close the stream.
struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

// The generator is taken by reference, so whatever a call draws moves it on for the next one.
// Swapping two calls in a test can therefore change the pixels of both masks, even with the same
// seed.
pelmap::mask random_mask(int w, int h, support::fill f, std::mt19937_64& rng)
{
    return pelmap::mask(model::to_mask(support::make_grid(w, h, f, rng)));
}

// ---- failures ----------------------------------------------------------------

// What a call threw: the exception's type, its message and the code it
// stands for; none when it returned.
struct caught {
    // A label chosen by the handler in thrown() that matched, not the compiler's name for the
    // type. Tests compare it as text, so the labels here and in the tables must agree.
    std::string type;
    std::string what;
    // The standard exception types carry no code, so for them thrown() fills in the constant their
    // type stands for. A pelmap::error brings its own code, and an exception of another type gets
    // 0, which is no failure code.
    int code;
};
// Runs the callable, drops its result and reports what escaped. The handler for std::exception has
// to stay last because it matches the types above it too. Something thrown that does not derive
// from std::exception passes through to the test framework.
template <class F> std::optional<caught> thrown(F&& f)
{
    try {
        f();
    } catch (const pelmap::out_of_memory& e) {
        // The message is copied into a std::string because the text behind what() may go away with
        // the exception object when the handler ends.
        return caught{"out_of_memory", e.what(), PELMAP_ERROR_MEMORY};
    } catch (const std::invalid_argument& e) {
        return caught{"invalid_argument", e.what(), PELMAP_ERROR_ARGUMENT};
    } catch (const std::overflow_error& e) {
        return caught{"overflow_error", e.what(), PELMAP_ERROR_RANGE};
    } catch (const pelmap::error& e) {
        return caught{"error", e.what(), e.code()};
    } catch (const std::exception& e) {
        return caught{"another exception", e.what(), 0};
    }
    return std::nullopt;
}

// Every code maps to its one exception, with pelmap_error_text's message
// and the library's reason after it.
TEST(Wrapper, ErrorMapping)
{
    struct row {
        int code;
        const char* type;
    };
    // The last row, -77, tests a number that is none of the codes named above it. It must still
    // arrive as pelmap::error, with -77 itself as its code, rather than be turned into one of the
    // others.
    const row rows[] = {
        {PELMAP_ERROR_ARGUMENT, "invalid_argument"},
        {PELMAP_ERROR_MEMORY, "out_of_memory"},
        {PELMAP_ERROR_RANGE, "overflow_error"},
        {PELMAP_ERROR_IO, "error"},
        {PELMAP_ERROR_FORMAT, "error"},
        {-77, "error"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.code);
        const std::string text = pelmap_error_text(r.code);
        // A null detail and an empty one must both give the bare text, with no trailing colon,
        // while "why" gives the text followed by ": why". The cast is needed because a list that
        // mixes a plain nullptr with string literals has no single element type to deduce.
        for (const char* detail : {static_cast<const char*>(nullptr), "", "why"}) {
            const auto c = thrown([&] { pelmap::throw_error(r.code, detail); });
            ASSERT_TRUE(c.has_value());
            EXPECT_EQ(c->type, r.type);
            EXPECT_EQ(c->code, r.code);
            // std::bad_alloc carries no message of its own choosing.
            const bool keeps_detail = r.code != PELMAP_ERROR_MEMORY && detail && *detail;
            EXPECT_EQ(c->what, keeps_detail ? text + ": " + detail : text);
        }
        // A negative answer goes the same way; an answer passes through.
        const auto c = thrown([&] { pelmap::check(static_cast<long long>(r.code)); });
        // An ASSERT rather than an EXPECT, because the next two lines read through the optional
        // and must not run when it is empty.
        ASSERT_TRUE(c.has_value());
        EXPECT_EQ(c->type, r.type);
        EXPECT_EQ(c->code, r.code);
    }
    // Zero is an answer, not a failure. Many C functions return it for "no" or "nothing found", so
    // check() may throw for negative values only.
    EXPECT_EQ(pelmap::check(0), 0);
    EXPECT_EQ(pelmap::check(7LL), 7);
    // made() is tried with a pointer that has nothing to do with the library: a pointer that is
    // not null must come back unchanged.
    int object = 0;
    EXPECT_EQ(pelmap::made(&object), &object);
}

// The code a C call failed with: its negative answer, or for a NULL (or
// body 0) the reason it left; 0 when it succeeded.  Objects are released.
int c_failure(long long r) { return r < 0 ? static_cast<int>(r) : 0; }
// Takes ownership of the result, so a row can pass the C call straight in without leaking when it
// succeeds by mistake. After the release the pointer is only tested for null. On failure
// pelmap_free() is given NULL first, which must leave the reason in pelmap_last_error() untouched.
int c_failure(pelmap_t* m)
{
    pelmap_free(m);
    return m ? 0 : pelmap_last_error();
}
// The same pattern for polygon sets. Overload resolution picks the right release function from the
// type the C call returns.
int c_failure(pelmap_polygons_t* p)
{
    pelmap_polygons_free(p);
    return p ? 0 : pelmap_last_error();
}

// Each refusal and failure of a member throws what the code of the C
// function it calls stands for, and leaves that code in pelmap_last_error().
TEST(Wrapper, Failures)
{
    std::mt19937_64 rng(support::seed());
    const pelmap::mask m = random_mask(40, 30, support::fill::random, rng);
    const pelmap_t* cm = m.native();
    const pelmap::mask box = random_mask(5, 5, support::fill::full, rng);
    const pelmap_t* cb = box.native();
    const pelmap::polygons outline = m.outline(8);

    pelmap::world w;
    // A handle that was once valid. After the removal it refers to no body, and the last rows of
    // the table use it to make each world member refuse.
    const pelmap::world::body dead = w.add(box, 0, 0);
    w.remove(dead);
    pelmap_world_t* cw = w.native();

    // The linear part is {1, 1; 1, 1}, with determinant 1 * 1 - 1 * 1 = 0, so the matrix has no
    // inverse. Elements 2 and 5 are the translation and do not matter for that.
    const double singular[6] = {1, 1, 0, 1, 1, 0};
    const double not_a_number[6] = {NAN, 0, 0, 0, 1, 0};
    const std::int32_t zero[6] = {0, 0, 0, 0, 0, 0};
    // Two pixels of four bytes in one row, so a row needs 8 bytes. The table passes a pitch of 7,
    // one byte short, and then channel 4, where a four-byte pixel has only channels 0 to 3.
    const unsigned char rgba[8] = {0, 0, 0, 200, 0, 0, 0, 10};
    static const char not_pbm[] = "P7 3 3\n";
    // The header promises 8 by 2 pixels, one byte for each of two rows, but only one byte follows.
    // Callers pass sizeof truncated - 1 because the string's terminating zero would otherwise
    // count as the second row and complete the image. The arrays are static so that lambdas
    // without captures can use them.
    static const char truncated[] = "P4 8 2\n\x01";
    // The stream is rewound because after fputs it stands at the end, where a reader would find
    // nothing. The caller owns it and has to close it; a temporary file disappears when closed.
    auto file_of = [](const char* text) {
        std::FILE* f = std::tmpfile();
        std::fputs(text, f);
        std::rewind(f);
        return f;
    };
    // Written to a stream opened for reading, a write fails.
    auto read_only = [] { return std::fopen(__FILE__, "rb"); };

    // One refusal, written twice: through the wrapper and through the C function with the same
    // arguments. A new row must keep both calls in step, since the expected code is not written
    // down but taken from the C side.
    struct row {
        const char* what;
        std::function<void()> member;
        std::function<int()> c;
    };
    const row rows[] = {
        {"a mask of width 0", [] { pelmap::mask(0, 1); },
         [] { return c_failure(pelmap_create(0, 1)); }},
        {"a mask of height -1", [] { pelmap::mask(1, -1); },
         [] { return c_failure(pelmap_create(1, -1)); }},
        {"a mask too large", [] { pelmap::mask(INT_MAX, INT_MAX); },
         [] { return c_failure(pelmap_create(INT_MAX, INT_MAX)); }},
        {"scaled too large", [&] { m.scale(INT_MAX, INT_MAX); },
         [&] { return c_failure(pelmap_scale(cm, INT_MAX, INT_MAX)); }},
        {"a singular matrix", [&] { m.affine(singular); },
         [&] { return c_failure(pelmap_affine(cm, singular, nullptr, nullptr)); }},
        {"a matrix with NaN", [&] { m.affine(not_a_number); },
         [&] { return c_failure(pelmap_affine(cm, not_a_number, nullptr, nullptr)); }},
        {"a zero fixed matrix", [&] { m.affine_fixed(zero); },
         [&] { return c_failure(pelmap_affine_fixed(cm, zero, nullptr, nullptr)); }},
        {"a pitch too short", [&] { pelmap::mask::from_pixels(rgba, 2, 1, 7, 4, 3, 127); },
         [&] { return c_failure(pelmap_from_pixels(rgba, 2, 1, 7, 4, 3, 127)); }},
        {"a channel outside the pixel",
         [&] { pelmap::mask::from_pixels(rgba, 2, 1, 8, 4, 4, 127); },
         [&] { return c_failure(pelmap_from_pixels(rgba, 2, 1, 8, 4, 4, 127)); }},
        {"writing a read-only stream",
         [&] {
             // write_pbm() throws here, so the owner closes the stream during unwinding. A plain
             // fclose after the call would not be reached.
             file_ptr f(read_only());
             m.write_pbm(f.get());
         },
         [&] {
             // The C call reports by its return value, so the stream can be closed by hand before
             // the result is turned into a code.
             std::FILE* f = read_only();
             const int r = pelmap_write_pbm(cm, f);
             std::fclose(f);
             return c_failure(r);
         }},
        {"reading what is not PBM",
         [&] {
             file_ptr f(file_of(not_pbm));
             pelmap::mask::read_pbm(f.get());
         },
         [&] {
             // The pointer result carries no code of its own. c_failure() reads it from
             // pelmap_last_error() when the pointer is NULL.
             std::FILE* f = file_of(not_pbm);
             pelmap_t* r = pelmap_read_pbm(f, nullptr);
             std::fclose(f);
             return c_failure(r);
         }},
        {"a truncated PBM in memory",
         [] { pelmap::mask::from_pbm(truncated, sizeof truncated - 1); },
         [] {
             return c_failure(
                 pelmap_read_pbm_memory(truncated, sizeof truncated - 1, nullptr, nullptr));
         }},
        {"PBM from NULL data", [] { pelmap::mask::from_pbm(nullptr, 5); },
         [] { return c_failure(pelmap_read_pbm_memory(nullptr, 5, nullptr, nullptr)); }},
        {"push_out a negative distance", [&] { m.push_out(box, 3, 3, -1); },
         [&] { return c_failure(pelmap_push_out(cm, cb, 3, 3, -1, nullptr, nullptr)); }},
        {"push_out_along negative steps", [&] { m.push_out_along(box, 3, 3, 0, -1, -1); },
         [&] { return c_failure(pelmap_push_out_along(cm, cb, 3, 3, 0, -1, -1, nullptr)); }},
        {"a placement map too wide",
         [] {
             // A placement map is as wide as both masks together less one, here INT_MAX + 2 - 1,
             // one more than an int can hold. The height of 0 makes it possible to have a mask of
             // that width without storage for its pixels.
             pelmap::mask wide(INT_MAX, 0), two(2, 0);
             wide.placement_map(two);
         },
         [] {
             support::mask_ptr wide(pelmap_create(INT_MAX, 0)), two(pelmap_create(2, 0));
             return c_failure(pelmap_placement_map(wide.get(), two.get()));
         }},
        {"components of connectivity 6", [&] { m.components(6); },
         [&] { return c_failure(pelmap_components(cm, 6, nullptr, 0, nullptr, 0)); }},
        {"counting components of connectivity 6", [&] { m.component_count(6); },
         [&] { return c_failure(pelmap_components(cm, 6, nullptr, 0, nullptr, 0)); }},
        {"component_at connectivity 0", [&] { m.component_at(0, 0, 0); },
         [&] { return c_failure(pelmap_component_at(cm, 0, 0, 0)); }},
        {"component_largest connectivity -1", [&] { m.component_largest(-1); },
         [&] { return c_failure(pelmap_component_largest(cm, -1)); }},
        {"components_remove_small connectivity 5", [&] { m.clone().components_remove_small(5, 2); },
         [&] {
             // Removing components edits the mask in place, so the C call works on a copy, as the
             // member does on a clone. The shared mask must stay as it is for the rows that
             // follow.
             support::mask_ptr c(pelmap_copy(cm));
             return c_failure(pelmap_components_remove_small(c.get(), 5, 2));
         }},
        {"dilate a negative radius", [&] { m.dilate(-1, PELMAP_ELEMENT_SQUARE); },
         [&] { return c_failure(pelmap_dilate(cm, -1, PELMAP_ELEMENT_SQUARE)); }},
        {"erode by element 7", [&] { m.erode(1, 7); },
         [&] { return c_failure(pelmap_erode(cm, 1, 7)); }},
        {"outline connectivity 5", [&] { m.outline(5); },
         [&] { return c_failure(pelmap_outline(cm, 5)); }},
        {"simplify a negative epsilon", [&] { outline.simplify(-1); },
         [&] { return c_failure(pelmap_simplify(outline.native(), -1, 0)); }},
        {"simplify NaN", [&] { outline.simplify(NAN); },
         [&] { return c_failure(pelmap_simplify(outline.native(), NAN, 0)); }},
        {"convex pieces of 2 vertices", [&] { outline.convex_pieces(2); },
         [&] { return c_failure(pelmap_convex_pieces(outline.native(), 2)); }},
        {"removing a removed body", [&] { w.remove(dead); },
         [&] { return c_failure(pelmap_world_remove(cw, dead)); }},
        {"moving a removed body", [&] { w.move(dead, 1, 1); },
         [&] { return c_failure(pelmap_world_move(cw, dead, 1, 1)); }},
        {"a mask for a removed body", [&] { w.set_mask(dead, box); },
         [&] { return c_failure(pelmap_world_set_mask(cw, dead, cb)); }},
        {"a removed body's mask changed", [&] { w.mask_changed(dead); },
         [&] { return c_failure(pelmap_world_mask_changed(cw, dead, 0, 0, INT_MAX, INT_MAX)); }},
        {"a removed body's filter", [&] { w.set_filter(dead, 1, 1); },
         [&] { return c_failure(pelmap_world_set_filter(cw, dead, 1, 1)); }},
        {"a removed body's state", [&] { w.get(dead); },
         [&] { return c_failure(pelmap_world_get(cw, dead, nullptr, nullptr, nullptr)); }},
    };
    // The C function goes first, because its result is the code the member is then held to. A row
    // that goes wrong is reported and skipped with continue, so one bad row does not hide the
    // others.
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const int code = r.c();
        if (code >= 0) {
            ADD_FAILURE() << "the C function accepted it";
            continue;
        }
        const auto c = thrown(r.member);
        if (!c) {
            ADD_FAILURE() << "the member did not throw";
            // Leaves the row here because c is empty and the checks below read through it.
            continue;
        }
        EXPECT_EQ(c->code, code) << c->type << ": " << c->what;
        // Searching backwards from position 0 can only match at the start, so this asks whether
        // the message begins with the code's text. The reason that may follow it is left open here
        // and checked exactly for two cases below.
        EXPECT_EQ(c->what.rfind(pelmap_error_text(code), 0), 0u) << c->what;
        EXPECT_EQ(pelmap_last_error(), code);
    }

    // The reasons the library gives follow the code's text.
    const auto pixels = thrown([&] { pelmap::mask::from_pixels(rgba, 2, 1, 7, 4, 3, 127); });
    ASSERT_TRUE(pixels.has_value());
    // The reason is not spelled out but asked of pelmap_from_pixels_error() with the same
    // arguments. The threshold is missing from that call because it takes none.
    EXPECT_EQ(pixels->what, pelmap::error::message(PELMAP_ERROR_ARGUMENT,
                                                   pelmap_from_pixels_error(rgba, 2, 1, 7, 4, 3)));
    // The C reader hands its reason out through the last argument. The member must put the same
    // reason into its exception, after the text for PELMAP_ERROR_FORMAT.
    const char* why = nullptr;
    pelmap_read_pbm_memory(truncated, sizeof truncated - 1, nullptr, &why);
    const auto pbm = thrown([] { pelmap::mask::from_pbm(truncated, sizeof truncated - 1); });
    ASSERT_TRUE(pbm.has_value());
    EXPECT_EQ(pbm->what, pelmap::error::message(PELMAP_ERROR_FORMAT, why));

    // A NULL handed to an owner throws the failure that made it.
    pelmap_free(pelmap_create(0, 1));
    // The refused pelmap_create() just before leaves PELMAP_ERROR_ARGUMENT as the last error, and
    // the constructor has only that to go by. Another library call in between could change the
    // code. The cast gives the null the type pelmap_t*, so that the constructor taking over a C
    // mask is chosen.
    const auto null_mask = thrown([] { pelmap::mask(static_cast<pelmap_t*>(nullptr)); });
    ASSERT_TRUE(null_mask.has_value());
    EXPECT_EQ(null_mask->code, PELMAP_ERROR_ARGUMENT);
    // No new failure is provoked, so this relies on the reason from the refused mask still
    // standing after the first constructor threw.
    const auto null_set = thrown([] { pelmap::polygons(nullptr); });
    ASSERT_TRUE(null_set.has_value());
    EXPECT_EQ(null_set->code, PELMAP_ERROR_ARGUMENT);
}

// ---- storage ------------------------------------------------------------------

TEST(Wrapper, MovesOwnership)
{
    pelmap::mask a(70, 50);
    a.setbit(12, 17);
    pelmap_t* raw = a.native();
    pelmap::mask b(std::move(a));
    // Looking at a moved-from wrapper is intended here. It must hold null, or both destructors
    // would release the same mask.
    EXPECT_EQ(a.native(), nullptr);
    EXPECT_EQ(b.native(), raw);
    // The target already owns a mask of its own, so the assignment has something to let go of and
    // does not merely fill an empty wrapper.
    pelmap::mask c(1, 1);
    c = std::move(b);
    EXPECT_EQ(c.native(), raw);
    EXPECT_TRUE(c.getbit(12, 17));
    // After release() nobody owns the mask until it is wrapped again in back, whose destructor
    // frees it. The same address coming out shows that no pixels were copied along the way.
    pelmap_t* taken = c.release();
    EXPECT_EQ(taken, raw);
    EXPECT_EQ(c.native(), nullptr);
    pelmap::mask back(taken);
    EXPECT_EQ(back.width(), 70);
    EXPECT_EQ(back.height(), 50);

    pelmap::world w1;
    pelmap_world_t* wraw = w1.native();
    pelmap::world w2 = std::move(w1);
    // The same rule as for masks: the source ends up null and the target holds the very pointer
    // the source had.
    EXPECT_EQ(w1.native(), nullptr);
    EXPECT_EQ(w2.native(), wraw);

    pelmap::mask m(8, 8);
    m.fill();
    pelmap::polygons p1 = m.outline();
    const pelmap_polygons_t* praw = p1.native();
    pelmap::polygons p2 = std::move(p1);
    EXPECT_EQ(p1.native(), nullptr);
    EXPECT_EQ(p2.native(), praw);
}

TEST(Wrapper, Storage)
{
    std::mt19937_64 rng(support::seed());
    // Pixels are stored in 32-bit words, so the widths sit on both sides of a word boundary: 31
    // and 33 leave a partly used last word, 32 fills one exactly, and 97 = 3 * 32 + 1 uses a
    // single column of its fourth.
    for (int w : {1, 31, 32, 33, 97}) {
        SCOPED_TRACE(w);
        pelmap::mask made(w, 13);
        support::mask_ptr want(pelmap_create(w, 13));
        EXPECT_TRUE(model::same_words(made.native(), want.get()));
        EXPECT_EQ(made.width(), w);
        EXPECT_EQ(made.height(), 13);

        const pelmap::mask m = random_mask(w, 13, support::fill::random, rng);
        pelmap::mask c = m.clone();
        // A clone must have storage of its own. With a shared pointer the comparison of words
        // below would pass trivially, and editing one mask would change the other.
        EXPECT_NE(c.native(), m.native());
        EXPECT_TRUE(model::same_words(c.native(), m.native()));

        // Pairs a pointer to member with the C function of the same effect, so one loop can run
        // each pair on fresh copies of the same pixels.
        struct op {
            const char* name;
            void (pelmap::mask::*member)();
            void (*c)(pelmap_t*);
        };
        for (const op& o : {op{"clear", &pelmap::mask::clear, pelmap_clear},
                            op{"fill", &pelmap::mask::fill, pelmap_fill},
                            op{"invert", &pelmap::mask::invert, pelmap_invert}}) {
            SCOPED_TRACE(o.name);
            pelmap::mask x = m.clone();
            support::mask_ptr y(pelmap_copy(m.native()));
            (x.*o.member)();
            o.c(y.get());
            EXPECT_TRUE(model::same_words(x.native(), y.get()));
        }

        pelmap::mask x = m.clone();
        support::mask_ptr y(pelmap_copy(m.native()));
        for (int i = 0; i < 40; ++i) {
            const int px = static_cast<int>(rng() % static_cast<unsigned>(w));
            const int py = static_cast<int>(rng() % 13);
            // The pixel is read before it is changed, so the reads see what earlier rounds wrote.
            // The coordinates stay inside the mask: px below w, py from 0 to 12.
            EXPECT_EQ(x.getbit(px, py), pelmap_getbit(y.get(), px, py) == 1);
            // Odd rounds set and even rounds clear. Both masks get the same edit, and the words
            // are compared after each one, so a difference shows up in the round that made it.
            if (i & 1) {
                x.setbit(px, py);
                pelmap_setbit(y.get(), px, py);
            } else {
                x.clearbit(px, py);
                pelmap_clearbit(y.get(), px, py);
            }
            EXPECT_TRUE(model::same_words(x.native(), y.get()));
        }

        EXPECT_EQ(x.check(), pelmap_check(y.get()) == 1);
        if (w % 32) {
            // Words are laid out strip by strip, 13 words for the 13 rows of each 32-column strip.
            // The index is therefore the top row of the last, partly used strip: 0 for widths 1
            // and 31, 13 for 33, and 39 for 97. Width 32 has no such strip and is left out.
            std::uint32_t& last = x.native()->bits[static_cast<std::size_t>(w / 32) * 13];
            last |= 1u << 31; // a tail bit
            // Bit 31 lies beyond the last column at each of these widths. At width 33, for
            // instance, it would be column 32 + 31 = 63. Unused bits must be zero, so check() has
            // to notice the stray one, and the bit is cleared again before the mask is used
            // further.
            EXPECT_FALSE(x.check());
            EXPECT_EQ(pelmap_check(x.native()), 0);
            last &= ~(1u << 31);
        }

        // Output is captured in two separate passes, one for the member and one for the C
        // function. Each is flushed before the capture is read, since text still sitting in
        // stdout's buffer would otherwise be missing or land in the wrong pass.
        testing::internal::CaptureStdout();
        m.print();
        std::fflush(stdout);
        const std::string printed = testing::internal::GetCapturedStdout();
        testing::internal::CaptureStdout();
        pelmap_print(m.native());
        std::fflush(stdout);
        EXPECT_EQ(printed, testing::internal::GetCapturedStdout());
    }
}

// ---- overlap queries and drawing ------------------------------------------------

TEST(Wrapper, OverlapAndDrawing)
{
    std::mt19937_64 rng(support::seed());
    pelmap::mask a = random_mask(70, 50, support::fill::random, rng);
    const pelmap::mask b = random_mask(33, 20, support::fill::sparse, rng);
    // The offsets run past contact on all four sides. The second mask is 33 by 20, so at x = -34
    // or y = -21 it lies wholly before the first, and at x = 71 or y = 51 wholly behind it. Empty
    // overlaps are therefore compared as well as partial ones.
    for (int yo = -21; yo <= 51; yo += 3)
        for (int xo = -34; xo <= 71; xo += 5) {
            SCOPED_TRACE(testing::Message() << xo << ", " << yo);
            support::mask_ptr both(pelmap_overlap_mask(a.native(), b.native(), xo, yo));
            EXPECT_TRUE(model::same_words(a.overlap_mask(b, xo, yo).native(), both.get()));
        }

    // The clone has to be taken before the C function changes a. From here on d is changed only by
    // members and a only by C functions, so each comparison covers the edits so far.
    pelmap::mask d = a.clone();
    d.draw(b, 40, 7);
    pelmap_draw(a.native(), b.native(), 40, 7);
    EXPECT_TRUE(model::same_words(d.native(), a.native()));
    // At x offset -3 the first three columns of b fall outside the target, which exercises
    // clipping as well as erasing.
    d.erase(b, -3, 2);
    pelmap_erase(a.native(), b.native(), -3, 2);
    EXPECT_TRUE(model::same_words(d.native(), a.native()));
    EXPECT_TRUE(d.check());
}

// A level of ground, a wall and a small disc, and two sprites to move in it.
struct level_scene {
    pelmap::mask level{64, 40};
    // Members are initialised in the order they are declared, so body uses the generator before
    // speck does. Changing the order could change the sparse pixels of speck.
    pelmap::mask body, speck;
    explicit level_scene(std::mt19937_64& rng)
        : body(random_mask(6, 8, support::fill::full, rng)),
          speck(random_mask(33, 9, support::fill::sparse, rng))
    {
        // Ground fills rows 30 to 39 and the wall columns 50 to 63. The disc takes pixels strictly
        // nearer than 4 to (20, 20): in row 20 that is columns 17 to 23, because 3 * 3 = 9 is
        // below 16 and 4 * 4 = 16 is not.
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 64; ++x)
                if (y >= 30 || x >= 50 || (x - 20) * (x - 20) + (y - 20) * (y - 20) < 16)
                    level.setbit(x, y);
    }
};

// Every query of model::queries(), the two-mask queries with a scalar or
// tuple answer: each member gives its C function's answer (a failure as the
// exception for its code), for every set of further arguments, on the masks
// of the overlap test above and the level of the response tests below.
TEST(Wrapper, TwoMaskQueries)
{
    // Two generators start from the same seed. One draws a and b in the same order as the overlap
    // test, and the other is still fresh when the scene is built, as it is in the Response test. A
    // single generator would give the scene different pixels.
    std::mt19937_64 rng(support::seed()), level_rng(support::seed());
    const pelmap::mask a = random_mask(70, 50, support::fill::random, rng);
    const pelmap::mask b = random_mask(33, 20, support::fill::sparse, rng);
    const level_scene scene(level_rng);
    // Holds references, so the masks it names must outlive the table. They are locals declared
    // before it.
    struct placing {
        const pelmap::mask& a;
        const pelmap::mask& b;
        int x0, x1, xstep, y0, y1, ystep;
    };
    // The upper bounds are limits, not necessarily offsets that are visited. In the level rows x
    // goes from -8 in steps of 5 and ends at 62, while y goes from -10 in steps of 4 and does
    // reach 42, below the level.
    const placing placings[] = {{a, b, -34, 71, 5, -21, 51, 3},
                                {scene.level, scene.body, -8, 66, 5, -10, 42, 4},
                                {scene.level, scene.speck, -8, 66, 5, -10, 42, 4}};
    for (const model::query& q : model::queries())
        for (const model::query_args& v : q.args)
            for (const placing& p : placings)
                for (int yo = p.y0; yo <= p.y1; yo += p.ystep)
                    for (int xo = p.x0; xo <= p.x1; xo += p.xstep) {
                        // Both answers are gathered in the same form, failures included, so
                        // arguments the library refuses can be compared like any others. The
                        // message names query, arguments and offset because the loops set no
                        // trace.
                        const model::answer member = q.member(p.a, p.b, xo, yo, v);
                        const model::answer c = q.c(p.a.native(), p.b.native(), xo, yo, v);
                        EXPECT_TRUE(member == c)
                            << q.name << " " << testing::PrintToString(v) << ", " << p.b.width()
                            << " wide at " << xo << ", " << yo << ": " << model::show(member)
                            << ", C " << model::show(c);
                    }
}

TEST(Wrapper, Measures)
{
    std::mt19937_64 rng(support::seed());
    // The empty fill is the case without a bounding rectangle, where the C function does not
    // return 1 and the member must give an empty optional.
    for (support::fill f : {support::fill::empty, support::fill::sparse, support::fill::random}) {
        SCOPED_TRACE(support::fill_name(f));
        const pelmap::mask m = random_mask(70, 50, f, rng);
        EXPECT_EQ(m.count(), pelmap_count(m.native()));
        int x = 0, y = 0, w = 0, h = 0;
        const int found = pelmap_bounding_rect(m.native(), &x, &y, &w, &h);
        const auto r = m.bounding_rect();
        ASSERT_EQ(r.has_value(), found == 1);
        if (r) {
            EXPECT_EQ(*r, (pelmap::rect{x, y, w, h}));
        }
    }
    pelmap::mask m(70, 50);
    EXPECT_EQ(m.bounding_rect(), std::nullopt);
    m.setbit(33, 5);
    m.setbit(40, 2);
    // Columns 33 to 40 and rows 2 to 5 are spanned, both ends included: width 40 - 33 + 1 = 8 and
    // height 5 - 2 + 1 = 4. The corner (33, 2) is not itself a set pixel.
    EXPECT_EQ(m.bounding_rect(), (pelmap::rect{33, 2, 8, 4}));
    EXPECT_EQ(m.count(), 2);
}

// ---- transforms --------------------------------------------------------------------

TEST(Wrapper, Transforms)
{
    std::mt19937_64 rng(support::seed());
    const pelmap::mask m = random_mask(45, 19, support::fill::random, rng);
    // Each matrix lists two rows of three, so this one maps x to x + 0.5 * y + 3 and y to y - 2.
    const double shear[6] = {1, 0.5, 3, 0, 1, -2};
    // Fixed-point elements count in units of 1/65536, so 32768 is one half. TransformOffsets below
    // shows the effect: 40 by 10 pixels become 20 by 5.
    const std::int32_t half[6] = {32768, 0, 0, 0, 32768, 0};
    struct row {
        const char* name;
        // Takes a place for the offset in every row so that the signatures match. Operations that
        // have no offset ignore it, and the test then expects it to be left alone.
        std::function<pelmap::mask(pelmap::point*)> member;
        std::function<pelmap_t*(int*, int*)> c; // writes the offset when it has one
    };
    const pelmap_t* cm = m.native();
    const row rows[] = {
        {"scale", [&](pelmap::point*) { return m.scale(35, 100); },
         [&](int*, int*) { return pelmap_scale(cm, 35, 100); }},
        {"scale to nothing", [&](pelmap::point*) { return m.scale(0, 5); },
         [&](int*, int*) { return pelmap_scale(cm, 0, 5); }},
        {"flip left to right", [&](pelmap::point*) { return m.flip(true, false); },
         [&](int*, int*) { return pelmap_flip(cm, 1, 0); }},
        {"flip both", [&](pelmap::point*) { return m.flip(true, true); },
         [&](int*, int*) { return pelmap_flip(cm, 1, 1); }},
        {"one quarter turn", [&](pelmap::point*) { return m.rotate_quarter(1); },
         [&](int*, int*) { return pelmap_rotate_quarter(cm, 1); }},
        {"minus one quarter turn", [&](pelmap::point*) { return m.rotate_quarter(-1); },
         [&](int*, int*) { return pelmap_rotate_quarter(cm, -1); }},
        {"transpose", [&](pelmap::point*) { return m.transpose(); },
         [&](int*, int*) { return pelmap_transpose(cm); }},
        {"rotate 30 degrees", [&](pelmap::point* o) { return m.rotate(30000, o); },
         [&](int* x, int* y) { return pelmap_rotate(cm, 30000, x, y); }},
        {"rotate about a corner", [&](pelmap::point* o) { return m.rotate_about(-75500, 0, 7, o); },
         [&](int* x, int* y) { return pelmap_rotate_about(cm, -75500, 0, 7, x, y); }},
        {"shear", [&](pelmap::point* o) { return m.affine(shear, o); },
         [&](int* x, int* y) { return pelmap_affine(cm, shear, x, y); }},
        {"halve in fixed point", [&](pelmap::point* o) { return m.affine_fixed(half, o); },
         [&](int* x, int* y) { return pelmap_affine_fixed(cm, half, x, y); }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Both offsets stay as they are where the operation has none.
        pelmap::point want{-99, -99}, off{-99, -99};
        support::mask_ptr c(r.c(&want.x, &want.y));
        // Scaling to width 0 must give an empty mask, not NULL. Stopping here also keeps the
        // comparison below from reading through a null pointer.
        ASSERT_TRUE(c);
        const pelmap::mask t = r.member(&off);
        EXPECT_TRUE(model::same_words(t.native(), c.get()));
        EXPECT_EQ(off, want);
        // The offset is optional: asking without one must give the same pixels and must not write
        // through the null pointer.
        EXPECT_TRUE(model::same_words(r.member(nullptr).native(), c.get()));
    }
}

// The offsets the resampling members write, and the pixels they move.
TEST(Wrapper, TransformOffsets)
{
    pelmap::mask m(40, 10);
    m.setbit(0, 0);
    // A quarter turn swaps the sides, 40 by 10 becoming 10 by 40. The pixel at (0, 0) moves to
    // column 10 - 1 - 0 = 9 of row 0, which makes a positive turn clockwise with y pointing down.
    EXPECT_EQ(m.rotate_quarter(1).width(), 10);
    EXPECT_TRUE(m.rotate_quarter(1).getbit(9, 0));
    EXPECT_TRUE(m.transpose().getbit(0, 0));
    pelmap::point off{9, 9};
    pelmap::mask r = m.rotate(90000, &off);
    // Angles are in thousandths of a degree, so this is 90 degrees about the centre (20, 5). The
    // 10 by 40 result keeps that centre, which puts its corner at (20 - 5, 5 - 20) = (15, -15).
    EXPECT_EQ(off, (pelmap::point{15, -15}));
    EXPECT_EQ(r.width(), 10);
    pelmap::mask p = m.rotate_about(180000, 0, 0, &off);
    // A half turn about the corner (0, 0) sends the mask to columns -40 to -1 and rows -10 to -1.
    // The pixel (0, 0) becomes (-1, -1), and relative to the offset that is (39, 9).
    EXPECT_EQ(off, (pelmap::point{-40, -10}));
    EXPECT_TRUE(p.getbit(39, 9));
    const double mirror[6] = {-1, 0, 0, 0, 1, 0};
    pelmap::mask a = m.affine(mirror, &off);
    // Mirroring in x turns the pixel cell from 0 to 1 into the cell from -1 to 0. With the result
    // starting at -40, that is column 39; the row does not change.
    EXPECT_TRUE(a.getbit(39, 0));
    EXPECT_EQ(off, (pelmap::point{-40, 0}));
    const std::int32_t half[6] = {32768, 0, 0, 0, 32768, 0};
    pelmap::mask h = m.affine_fixed(half);
    EXPECT_EQ(h.width(), 20);
    EXPECT_EQ(h.height(), 5);
    // A refused matrix leaves the offset as it was.
    const double singular[6] = {1, 1, 0, 1, 1, 0};
    off = {7, 7};
    EXPECT_THROW(m.affine(singular, &off), std::invalid_argument);
    EXPECT_EQ(off, (pelmap::point{7, 7}));
}

// ---- images and files ------------------------------------------------------------

std::vector<unsigned char> bytes_of(std::FILE* f)
{
    // Reads the whole stream from its start, whatever its position. The rewind is also what
    // permits reading right after writing on the same stream. The stream is left at its end, so
    // callers rewind it before using it again.
    std::vector<unsigned char> out;
    std::rewind(f);
    // The character is held in an int so that a byte of 255 stays distinct from EOF.
    for (int c; (c = std::fgetc(f)) != EOF;)
        out.push_back(static_cast<unsigned char>(c));
    return out;
}

TEST(Wrapper, ImagesAndFiles)
{
    std::mt19937_64 rng(support::seed());
    // 37 pixels of 4 bytes in 9 rows. The table below reads this one buffer in three ways, and
    // each row must stay inside its 1332 bytes.
    std::vector<unsigned char> image(37 * 4 * 9);
    for (auto& v : image)
        v = static_cast<unsigned char>(rng());
    struct row {
        const char* name;
        const void* pixels;
        int w, h, pitch, bpp, channel, threshold;
    };
    // The bottom-up row starts at the last line, byte 8 * 148 = 1184, and its negative pitch walks
    // back to byte 0. The padded row uses 33 * 4 = 132 of each 148 bytes, so the remaining 16 have
    // to be skipped.
    const row rows[] = {
        {"rgba alpha", image.data(), 37, 9, 37 * 4, 4, 3, 127},
        {"one byte, bottom up", image.data() + 8 * 37 * 4, 37 * 4, 9, -37 * 4, 1, 0, 200},
        {"padded rows", image.data(), 33, 9, 37 * 4, 4, 1, 10},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(pelmap::mask::from_pixels_error(r.pixels, r.w, r.h, r.pitch, r.bpp, r.channel),
                  nullptr);
        const pelmap::mask m =
            pelmap::mask::from_pixels(r.pixels, r.w, r.h, r.pitch, r.bpp, r.channel, r.threshold);
        support::mask_ptr c(
            pelmap_from_pixels(r.pixels, r.w, r.h, r.pitch, r.bpp, r.channel, r.threshold));
        EXPECT_TRUE(model::same_words(m.native(), c.get()));

        // The file, the memory image and the C library's give the same bytes.
        const std::vector<unsigned char> pbm = m.to_pbm();
        // Called without a buffer, the C function only tells the size it needs. The second call
        // must then write exactly that many bytes.
        const long long size = pelmap_write_pbm_memory(c.get(), nullptr, 0);
        std::vector<unsigned char> want(static_cast<std::size_t>(size));
        ASSERT_EQ(pelmap_write_pbm_memory(c.get(), want.data(), want.size()), size);
        EXPECT_EQ(pbm, want);
        std::FILE* f = std::tmpfile();
        m.write_pbm(f);
        EXPECT_EQ(bytes_of(f), want);

        // Read back from the file and from memory, with what it took.
        std::rewind(f);
        // Reading starts at the current position, hence the rewind before each read: bytes_of()
        // and the first reader both leave the stream further on.
        const pelmap::mask back = pelmap::mask::read_pbm(f);
        EXPECT_TRUE(model::same_words(back.native(), c.get()));
        std::rewind(f);
        support::mask_ptr c_back(pelmap_read_pbm(f, nullptr));
        EXPECT_TRUE(model::same_words(c_back.get(), c.get()));
        std::fclose(f);

        // Two images back to back. The reader must stop after the first and report how much it
        // consumed, so that the second can be read from that point.
        std::vector<unsigned char> two = pbm;
        two.insert(two.end(), pbm.begin(), pbm.end());
        std::size_t used = 0, c_used = 0;
        const pelmap::mask first = pelmap::mask::from_pbm(two.data(), two.size(), &used);
        support::mask_ptr c_first(pelmap_read_pbm_memory(two.data(), two.size(), &c_used, nullptr));
        EXPECT_TRUE(model::same_words(first.native(), c_first.get()));
        EXPECT_EQ(used, c_used);
        EXPECT_EQ(used, pbm.size());
        const pelmap::mask second = pelmap::mask::from_pbm(two.data() + used, two.size() - used);
        EXPECT_TRUE(model::same_words(second.native(), c.get()));
    }
    const unsigned char rgba[8] = {0, 0, 0, 200, 0, 0, 0, 10};
    // Compared as text, since a 2-pixel row of 4 bytes does not fit a pitch of 7. The check after
    // it makes sure that this is not two nulls agreeing.
    EXPECT_STREQ(pelmap::mask::from_pixels_error(rgba, 2, 1, 7, 4, 3),
                 pelmap_from_pixels_error(rgba, 2, 1, 7, 4, 3));
    EXPECT_NE(pelmap::mask::from_pixels_error(rgba, 2, 1, 7, 4, 3), nullptr);

    // The end of a stream is no image: a format failure with the C reason.
    std::FILE* f = std::tmpfile();
    const char* why = nullptr;
    support::mask_ptr none(pelmap_read_pbm(f, &why));
    // A freshly made temporary file is empty, so the first read already meets the end. The stream
    // is still at its end for the member's attempt, which therefore fails for the same reason.
    ASSERT_EQ(none, nullptr);
    const auto c = thrown([&] { pelmap::mask::read_pbm(f); });
    std::fclose(f);
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->type, "error");
    EXPECT_EQ(c->what, pelmap::error::message(c->code, why));
}

// ---- collision response and motion -----------------------------------------------

TEST(Wrapper, Response)
{
    std::mt19937_64 rng(support::seed());
    const level_scene scene(rng);
    const pelmap::mask& level = scene.level;
    const pelmap::mask& body = scene.body;
    const pelmap::mask& speck = scene.speck;
    const pelmap_t* a = level.native();
    for (const pelmap::mask* bm : {&body, &speck})
        for (int yo = -10; yo <= 42; yo += 4)
            for (int xo = -8; xo <= 66; xo += 5) {
                SCOPED_TRACE(testing::Message() << bm->width() << " at " << xo << ", " << yo);
                const pelmap_t* b = bm->native();
                // Shared by the cast and the sweep. It is read only after the C function returned
                // 1, so what an earlier call left in it does not count after a miss.
                pelmap_hit_t ch{};
                const auto h = level.cast(*bm, {xo, yo}, {63 - xo, 2 * yo - 20});
                // Whether there is a hit must agree before the fields are compared. An ASSERT ends
                // the test here, because after a disagreement one of the two sides has no hit to
                // look at.
                ASSERT_EQ(h.has_value(), pelmap_cast(a, b, xo, yo, 63 - xo, 2 * yo - 20, &ch) == 1);
                if (h) {
                    EXPECT_TRUE(same_hit(*h, ch));
                }
                const auto sh = level.sweep(*bm, {xo, yo}, {63 - xo, 2 * yo - 20});
                ASSERT_EQ(sh.has_value(),
                          pelmap_sweep(a, b, xo, yo, 63 - xo, 2 * yo - 20, &ch) == 1);
                if (sh) {
                    EXPECT_TRUE(same_hit(*sh, ch));
                }
                // The member updates the point in place, as the C function does with x and y. The
                // second move starts from where the first ended, so it also tests positions
                // reached by moving and not only those on the grid of offsets.
                pelmap::point at{xo, yo};
                int x = xo, y = yo;
                // The member is called without its last argument and must then behave like the C
                // function given 0.
                EXPECT_EQ(level.move(*bm, at, 17, 9, 2), pelmap_move(a, b, &x, &y, 17, 9, 2, 0));
                EXPECT_EQ(at, (pelmap::point{x, y}));
                EXPECT_EQ(level.move(*bm, at, -9, 0, 1, 3), pelmap_move(a, b, &x, &y, -9, 0, 1, 3));
                EXPECT_EQ(at, (pelmap::point{x, y}));
            }
    support::mask_ptr map(pelmap_placement_map(a, speck.native()));
    EXPECT_TRUE(model::same_words(level.placement_map(speck).native(), map.get()));
}

// The answers of a small scene, read off the picture.
TEST(Wrapper, ResponseScene)
{
    pelmap::mask level(64, 40), body(6, 8);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 64; ++x)
            if (y >= 30 || x >= 50)
                level.setbit(x, y);
    body.fill();
    const auto touch = level.contact(body, 10, 25);
    ASSERT_TRUE(touch.has_value());
    // The body covers rows 25 to 32 and the ground begins at row 30, so three rows of six pixels
    // overlap: 18. The normal points up, out of the ground, which is negative y.
    EXPECT_EQ(touch->count, 18);
    EXPECT_EQ(touch->ny, -1.0);
    EXPECT_EQ(level.contact(body, 10, 0), std::nullopt);

    // Moving up by 3 puts the lowest row of the body at 29, just above the ground. With a limit of
    // 2 the same push is out of reach and gives no answer instead of a partial one.
    EXPECT_EQ(level.push_out(body, 10, 25, 10), (pelmap::point{0, -3}));
    EXPECT_EQ(level.push_out(body, 10, 25, 2), std::nullopt);
    EXPECT_EQ(level.push_out_along(body, 10, 25, 0, -1, 10), 3);
    EXPECT_EQ(level.push_out_along(body, 10, 25, 0, -1, 2), std::nullopt);

    const auto shot = level.cast(body, {0, 10}, {63, 10});
    ASSERT_TRUE(shot.has_value());
    EXPECT_EQ(shot->body, 0u);
    // The right edge of the body is at x + 5, so it first meets the wall at column 50 when x = 45.
    // The path moves one pixel a step from 0, which makes that step 45, and the last free position
    // is (44, 10). Body 0 means that no world body was hit.
    EXPECT_EQ(shot->step, 45);
    EXPECT_EQ((pelmap::point{shot->x, shot->y}), (pelmap::point{45, 10}));
    ASSERT_TRUE(shot->has_free);
    EXPECT_EQ((pelmap::point{shot->free_x, shot->free_y}), (pelmap::point{44, 10}));
    const auto inside = level.cast(body, {55, 10}, {0, 10});
    ASSERT_TRUE(inside.has_value());
    // The body starts inside the wall, so the hit comes at step 0 and there is no earlier position
    // to report as free.
    EXPECT_EQ(inside->step, 0);
    EXPECT_FALSE(inside->has_free);
    // At the end of this path the right edge reaches column 45, still short of the wall at 50.
    EXPECT_EQ(level.cast(body, {0, 0}, {40, 0}), std::nullopt);

    pelmap::point at{0, 22};
    // The body starts on the ground, rows 22 to 29, so the downward part is blocked at once and y
    // stays 22. The sideways part goes on until x = 44, where the right edge is at column 49, next
    // to the wall. Both contacts are reported together.
    EXPECT_EQ(level.move(body, at, 100, 5, 0), PELMAP_TOUCH_RIGHT | PELMAP_TOUCH_BOTTOM);
    EXPECT_EQ(at, (pelmap::point{44, 22}));

    pelmap::mask map = level.placement_map(body);
    // The map has a pixel for each offset at which the two rectangles can meet: 64 + 6 - 1 = 69 by
    // 40 + 8 - 1 = 47.
    EXPECT_EQ(map.width(), 69);
    EXPECT_EQ(map.height(), 47);
    // Offsets start at (-5, -7), where only the last pixel of the body meets the first of the
    // level, so 5 and 7 are added to find a pixel. At y = 25 the body is in the ground and at y =
    // 22 it stands on it, which matches the contact results above.
    EXPECT_EQ(map.getbit(10 + 5, 25 + 7), true);
    EXPECT_EQ(map.getbit(10 + 5, 22 + 7), false);
}

// ---- worlds ------------------------------------------------------------------------

// The world's members give the C functions' answers, grow their vectors past
// any count, and refuse removed bodies.
// Batch moves, snapshots, restores and the hash, as the C functions give
// them; a malformed snapshot throws pelmap::error and changes nothing.
TEST(Wrapper, WorldRollback)
{
    pelmap::mask box(10, 10);
    box.fill();
    // Two worlds are built by the same calls in the same order. The handles from w are then used
    // on c as well, which depends on both worlds numbering their bodies alike; an extra add to one
    // of them would break that.
    pelmap::world w, c;
    std::vector<pelmap::world::body> bodies;
    for (int i = 0; i < 20; ++i) {
        bodies.push_back(w.add(box, 7 * i, 3 * i));
        c.add(box, 7 * i, 3 * i);
    }
    std::vector<pelmap::point> to;
    for (int i = 0; i < 20; ++i)
        to.push_back({5 * i, -i});
    // The batch goes to w and single moves with the same targets go to c. Equal hashes and equal
    // pair lists then show that the two ways end in the same state.
    w.move_many(bodies, to);
    for (int i = 0; i < 20; ++i)
        c.move(bodies[static_cast<std::size_t>(i)], 5 * i, -i);
    EXPECT_EQ(w.hash(), c.hash());
    // Copies the pairs into standard ones, whose vectors can be compared with ==.
    const auto plain = [](const std::vector<pelmap::world::pair>& v) {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> r;
        for (const pelmap::world::pair& p : v)
            r.emplace_back(p.a, p.b);
        return r;
    };
    EXPECT_EQ(plain(w.pairs()), plain(c.pairs()));
    std::uint64_t h = 0;
    pelmap_world_hash(w.native(), 1, &h);
    EXPECT_EQ(w.hash(true), h);
    // Twenty bodies with three positions: the two lists must have the same length, since each body
    // takes the position at its own index.
    EXPECT_THROW(w.move_many(bodies, std::span<const pelmap::point>(to).first(3)),
                 std::invalid_argument);
    w.remove(bodies[4]);
    // One removed body among the twenty is enough for the whole batch to be refused.
    EXPECT_THROW(w.move_many(bodies, to), std::invalid_argument);

    std::vector<std::byte> s;
    w.snapshot(s);
    EXPECT_EQ(static_cast<long long>(s.size()), pelmap_world_snapshot(w.native(), nullptr, 0));
    EXPECT_EQ(w.snapshot(), s);
    const std::uint64_t then = w.hash();
    // A move and an added body make the world differ from the snapshot in two ways, and the
    // restore has to undo both to bring the old hash back. The body removed before the snapshot
    // must stay removed.
    w.move(bodies[0], 99, 99);
    w.add(box, 0, 0);
    w.restore(s);
    EXPECT_EQ(w.hash(), then);
    EXPECT_FALSE(w.contains(bodies[4]));
    // One flipped bit makes the snapshot invalid. The world is moved away from the saved state
    // before the attempt, so a restore that applied even part of the data before refusing would be
    // likely to show in the hash.
    s[20] ^= std::byte{1};
    w.move(bodies[0], 50, 50);
    const std::uint64_t now = w.hash();
    EXPECT_THROW(w.restore(s), pelmap::error);
    EXPECT_EQ(w.hash(), now);
}

TEST(Wrapper, World)
{
    // The masks are declared before the world and so are destroyed after it. The world reads
    // pixels from these masks, as the edit of dot below shows, so they have to outlive it.
    pelmap::mask box(10, 10), dot(1, 1);
    box.fill();
    dot.fill();
    pelmap::world w;
    pelmap_world_t* cw = w.native();
    std::vector<pelmap::world::body> bodies;
    // Body i covers columns i to i + 9 and rows 0 to 9, and carries i as its user value. The
    // expected answers below all follow from this staircase.
    for (int i = 0; i < 40; ++i)
        bodies.push_back(w.add(box, i, 0, 1, 1, static_cast<std::uint64_t>(i)));
    EXPECT_EQ(w.size(), 40);
    EXPECT_EQ(w.size(), pelmap_world_count(cw));

    std::vector<pelmap::world::pair> out(3); // too small: grown and asked again
    // The member is given 3 as its second argument where the C call has 1. The lists must match
    // all the same, entry by entry and in the same order.
    w.pairs(out, 3);
    const long long n = pelmap_world_pairs(cw, 1, nullptr, 0);
    ASSERT_EQ(static_cast<long long>(out.size()), n);
    std::vector<pelmap_pair_t> c(static_cast<std::size_t>(n));
    pelmap_world_pairs(cw, 1, c.data(), c.size());
    for (std::size_t i = 0; i < c.size(); ++i)
        EXPECT_TRUE(out[i].a == c[i].a && out[i].b == c[i].b);
    EXPECT_EQ(w.pairs().size(), out.size());
    out.reserve(10 * out.size()); // room to spare: the exact list still
    w.pairs(out);
    EXPECT_EQ(static_cast<long long>(out.size()), n);

    const std::vector<pelmap::world::body> q = w.query(box, 0, 0);
    std::vector<pelmap_body_t> cq(64);
    // The query fills the vector and returns the count, and only then does the resize cut the
    // vector to that length. Room for 64 is enough, as there are 40 bodies.
    cq.resize(static_cast<std::size_t>(
        pelmap_world_query(cw, box.native(), 0, 0, 0xffffffffu, cq.data(), cq.size())));
    EXPECT_EQ(q, cq);
    // The box at the origin covers columns 0 to 9, which the bodies starting at 0 to 9 touch; the
    // next one begins at column 10.
    EXPECT_EQ(q.size(), 10u);
    // Column 5 is covered by the bodies starting at 0 to 5, six in all, in the order they were
    // added. With 2 as the filter none is left, because the bodies were added with 1.
    EXPECT_EQ(w.at(5, 5), (std::vector<pelmap::world::body>(bodies.begin(), bodies.begin() + 6)));
    EXPECT_TRUE(w.at(5, 5, 2).empty());

    const auto hit = w.cast(box, 100, 0, 0, 0);
    pelmap_hit_t ch{};
    ASSERT_EQ(pelmap_world_cast(cw, box.native(), 100, 0, 0, 0, 0xffffffffu, &ch), 1);
    ASSERT_TRUE(hit.has_value());
    EXPECT_TRUE(same_hit(*hit, ch));
    EXPECT_EQ(hit->body, bodies.back());
    EXPECT_EQ(hit->x, 48); // the last box covers columns 39 .. 48
    // The path ends at y = -50, where the box reaches down to row -41, still above the bodies.
    EXPECT_FALSE(w.cast(box, 0, -100, 0, -50).has_value());
    const auto swept = w.sweep(box, 100, 3, 0, 0);
    ASSERT_EQ(pelmap_world_sweep(cw, box.native(), 100, 3, 0, 0, 0xffffffffu, &ch), 1);
    ASSERT_TRUE(swept.has_value());
    EXPECT_TRUE(same_hit(*swept, ch));
    EXPECT_FALSE(w.sweep(box, 0, -100, 0, -50).has_value());

    int x = 0, y = 0;
    std::uint64_t user = 0;
    ASSERT_EQ(pelmap_world_get(cw, bodies[7], &x, &y, &user), 1);
    EXPECT_EQ(w.get(bodies[7]), (pelmap::world::body_info{{x, y}, user}));
    EXPECT_EQ(w.get(bodies[7]).user, 7u);
    w.move(bodies[7], -500, 3);
    EXPECT_EQ(w.get(bodies[7]).position, (pelmap::point{-500, 3}));
    w.set_mask(bodies[7], dot);
    // The body now uses a one-pixel mask, so it is found at its position but no longer one column
    // to the right, where the old box would have answered.
    EXPECT_EQ(w.at(-500, 3), (std::vector<pelmap::world::body>{bodies[7]}));
    EXPECT_TRUE(w.at(-499, 3).empty());
    // The world uses the caller's mask itself, so clearing its pixel changes the body. After such
    // an edit the world has to be told through mask_changed() with the rectangle that was touched,
    // here the whole 1 by 1 mask.
    dot.clearbit(0, 0);
    w.mask_changed(bodies[7], {0, 0, 1, 1});
    EXPECT_TRUE(w.at(-500, 3).empty());
    w.set_filter(bodies[8], 2, 2);
    // Many boxes overlap this query, but they still have the filter they were added with. Only the
    // body that was given 2 matches.
    EXPECT_EQ(w.query(box, 8, 0, 2), (std::vector<pelmap::world::body>{bodies[8]}));

    EXPECT_TRUE(w.contains(bodies[7]));
    w.remove(bodies[7]);
    EXPECT_FALSE(w.contains(bodies[7]));
    // 0 is not a handle of any body, which is why a hit against a plain mask can use it to say
    // that no body was involved.
    EXPECT_FALSE(w.contains(0));
    EXPECT_THROW(w.remove(bodies[7]), std::invalid_argument);
    EXPECT_THROW(w.get(bodies[7]), std::invalid_argument);
    pelmap::world moved = std::move(w);
    // Forty were added and one removed. The count has to survive the move of the world along with
    // its bodies.
    EXPECT_EQ(moved.size(), 39);
}

// ---- shape analysis -------------------------------------------------------------

TEST(Wrapper, Components)
{
    std::mt19937_64 rng(support::seed());
    for (int connectivity : {4, 8}) {
        SCOPED_TRACE(connectivity);
        // Many components: the list outgrows any first guess.
        const pelmap::mask m = random_mask(71, 33, support::fill::sparse, rng);
        std::vector<std::uint32_t> labels;
        const std::vector<pelmap_component_t> stats = m.components(connectivity, &labels);
        pelmap_component_t* cs = nullptr;
        std::uint32_t* cl = nullptr;
        // The C function allocates both arrays, and they have to be given back with
        // pelmap_array_free() below.
        const long long n = pelmap_components_alloc(m.native(), connectivity, &cs, &cl);
        ASSERT_GT(n, 20);
        ASSERT_EQ(static_cast<long long>(stats.size()), n);
        EXPECT_EQ(m.component_count(connectivity), n);
        EXPECT_EQ(std::memcmp(stats.data(), cs, stats.size() * sizeof *cs), 0);
        // There is one label per pixel, background included, in rows of the mask's full width.
        ASSERT_EQ(labels.size(), 71u * 33u);
        EXPECT_EQ(std::memcmp(labels.data(), cl, labels.size() * sizeof *cl), 0);
        pelmap_array_free(cs);
        pelmap_array_free(cl);
        EXPECT_EQ(m.components(connectivity).size(), stats.size());

        for (int i = 0; i < 20; ++i) {
            // x runs from -2 to 72 and y from -2 to 34, so some points lie outside the 71 by 33
            // mask. The two sides have to agree there as well.
            const int x = static_cast<int>(rng() % 75) - 2, y = static_cast<int>(rng() % 37) - 2;
            support::mask_ptr at(pelmap_component_at(m.native(), connectivity, x, y));
            EXPECT_TRUE(model::same_words(m.component_at(connectivity, x, y).native(), at.get()));
        }
        support::mask_ptr largest(pelmap_component_largest(m.native(), connectivity));
        EXPECT_TRUE(model::same_words(m.component_largest(connectivity).native(), largest.get()));
        // Removal changes the mask itself, so each side gets its own copy. Both the number removed
        // and the remaining pixels are compared.
        pelmap::mask cut = m.clone();
        support::mask_ptr c_cut(pelmap_copy(m.native()));
        EXPECT_EQ(cut.components_remove_small(connectivity, 3),
                  pelmap_components_remove_small(c_cut.get(), connectivity, 3));
        EXPECT_TRUE(model::same_words(cut.native(), c_cut.get()));
    }

    pelmap::mask m(40, 3);
    for (int x : {0, 1, 5, 33, 34, 35})
        m.setbit(x, 1);
    m.setbit(6, 2);
    std::vector<std::uint32_t> labels;
    std::vector<pelmap_component_t> c = m.components(8, &labels);
    // Row 1 has runs at columns 0 to 1, at 5 and at 33 to 35. The pixel (6, 2) touches (5, 1) only
    // at a corner, so it joins that component with connectivity 8 and makes a fourth with
    // connectivity 4.
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(m.component_count(4), 4);
    EXPECT_EQ(c[1].count, 2);
    EXPECT_EQ(labels.size(), 120u);
    // Index 40 + 33 is the pixel (33, 1). Labels are one more than the place in the list, 0 being
    // left for the background, so the third component has label 3.
    EXPECT_EQ(labels[40 + 33], 3u);
    EXPECT_EQ(m.component_at(8, 34, 1).count(), 3);
    EXPECT_EQ(m.component_largest(8).count(), 3);
    EXPECT_EQ(m.components(4).size(), 4u);
    // Components with fewer than 3 pixels go: the two with two pixels each. The run of exactly 3
    // stays.
    EXPECT_EQ(m.components_remove_small(8, 3), 2);
    EXPECT_EQ(m.count(), 3);
    pelmap::mask empty(9, 9);
    EXPECT_TRUE(empty.components(8).empty());
}

TEST(Wrapper, Morphology)
{
    std::mt19937_64 rng(support::seed());
    const pelmap::mask m = random_mask(45, 21, support::fill::sparse, rng);
    for (int element : {PELMAP_ELEMENT_SQUARE, PELMAP_ELEMENT_DISC})
        for (int radius : {0, 1, 3, 40}) {
            SCOPED_TRACE(testing::Message() << "element " << element << " radius " << radius);
            support::mask_ptr d(pelmap_dilate(m.native(), radius, element));
            // The erosion is applied to the dilated mask, not to the original, and the member
            // below is chained in the same way.
            support::mask_ptr e(pelmap_erode(d.get(), radius, element));
            const pelmap::mask dm = m.dilate(radius, element);
            EXPECT_TRUE(model::same_words(dm.native(), d.get()));
            EXPECT_TRUE(model::same_words(dm.erode(radius, element).native(), e.get()));
        }
    pelmap::mask one(9, 9);
    one.setbit(4, 4);
    EXPECT_EQ(one.dilate(1, PELMAP_ELEMENT_SQUARE).count(), 9);
    // The disc of radius 2 holds the offsets with dx * dx + dy * dy of at most 4: the centre, four
    // at distance 1, four diagonal ones and four at distance 2, together 13. Eroding by the same
    // disc brings the single pixel back.
    EXPECT_EQ(one.dilate(2, PELMAP_ELEMENT_DISC).count(), 13);
    EXPECT_EQ(one.dilate(2, PELMAP_ELEMENT_DISC).erode(2, PELMAP_ELEMENT_DISC).count(), 1);
}

TEST(Wrapper, Moments)
{
    std::mt19937_64 rng(support::seed());
    const pelmap::mask m = random_mask(70, 30, support::fill::random, rng);
    pelmap_moments_t c{};
    ASSERT_EQ(pelmap_moments(m.native(), &c), 1);
    const auto mo = m.moments();
    ASSERT_TRUE(mo.has_value());
    // Compared byte by byte, so the floating-point fields must be identical and not merely close.
    EXPECT_EQ(std::memcmp(&*mo, &c, sizeof c), 0);

    pelmap::mask two(9, 9);
    EXPECT_EQ(two.moments(), std::nullopt);
    two.setbit(2, 3);
    two.setbit(4, 3);
    const auto t = two.moments();
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->count, 2);
    EXPECT_EQ(t->cx, 3);
    EXPECT_EQ(t->cy, 3);
    // The pixels at x = 2 and x = 4 have their mean at 3, so the sum of squared distances is 1 + 1
    // = 2. It is not divided by the count.
    EXPECT_EQ(t->mu20, 2);
}

TEST(Wrapper, ConvexHull)
{
    // Discs, whose hulls have more corners than the wrapper's first ask has
    // room for, with random pixels inside, which the hull must not see.
    std::mt19937_64 rng(support::seed());
    for (int r : {15, 19}) {
        SCOPED_TRACE(r);
        pelmap::mask m(67, 41);
        for (int y = 0; y < 41; ++y)
            for (int x = 0; x < 67; ++x) {
                const int d = (x - 33) * (x - 33) + (y - 20) * (y - 20);
                // Pixels in the outer ring, from radius r - 1 to r, are set without drawing a
                // number, so the rim and with it the hull do not depend on the seed. Only the
                // pixels further in are random.
                if (d <= r * r && (d >= (r - 1) * (r - 1) || rng() % 2))
                    m.setbit(x, y);
            }
        int* xy = nullptr;
        const long long n = pelmap_convex_hull_alloc(m.native(), &xy);
        ASSERT_GT(n, 16);
        std::vector<pelmap::point> want;
        // The C array is flat, x and y in turn, so vertex i sits at 2 * i and 2 * i + 1.
        for (long long i = 0; i < n; ++i)
            want.push_back({xy[2 * i], xy[2 * i + 1]});
        pelmap_array_free(xy);
        EXPECT_EQ(m.convex_hull(), want);
        std::vector<int> listed(static_cast<std::size_t>(2 * n));
        // The capacity is given in vertices, while the buffer needs two ints for each, hence n
        // here and 2 * n above.
        ASSERT_EQ(pelmap_convex_hull(m.native(), listed.data(), static_cast<std::size_t>(n)), n);
        for (long long i = 0; i < n; ++i)
            EXPECT_EQ(want[static_cast<std::size_t>(i)],
                      (pelmap::point{listed[static_cast<std::size_t>(2 * i)],
                                     listed[static_cast<std::size_t>(2 * i + 1)]}));
    }
    pelmap::mask m(9, 9);
    EXPECT_TRUE(m.convex_hull().empty());
    m.setbit(2, 3);
    // Hull vertices are corners of the pixel grid and not pixel centres, so a single pixel at (2,
    // 3) gives the four corners of its unit square.
    EXPECT_EQ(m.convex_hull(), (std::vector<pelmap::point>{{2, 3}, {2, 4}, {3, 4}, {3, 3}}));
}

// ---- polygons ------------------------------------------------------------------------

// The same rings, kinds, parents and vertices, read through polygons'
// members on one side.
void expect_same_rings(const pelmap::polygons& p, const pelmap_polygons_t* c)
{
    // These ASSERTs leave only this helper, not the test that called it. They guard the reads
    // below, which need a set that exists and the same number of rings on both sides.
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(p.size(), c->ring_count);
    EXPECT_EQ(p.native()->vertex_count, c->vertex_count);
    for (int i = 0; i < p.size(); ++i) {
        SCOPED_TRACE(i);
        const pelmap::polygons::ring r = p[i];
        const int s = c->ring_start[i];
        // ring_start counts vertices and has one entry more than there are rings, so the
        // difference to the next entry is a ring's length for the last ring too.
        ASSERT_EQ(r.size, c->ring_start[i + 1] - s);
        EXPECT_EQ(r.hole, c->ring_kind[i] == PELMAP_RING_HOLE);
        EXPECT_EQ(r.parent, c->ring_parent[i]);
        // Each vertex is two ints, so both the starting place and the length are doubled. Vertices
        // are compared in order: the same ring started at another vertex would not match.
        EXPECT_EQ(
            std::memcmp(r.xy, c->xy + 2 * s, 2 * static_cast<std::size_t>(r.size) * sizeof(int)),
            0);
    }
}

TEST(Wrapper, Polygons)
{
    std::mt19937_64 rng(support::seed());
    const pelmap::mask m = random_mask(37, 29, support::fill::random, rng);
    for (int connectivity : {4, 8}) {
        SCOPED_TRACE(connectivity);
        support::polygons_ptr c(pelmap_outline(m.native(), connectivity));
        const pelmap::polygons outline = m.outline(connectivity);
        expect_same_rings(outline, c.get());
        for (double epsilon : {0.0, 1.5}) {
            // Each side feeds its own result into the next step, outline to simplify to convex
            // pieces. The rings are compared after each step, so a difference is reported where it
            // first arises.
            support::polygons_ptr cs(pelmap_simplify(c.get(), epsilon, 3));
            const pelmap::polygons simple = outline.simplify(epsilon, 3);
            expect_same_rings(simple, cs.get());
            support::polygons_ptr cp(pelmap_convex_pieces(cs.get(), 5));
            expect_same_rings(simple.convex_pieces(5), cp.get());
        }
    }
    EXPECT_EQ(pelmap::mask(5, 5).outline().size(), 0);
}

// The document is the C function's bytes, whether it fits the member's
// first guess of room or not; a refused option throws.
TEST(Wrapper, ShapesJson)
{
    // A fixed seed, unlike the other tests, because the check on the document's length further
    // down depends on the pixels.
    std::mt19937_64 rng(26);
    for (int w : {3, 33, 200}) {
        const model::grid g = support::make_grid(w, w, support::fill::random, rng);
        const pelmap::mask m(model::to_mask(g));
        pelmap_shapes_options_t o = {};
        o.origin = PELMAP_ORIGIN_CENTRE;
        o.pixels_per_unit = 7;
        const long long n = pelmap_shapes_json(m.native(), &o, nullptr, 0);
        std::string want(static_cast<std::size_t>(n), '\0');
        // The size returned does not count the terminating zero, which needs one place more. The
        // string already has that place behind its last character, so size() + 1 is the room there
        // is.
        pelmap_shapes_json(m.native(), &o, want.data(), want.size() + 1);
        EXPECT_EQ(m.shapes_json(o), want) << w;
        if (w == 200) {
            EXPECT_GT(want.size(), 4096u) << "a document that passes the first guess";
        }
    }
    pelmap_shapes_options_t bad = {};
    bad.max_vertices = 2;
    // Two vertices cannot bound an area, so the option is refused, as convex_pieces(2) is in the
    // Failures test.
    EXPECT_THROW(pelmap::mask(4, 4).shapes_json(bad), std::invalid_argument);
}

// A square ring: its outline, the copy simplify makes at epsilon 0, and
// convex pieces whose areas add up to the pixels.
TEST(Wrapper, PolygonsScene)
{
    pelmap::mask m(5, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            if (x == 0 || y == 0 || x == 4 || y == 4)
                m.setbit(x, y);
    const pelmap::polygons outline = m.outline(8);
    // The frame has an outer ring of four corners and one hole around the empty 3 by 3 middle. The
    // hole's parent is the index of the ring around it, 0.
    ASSERT_EQ(outline.size(), 2);
    EXPECT_FALSE(outline[0].hole);
    EXPECT_TRUE(outline[1].hole);
    EXPECT_EQ(outline[1].parent, 0);
    EXPECT_EQ(outline[0].size, 4);
    const pelmap::polygons simple = outline.simplify(0.0);
    EXPECT_EQ(simple.native()->vertex_count, outline.native()->vertex_count);
    pelmap::polygons pieces = simple.convex_pieces(4);
    long long twice = 0;
    for (int i = 0; i < pieces.size(); ++i) {
        const auto r = pieces[i];
        for (int k = 0; k < r.size; ++k) {
            const int j = (k + 1) % r.size;
            // Sums x * y' - x' * y over the edges, which gives twice the area of each piece. The
            // pieces have to wind the same way, or their areas would cancel. The frame has 25 - 9
            // = 16 pixels, so the total must be 32. The modulo above closes each ring.
            twice += static_cast<long long>(r.xy[2 * k]) * r.xy[2 * j + 1] -
                     static_cast<long long>(r.xy[2 * j]) * r.xy[2 * k + 1];
        }
    }
    EXPECT_EQ(twice, 2 * m.count());
    pelmap::polygons moved = std::move(pieces);
    EXPECT_GT(moved.size(), 0);
}

// ---- the library -----------------------------------------------------------------

TEST(Wrapper, Library)
{
    EXPECT_STREQ(pelmap::version(), pelmap_version());
    // The macro comes from the header used to compile this test and the function from the library
    // it is linked to, so a mismatched pair fails here.
    EXPECT_STREQ(pelmap::version(), PELMAP_VERSION_STRING);
    EXPECT_STREQ(pelmap::implementation(), pelmap_implementation());
}

// ---- every C function is wrapped --------------------------------------------------

// The functions include/pelmap.h declares, as tools/pelmap_api.py reads them.
std::vector<std::string> header_functions()
{
    // The root is everything before the last "tests" in this file's own path. If the compiler was
    // given a path starting with tests, the root is empty and the script is looked for relative to
    // the working directory.
    const std::string file = __FILE__;
    const std::string root = file.substr(0, file.rfind("tests"));
    const std::string command =
        "python3 -c \"import sys; sys.path.insert(0, sys.argv[1] + 'tools'); import pelmap_api; "
        "[print(f['name']) for f in pelmap_api.parse(sys.argv[1] + "
        "'include/pelmap.h')['functions']]\" '" +
        root + "'";
    std::vector<std::string> names;
    // The list stays empty when the command cannot be started, and also when the script fails
    // before printing. The caller tells both from a real list by asserting that it is not empty.
    std::FILE* p = popen(command.c_str(), "r");
    if (!p)
        return names;
    char line[256];
    while (std::fgets(line, sizeof line, p)) {
        // fgets keeps the line ending, which has to go before the name can equal an entry of the
        // table. The buffer holds names of up to 254 characters with their newline.
        std::string s = line;
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
            s.pop_back();
        names.push_back(s);
    }
    pclose(p);
    return names;
}

// Each C function and the test above that compares the member wrapping it
// with it; the queries of model::queries() are Wrapper.TwoMaskQueries'.
struct wrapped {
    const char* c_function;
    // The test's name without its suite. It is looked up among the registered tests at run time,
    // so renaming a test means changing its rows here.
    const char* test;
};
// A function added to the header needs a row here, or an entry in model::queries(), but not both:
// a duplicate fails the test below, just as a missing or outdated name does.
const wrapped wrapping[] = {
    {"pelmap_create", "Storage"},
    {"pelmap_copy", "Storage"},
    {"pelmap_free", "MovesOwnership"},
    {"pelmap_clear", "Storage"},
    {"pelmap_fill", "Storage"},
    {"pelmap_invert", "Storage"},
    {"pelmap_print", "Storage"},
    {"pelmap_check", "Storage"},
    {"pelmap_getbit", "Storage"},
    {"pelmap_setbit", "Storage"},
    {"pelmap_clearbit", "Storage"},
    {"pelmap_overlap_mask", "OverlapAndDrawing"},
    {"pelmap_draw", "OverlapAndDrawing"},
    {"pelmap_erase", "OverlapAndDrawing"},
    {"pelmap_count", "Measures"},
    {"pelmap_bounding_rect", "Measures"},
    {"pelmap_scale", "Transforms"},
    {"pelmap_flip", "Transforms"},
    {"pelmap_rotate_quarter", "Transforms"},
    {"pelmap_transpose", "Transforms"},
    {"pelmap_rotate", "Transforms"},
    {"pelmap_rotate_about", "Transforms"},
    {"pelmap_affine_fixed", "Transforms"},
    {"pelmap_affine", "Transforms"},
    {"pelmap_from_pixels", "ImagesAndFiles"},
    {"pelmap_from_pixels_error", "ImagesAndFiles"},
    {"pelmap_write_pbm", "ImagesAndFiles"},
    {"pelmap_read_pbm", "ImagesAndFiles"},
    {"pelmap_write_pbm_memory", "ImagesAndFiles"},
    {"pelmap_read_pbm_memory", "ImagesAndFiles"},
    {"pelmap_cast", "Response"},
    {"pelmap_sweep", "Response"},
    {"pelmap_move", "Response"},
    {"pelmap_placement_map", "Response"},
    {"pelmap_world_create", "World"},
    {"pelmap_world_free", "MovesOwnership"},
    {"pelmap_world_add", "World"},
    {"pelmap_world_remove", "World"},
    {"pelmap_world_move", "World"},
    {"pelmap_world_set_mask", "World"},
    {"pelmap_world_mask_changed", "World"},
    {"pelmap_world_set_filter", "World"},
    {"pelmap_world_get", "World"},
    {"pelmap_world_count", "World"},
    {"pelmap_world_pairs", "World"},
    {"pelmap_world_query", "World"},
    {"pelmap_world_at", "World"},
    {"pelmap_world_cast", "World"},
    {"pelmap_world_sweep", "World"},
    {"pelmap_world_move_many", "WorldRollback"},
    {"pelmap_world_snapshot", "WorldRollback"},
    {"pelmap_world_restore", "WorldRollback"},
    {"pelmap_world_hash", "WorldRollback"},
    {"pelmap_components", "Components"},
    // The vectors of components() and convex_hull() stand for the _alloc
    // forms and their release.
    {"pelmap_components_alloc", "Components"},
    {"pelmap_array_free", "Components"},
    {"pelmap_component_at", "Components"},
    {"pelmap_component_largest", "Components"},
    {"pelmap_components_remove_small", "Components"},
    {"pelmap_dilate", "Morphology"},
    {"pelmap_erode", "Morphology"},
    {"pelmap_moments", "Moments"},
    {"pelmap_convex_hull", "ConvexHull"},
    {"pelmap_convex_hull_alloc", "ConvexHull"},
    {"pelmap_outline", "Polygons"},
    {"pelmap_simplify", "Polygons"},
    {"pelmap_convex_pieces", "Polygons"},
    {"pelmap_polygons_free", "MovesOwnership"},
    {"pelmap_shapes_json", "ShapesJson"},
    {"pelmap_version", "Library"},
    {"pelmap_implementation", "Library"},
    // Read by throw_error after a NULL; the error texts are its messages.
    {"pelmap_last_error", "Failures"},
    {"pelmap_error_text", "ErrorMapping"},
};

TEST(Wrapper, EveryCFunctionIsWrapped)
{
    const std::vector<std::string> declared = header_functions();
    ASSERT_FALSE(declared.empty()) << "python3 tools/pelmap_api.py could not be run";
    std::set<std::string> tests;
    // The names come from the framework's registry, which also lists tests that a filter leaves
    // out, so this check works when it is run alone.
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    for (int i = 0; i < unit.total_test_suite_count(); ++i)
        if (std::string(unit.GetTestSuite(i)->name()) == "Wrapper")
            for (int j = 0; j < unit.GetTestSuite(i)->total_test_count(); ++j)
                tests.insert(unit.GetTestSuite(i)->GetTestInfo(j)->name());
    std::vector<wrapped> all(std::begin(wrapping), std::end(wrapping));
    // The queries are appended under their C names, so from here on they are held to the same
    // rules as the rows of the table.
    for (const model::query& q : model::queries())
        all.push_back({q.name, "TwoMaskQueries"});
    std::set<std::string> listed;
    for (const wrapped& w : all) {
        // insert() reports whether the name was new, so filling the set doubles as the search for
        // duplicates.
        EXPECT_TRUE(listed.insert(w.c_function).second) << w.c_function << " listed twice";
        EXPECT_EQ(tests.count(w.test), 1u) << w.c_function << ": no test Wrapper." << w.test;
    }
    // The comparison runs both ways: first each declared function must be listed, then each listed
    // name must still be declared.
    for (const std::string& name : declared)
        EXPECT_EQ(listed.count(name), 1u) << name << " has no C++ member";
    const std::set<std::string> in_header(declared.begin(), declared.end());
    for (const std::string& name : listed)
        EXPECT_EQ(in_header.count(name), 1u) << name << " is not in pelmap.h any more";
}

} // namespace
