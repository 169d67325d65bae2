// The library's own functions (version, last failure, error texts) and the
// rules every family keeps: each function with a failure answer, given a
// NULL object or an argument it refuses, gives that answer, records its
// code for pelmap_last_error() and leaves its outputs untouched.
#include "support.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using support::mask_ptr;

// ---- the library ----------------------------------------------------------

TEST(Library, VersionIsTheHeaders)
{
    EXPECT_STREQ(pelmap_version(), PELMAP_VERSION_STRING);
    // The string is rebuilt from the three numbers, so raising one macro and forgetting
    // PELMAP_VERSION_STRING fails here. Numbers 1, 2 and 3 must give "1.2.3", with no suffix or
    // padding.
    const std::string parts = std::to_string(PELMAP_VERSION_MAJOR) + "." +
                              std::to_string(PELMAP_VERSION_MINOR) + "." +
                              std::to_string(PELMAP_VERSION_PATCH);
    EXPECT_EQ(parts, PELMAP_VERSION_STRING);
    // Both sides are const char pointers, so EXPECT_EQ compares addresses, not characters: two
    // calls must return the same storage.
    EXPECT_EQ(pelmap_version(), pelmap_version()) << "a static string";
}

TEST(Library, ErrorTextsNameEachCode)
{
    const int codes[] = {PELMAP_ERROR_ARGUMENT, PELMAP_ERROR_MEMORY, PELMAP_ERROR_RANGE,
                         PELMAP_ERROR_IO, PELMAP_ERROR_FORMAT};
    // A set drops duplicates, so its size matches the number of codes only if the texts all
    // differ.
    std::set<std::string> texts;
    for (int c : codes) {
        const char* t = pelmap_error_text(c);
        ASSERT_NE(t, nullptr) << c;
        EXPECT_GT(std::strlen(t), 0u) << c;
        // The fallback texts are ruled out for each real code, so a code added to the header
        // without a text of its own is caught once it is listed above.
        EXPECT_STRNE(t, "unknown error") << c;
        EXPECT_STRNE(t, "no error") << c;
        texts.insert(t);
    }
    EXPECT_EQ(texts.size(), std::size(codes)) << "two codes share a text";
    EXPECT_STREQ(pelmap_error_text(PELMAP_ERROR_MEMORY), "out of memory");
    EXPECT_STREQ(pelmap_error_text(0), "no error");
    // Values just outside the known codes, then the two extremes. INT_MIN matters because negating
    // it overflows an int, so a lookup by the negated code has to check the range first.
    for (int c : {1, -6, 100, INT_MIN, INT_MAX})
        EXPECT_STREQ(pelmap_error_text(c), "unknown error") << c;
}

TEST(Library, LastErrorIsKeptPerThreadAndOnlyFailuresSetIt)
{
    // A thread that has seen no failure reads 0.
    int fresh = -100;
    // A new thread is used because earlier tests in this process may already have failed on the
    // current one. The -100 cannot be mistaken for a real reading of 0, and join() makes the write
    // to fresh visible before it is read.
    std::thread([&] { fresh = pelmap_last_error(); }).join();
    EXPECT_EQ(fresh, 0);

    // Width 0 is what gets refused. Height 0 is a valid mask, as the tests of the measures rely
    // on.
    EXPECT_EQ(pelmap_create(0, 1), nullptr);
    EXPECT_EQ(pelmap_last_error(), PELMAP_ERROR_ARGUMENT);
    // A success leaves it; a failure elsewhere does not reach this thread.
    mask_ptr m(pelmap_create(4, 4));
    ASSERT_NE(m, nullptr);
    // The creation just above succeeded, yet the code is still the one from create(0, 1). Callers
    // must therefore look at the answer first and read the code only after a failure.
    EXPECT_EQ(pelmap_last_error(), PELMAP_ERROR_ARGUMENT);
    int other = 0;
    std::thread([&] {
        // Both sizes are legal ints, so this is not an argument error. The mask would need about
        // 2^62 pixels, or 2^59 bytes even at one bit each, which no allocation can supply. The
        // result goes to pelmap_free() whatever it is, since NULL is accepted there.
        pelmap_t* huge = pelmap_create(INT_MAX, INT_MAX);
        pelmap_free(huge);
        other = pelmap_last_error();
    }).join();
    EXPECT_EQ(other, PELMAP_ERROR_MEMORY);
    // The two threads end up with different codes on purpose. Were the code shared, the MEMORY
    // left by the other thread would show up here in place of ARGUMENT.
    EXPECT_EQ(pelmap_last_error(), PELMAP_ERROR_ARGUMENT);
    // The next failure replaces it.
    EXPECT_EQ(pelmap_write_pbm(m.get(), nullptr), PELMAP_ERROR_ARGUMENT);
    // On Linux this device opens normally but fails each write as if the disk were full. A 4 x 4
    // mask fits in the stdio buffer, so the error appears only on a flush, and the writer has to
    // notice it before it returns. Where the device cannot be opened the check is skipped.
    FILE* full = std::fopen("/dev/full", "w");
    if (full) {
        EXPECT_EQ(pelmap_write_pbm(m.get(), full), PELMAP_ERROR_IO);
        EXPECT_EQ(pelmap_last_error(), PELMAP_ERROR_IO);
        std::fclose(full);
    }
}

// ---- the convention, function by function ------------------------------------

// Every output a row may be given, filled with values no function writes
// on success by chance.  A row passes its outputs from here; after the call
// they must equal a fresh fill.
struct outputs {
    // Shared by the rows with int outputs, which take as many leading elements as they need: four
    // for a rectangle, two for an offset, one for a distance.
    int i[6];
    std::size_t used;
    uint64_t user;
    pelmap_hit_t hit;
    pelmap_contact_t contact;
    pelmap_moments_t moments;
    pelmap_component_t stats[4];
    // One label for each pixel of the fixture's 8 x 8 mask. The row that offers room for 63 passes
    // this same array with a smaller count, so only the count is at fault.
    uint32_t labels[64];
    pelmap_pair_t pairs[4];
    pelmap_body_t bodies[4];
    int xy[8];
    unsigned char bytes[16];

    // Filling the object as raw bytes covers the padding between members as well, which the memcmp
    // below also compares. Two fresh objects are thus equal byte for byte. The members must stay
    // plain data: one with a constructor or a pointer to own, such as a std::string, would be
    // overwritten here.
    outputs() { std::memset(this, 0x5a, sizeof *this); }
    // Comparing the whole object means a stray write to any member is seen, including one the row
    // did not pass and the far end of an array.
    bool operator==(const outputs& o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
};

// What a failure answer is: a null object, body 0, or the code returned.
enum class answer { null, body, code };

// One call that must fail, with what is expected of it. To cover a new function, add a row to
// rows(); the test loop needs no change unless the answer is of a new kind.
struct row {
    const char* call;
    // The code pelmap_last_error() must give after the call. For answer::code it is also the value
    // the call itself must return.
    int error;
    answer kind;
    // Makes the call with the outputs in o; the answer as a number (a
    // pointer as 0 when null, and released otherwise).
    std::function<long long(outputs& o)> run;
};

// Turns the result of a creating function into the number a row returns. Overloading on the
// pointer type lets rows for masks and rows for polygons be written alike, and a call that
// succeeds against expectation does not leak its object.
long long object(pelmap_t* m)
{
    pelmap_free(m);
    return m ? 1 : 0;
}
long long object(pelmap_polygons_t* p)
{
    pelmap_polygons_free(p);
    return p ? 1 : 0;
}

// The shared arguments: an 8 x 8 mask with a few pixels, its outline, a
// world with one live body and the handle of one removed.
struct fixture {
    mask_ptr m;
    support::polygons_ptr outline;
    // A raw pointer, freed by the destructor. The destructor body runs before the members are
    // destroyed, so the world goes first and the mask its bodies were added with is still alive at
    // that point.
    pelmap_world_t* world = nullptr;
    // Both stay 0 if the world cannot be created; 0 is also what pelmap_world_add() answers on
    // failure, so it never names a body.
    pelmap_body_t live = 0, dead = 0;

    fixture() : m(pelmap_create(8, 8))
    {
        // Sets (0, 0) to (7, 7); with the top right corner added below, nine pixels are set. The
        // diagonal is joined only under connectivity 8, and the corner touches none of it.
        for (int k = 0; k < 8; ++k)
            pelmap_setbit(m.get(), k, k);
        pelmap_setbit(m.get(), 7, 0);
        // Gives the simplify and convex_pieces rows a valid polygon set, so that those calls can
        // be refused only for the epsilon or the vertex limit.
        outline.reset(pelmap_outline(m.get(), 8));
        world = pelmap_world_create();
        if (world) {
            live = pelmap_world_add(world, m.get(), 0, 0, 1, 1, 0);
            // This handle was issued by the world and then removed, so the rows using it test a
            // stale handle. The rows passing 0 test one that was never issued.
            dead = pelmap_world_add(world, m.get(), 3, 3, 1, 1, 0);
            pelmap_world_remove(world, dead);
        }
    }
    ~fixture() { pelmap_world_free(world); }
    // A copy would hold the same world pointer, and the two destructors would free it twice.
    fixture(const fixture&) = delete;
    fixture& operator=(const fixture&) = delete;
};

// Builds the table. In a row one argument is spoiled and the others are valid, so a refusal can
// come only from the argument its label names. The lambdas copy raw pointers and handles out of f,
// not the objects, so f must outlive the returned vector.
std::vector<row> rows(fixture& f)
{
    const pelmap_t* m = f.m.get();
    // The same mask without const, for the function that edits a mask in place. Its refused call
    // must leave the pixels alone, which the test checks after the loop.
    pelmap_t* mm = f.m.get();
    const pelmap_polygons_t* p = f.outline.get();
    pelmap_world_t* w = f.world;
    const pelmap_body_t live = f.live, dead = f.dead;
    // The coefficients run in two rows of three with the offset last, and 65536 is one, as the
    // double form below shows. The static arrays are usable in lambdas that capture nothing.
    static const int32_t identity[6] = {65536, 0, 0, 0, 65536, 0};
    // The determinant is 65536 * 65536 - 65536 * 65536 = 0, so the matrix has no inverse and is
    // refused.
    static const int32_t singular[6] = {65536, 65536, 0, 65536, 65536, 0};
    static const double identity_d[6] = {1, 0, 0, 0, 1, 0};
    // The identity with one coefficient spoiled. Its determinant is NaN, and NaN == 0 is false, so
    // a check for a zero determinant alone would let it through.
    static const double nan_d[6] = {std::numeric_limits<double>::quiet_NaN(), 0, 0, 0, 1, 0};
    // A real buffer, large enough for the 2 x 2 image of 4 channels with rows 8 bytes apart.
    // Channels count from 0, so 3 is the last of 4 and asking for 4 is refused.
    static const unsigned char pixels[64] = {};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr int A = PELMAP_ERROR_ARGUMENT;
    using o_t = outputs;
    // The PBM reader rows pass NULL for the message pointer because a message is written on
    // failure, which would break the rule that outputs stay untouched.
    // AllocatingFormsGiveNullOutputsOnAFailure checks the message instead.
    return {
        // storage
        {"create(0, 1)", A, answer::null, [](o_t&) { return object(pelmap_create(0, 1)); }},
        {"create(1, -1)", A, answer::null, [](o_t&) { return object(pelmap_create(1, -1)); }},
        {"copy(NULL)", A, answer::null, [](o_t&) { return object(pelmap_copy(nullptr)); }},
        // overlap queries, measures
        {"overlap_mask(NULL, m)", A, answer::null,
         [=](o_t&) { return object(pelmap_overlap_mask(nullptr, m, 0, 0)); }},
        {"overlap_mask(m, NULL)", A, answer::null,
         [=](o_t&) { return object(pelmap_overlap_mask(m, nullptr, 0, 0)); }},
        {"bounding_rect(NULL)", A, answer::code,
         [](o_t& o) { return pelmap_bounding_rect(nullptr, &o.i[0], &o.i[1], &o.i[2], &o.i[3]); }},
        // transforms
        {"scale(NULL)", A, answer::null, [](o_t&) { return object(pelmap_scale(nullptr, 3, 3)); }},
        {"flip(NULL)", A, answer::null, [](o_t&) { return object(pelmap_flip(nullptr, 1, 1)); }},
        {"rotate_quarter(NULL)", A, answer::null,
         [](o_t&) { return object(pelmap_rotate_quarter(nullptr, 1)); }},
        {"transpose(NULL)", A, answer::null,
         [](o_t&) { return object(pelmap_transpose(nullptr)); }},
        {"rotate(NULL)", A, answer::null,
         [](o_t& o) { return object(pelmap_rotate(nullptr, 45000, &o.i[0], &o.i[1])); }},
        {"rotate_about(NULL)", A, answer::null,
         [](o_t& o) {
             // The two offsets are passed from o, so a function that stored them before looking at
             // the mask would be caught by the comparison.
             return object(pelmap_rotate_about(nullptr, 45000, 0, 0, &o.i[0], &o.i[1]));
         }},
        {"affine_fixed(NULL, matrix)", A, answer::null,
         [](o_t& o) { return object(pelmap_affine_fixed(nullptr, identity, &o.i[0], &o.i[1])); }},
        {"affine_fixed(m, NULL)", A, answer::null,
         [=](o_t& o) { return object(pelmap_affine_fixed(m, nullptr, &o.i[0], &o.i[1])); }},
        {"affine_fixed(m, singular)", A, answer::null,
         [=](o_t& o) { return object(pelmap_affine_fixed(m, singular, &o.i[0], &o.i[1])); }},
        {"affine(NULL, matrix)", A, answer::null,
         [](o_t& o) { return object(pelmap_affine(nullptr, identity_d, &o.i[0], &o.i[1])); }},
        {"affine(m, NULL)", A, answer::null,
         [=](o_t& o) { return object(pelmap_affine(m, nullptr, &o.i[0], &o.i[1])); }},
        {"affine(m, NaN)", A, answer::null,
         [=](o_t& o) { return object(pelmap_affine(m, nan_d, &o.i[0], &o.i[1])); }},
        // images and files
        {"from_pixels(NULL, 2 x 2)", A, answer::null,
         [](o_t&) { return object(pelmap_from_pixels(nullptr, 2, 2, 8, 4, 3, 0)); }},
        {"from_pixels(channel 4 of 4)", A, answer::null,
         [](o_t&) { return object(pelmap_from_pixels(pixels, 2, 2, 8, 4, 4, 0)); }},
        {"write_pbm(NULL, f)", A, answer::code,
         [](o_t&) { return pelmap_write_pbm(nullptr, stdout); }},
        {"write_pbm(m, NULL)", A, answer::code, [=](o_t&) { return pelmap_write_pbm(m, nullptr); }},
        {"write_pbm_memory(NULL)", A, answer::code,
         [](o_t& o) { return pelmap_write_pbm_memory(nullptr, o.bytes, sizeof o.bytes); }},
        {"write_pbm_memory(m, NULL, 16)", A, answer::code,
         [=](o_t&) { return pelmap_write_pbm_memory(m, nullptr, 16); }},
        {"read_pbm(NULL)", A, answer::null,
         [](o_t&) { return object(pelmap_read_pbm(nullptr, nullptr)); }},
        {"read_pbm_memory(NULL, 4)", A, answer::null,
         [](o_t& o) { return object(pelmap_read_pbm_memory(nullptr, 4, &o.used, nullptr)); }},
        {"read_pbm_memory(not PBM)", PELMAP_ERROR_FORMAT, answer::null,
         [](o_t& o) { return object(pelmap_read_pbm_memory("P7 1 1\n", 7, &o.used, nullptr)); }},
        // collision response and motion
        {"contact(NULL, m)", A, answer::code,
         [=](o_t& o) { return pelmap_contact(nullptr, m, 0, 0, &o.contact); }},
        {"contact(m, NULL)", A, answer::code,
         [=](o_t& o) { return pelmap_contact(m, nullptr, 0, 0, &o.contact); }},
        {"push_out(NULL, m)", A, answer::code,
         [=](o_t& o) { return pelmap_push_out(nullptr, m, 0, 0, 3, &o.i[0], &o.i[1]); }},
        {"push_out(max_distance -1)", A, answer::code,
         [=](o_t& o) { return pelmap_push_out(m, m, 0, 0, -1, &o.i[0], &o.i[1]); }},
        {"push_out_along(m, NULL)", A, answer::code,
         [=](o_t& o) { return pelmap_push_out_along(m, nullptr, 0, 0, 1, 0, 5, &o.i[0]); }},
        {"push_out_along(max_steps -1)", A, answer::code,
         [=](o_t& o) { return pelmap_push_out_along(m, m, 0, 0, 1, 0, -1, &o.i[0]); }},
        {"cast(NULL, m)", A, answer::code,
         [=](o_t& o) { return pelmap_cast(nullptr, m, 0, 0, 9, 9, &o.hit); }},
        {"cast(m, NULL)", A, answer::code,
         [=](o_t& o) { return pelmap_cast(m, nullptr, 0, 0, 9, 9, &o.hit); }},
        {"placement_map(NULL, m)", A, answer::null,
         [=](o_t&) { return object(pelmap_placement_map(nullptr, m)); }},
        {"placement_map(m, NULL)", A, answer::null,
         [=](o_t&) { return object(pelmap_placement_map(m, nullptr)); }},
        // worlds
        {"world_add(NULL, m)", A, answer::body,
         [=](o_t&) { return static_cast<long long>(pelmap_world_add(nullptr, m, 0, 0, 1, 1, 0)); }},
        {"world_add(w, NULL)", A, answer::body,
         [=](o_t&) { return static_cast<long long>(pelmap_world_add(w, nullptr, 0, 0, 1, 1, 0)); }},
        {"world_remove(NULL)", A, answer::code,
         [=](o_t&) { return pelmap_world_remove(nullptr, live); }},
        {"world_remove(dead)", A, answer::code, [=](o_t&) { return pelmap_world_remove(w, dead); }},
        {"world_remove(0)", A, answer::code, [=](o_t&) { return pelmap_world_remove(w, 0); }},
        {"world_move(dead)", A, answer::code,
         [=](o_t&) { return pelmap_world_move(w, dead, 1, 1); }},
        {"world_set_mask(dead)", A, answer::code,
         [=](o_t&) { return pelmap_world_set_mask(w, dead, m); }},
        {"world_set_mask(live, NULL)", A, answer::code,
         [=](o_t&) { return pelmap_world_set_mask(w, live, nullptr); }},
        {"world_mask_changed(dead)", A, answer::code,
         [=](o_t&) { return pelmap_world_mask_changed(w, dead, 0, 0, INT_MAX, INT_MAX); }},
        {"world_set_filter(dead)", A, answer::code,
         [=](o_t&) { return pelmap_world_set_filter(w, dead, 1, 1); }},
        {"world_get(dead)", A, answer::code,
         [=](o_t& o) { return pelmap_world_get(w, dead, &o.i[0], &o.i[1], &o.user); }},
        {"world_get(NULL)", A, answer::code,
         [=](o_t& o) { return pelmap_world_get(nullptr, live, &o.i[0], &o.i[1], &o.user); }},
        {"world_count(NULL)", A, answer::code, [](o_t&) { return pelmap_world_count(nullptr); }},
        {"world_pairs(NULL)", A, answer::code,
         [](o_t& o) { return pelmap_world_pairs(nullptr, 1, o.pairs, 4); }},
        {"world_query(NULL, m)", A, answer::code,
         [=](o_t& o) { return pelmap_world_query(nullptr, m, 0, 0, ~0u, o.bodies, 4); }},
        {"world_query(w, NULL)", A, answer::code,
         [=](o_t& o) { return pelmap_world_query(w, nullptr, 0, 0, ~0u, o.bodies, 4); }},
        {"world_at(NULL)", A, answer::code,
         [](o_t& o) { return pelmap_world_at(nullptr, 0, 0, ~0u, o.bodies, 4); }},
        {"world_cast(NULL, m)", A, answer::code,
         [=](o_t& o) { return pelmap_world_cast(nullptr, m, 0, 0, 9, 9, ~0u, &o.hit); }},
        {"world_cast(w, NULL)", A, answer::code,
         [=](o_t& o) { return pelmap_world_cast(w, nullptr, 0, 0, 9, 9, ~0u, &o.hit); }},
        // connected components
        {"components(NULL)", A, answer::code,
         [](o_t& o) { return pelmap_components(nullptr, 4, o.stats, 4, o.labels, 64); }},
        {"components(connectivity 5)", A, answer::code,
         [=](o_t& o) { return pelmap_components(m, 5, o.stats, 4, o.labels, 64); }},
        {"components(labels of 63)", A, answer::code,
         [=](o_t& o) { return pelmap_components(m, 4, o.stats, 4, o.labels, 63); }},
        {"component_at(NULL)", A, answer::null,
         [](o_t&) { return object(pelmap_component_at(nullptr, 4, 0, 0)); }},
        {"component_at(connectivity 5)", A, answer::null,
         [=](o_t&) { return object(pelmap_component_at(m, 5, 0, 0)); }},
        {"component_largest(NULL)", A, answer::null,
         [](o_t&) { return object(pelmap_component_largest(nullptr, 8)); }},
        {"component_largest(connectivity 0)", A, answer::null,
         [=](o_t&) { return object(pelmap_component_largest(m, 0)); }},
        {"components_remove_small(NULL)", A, answer::code,
         [](o_t&) { return pelmap_components_remove_small(nullptr, 4, 5); }},
        {"components_remove_small(connectivity 3)", A, answer::code,
         [=](o_t&) { return pelmap_components_remove_small(mm, 3, 5); }},
        // dilation, erosion, moments, hull
        {"dilate(NULL)", A, answer::null,
         [](o_t&) { return object(pelmap_dilate(nullptr, 1, PELMAP_ELEMENT_SQUARE)); }},
        {"dilate(radius -1)", A, answer::null,
         [=](o_t&) { return object(pelmap_dilate(m, -1, PELMAP_ELEMENT_SQUARE)); }},
        {"dilate(element 2)", A, answer::null,
         [=](o_t&) { return object(pelmap_dilate(m, 1, 2)); }},
        {"erode(NULL)", A, answer::null,
         [](o_t&) { return object(pelmap_erode(nullptr, 1, PELMAP_ELEMENT_DISC)); }},
        {"erode(radius -1)", A, answer::null,
         [=](o_t&) { return object(pelmap_erode(m, -1, PELMAP_ELEMENT_DISC)); }},
        {"erode(element -1)", A, answer::null,
         [=](o_t&) { return object(pelmap_erode(m, 1, -1)); }},
        {"moments(NULL)", A, answer::code,
         [](o_t& o) { return pelmap_moments(nullptr, &o.moments); }},
        {"convex_hull(NULL)", A, answer::code,
         [](o_t& o) { return pelmap_convex_hull(nullptr, o.xy, 4); }},
        // polygons
        {"outline(NULL)", A, answer::null, [](o_t&) { return object(pelmap_outline(nullptr, 4)); }},
        {"outline(connectivity 6)", A, answer::null,
         [=](o_t&) { return object(pelmap_outline(m, 6)); }},
        {"simplify(NULL)", A, answer::null,
         [](o_t&) { return object(pelmap_simplify(nullptr, 1.0, 0)); }},
        {"simplify(epsilon -1)", A, answer::null,
         [=](o_t&) { return object(pelmap_simplify(p, -1.0, 0)); }},
        {"simplify(epsilon NaN)", A, answer::null,
         [=](o_t&) { return object(pelmap_simplify(p, nan, 0)); }},
        {"convex_pieces(NULL)", A, answer::null,
         [](o_t&) { return object(pelmap_convex_pieces(nullptr, 8)); }},
        {"convex_pieces(max_vertices 2)", A, answer::null,
         [=](o_t&) { return object(pelmap_convex_pieces(p, 2)); }},
    };
}

// Leaves a code other than `code` in pelmap_last_error(), so that a row
// cannot pass on a code an earlier call left.
void prime_other_than(int code)
{
    // A row expecting ARGUMENT is primed with MEMORY, by asking for a mask too large to allocate.
    // Other rows, such as the one expecting FORMAT, are primed with ARGUMENT from a width of 0.
    pelmap_t* m =
        code == PELMAP_ERROR_ARGUMENT ? pelmap_create(INT_MAX, INT_MAX) : pelmap_create(0, 0);
    pelmap_free(m);
    // Guards the priming itself: if the code were already the expected one, the row's check would
    // prove nothing. A failed ASSERT returns from this helper only, so the loop still runs the
    // row.
    ASSERT_NE(pelmap_last_error(), code);
}

// Runs each row the same way: leave a different code behind, make the call on freshly filled
// outputs, then check the answer, the code and the outputs. The expectations do not stop the loop,
// so one run reports the failing rows together, each under its label.
TEST(Convention, EveryFailureGivesItsAnswerItsCodeAndNoOutput)
{
    fixture f;
    ASSERT_NE(f.m, nullptr);
    // A mask 8 wide takes one 32-bit word per row, so eight words hold all its pixels. The copy is
    // taken before any row runs; a fixture of another size needs another length here.
    const std::vector<std::uint32_t> before(f.m->bits, f.m->bits + 8);
    for (const row& r : rows(f)) {
        prime_other_than(r.error);
        outputs o;
        const long long got = r.run(o);
        // Null objects and body 0 both arrive as 0. For example overlap_mask(NULL, m) wants 0 here
        // and ARGUMENT from pelmap_last_error(), while contact(NULL, m) wants ARGUMENT in both
        // places.
        const long long want = r.kind == answer::code ? r.error : 0;
        EXPECT_EQ(got, want) << r.call;
        // For rows that go through object(), a release of NULL has run since the failure, so this
        // also requires the release functions to leave the code alone.
        EXPECT_EQ(pelmap_last_error(), r.error) << r.call;
        EXPECT_TRUE(o == outputs()) << r.call << ": an output was written";
    }
    EXPECT_TRUE(std::equal(before.begin(), before.end(), f.m->bits)) << "a refusal changed m";
}

// The functions that allocate their outputs leave them NULL on a failure,
// as their contracts say, and allocate nothing.
TEST(Convention, AllocatingFormsGiveNullOutputsOnAFailure)
{
    mask_ptr m(pelmap_create(8, 8));
    // The pointer starts as its own address: not null, and not something an allocator would
    // return. Finding NULL afterwards then shows that the function stored it.
    pelmap_component_t* stats = reinterpret_cast<pelmap_component_t*>(&stats);
    uint32_t* labels = reinterpret_cast<uint32_t*>(&labels);
    for (const pelmap_t* arg :
         {static_cast<const pelmap_t*>(nullptr), static_cast<const pelmap_t*>(m.get())}) {
        // The first pass has a NULL mask with a valid connectivity, the second a valid mask with
        // connectivity 6, so each pass has a single fault.
        const int connectivity = arg ? 6 : 4;
        // The first pass leaves both pointers NULL. Without setting them again, the second would
        // succeed even if the function stored nothing.
        stats = reinterpret_cast<pelmap_component_t*>(&stats);
        labels = reinterpret_cast<uint32_t*>(&labels);
        EXPECT_EQ(pelmap_components_alloc(arg, connectivity, &stats, &labels),
                  PELMAP_ERROR_ARGUMENT);
        EXPECT_EQ(pelmap_last_error(), PELMAP_ERROR_ARGUMENT);
        EXPECT_EQ(stats, nullptr);
        EXPECT_EQ(labels, nullptr);
    }
    int* xy = reinterpret_cast<int*>(&xy);
    EXPECT_EQ(pelmap_convex_hull_alloc(nullptr, &xy), PELMAP_ERROR_ARGUMENT);
    EXPECT_EQ(pelmap_last_error(), PELMAP_ERROR_ARGUMENT);
    EXPECT_EQ(xy, nullptr);
    // The PBM reader's message is its one output on a failure.
    const char* error = nullptr;
    // Unlike the message, the byte count must stay as it was on a failure, so it starts at a value
    // that 3 bytes of input could not produce.
    std::size_t used = 77;
    EXPECT_EQ(pelmap_read_pbm_memory(nullptr, 3, &used, &error), nullptr);
    EXPECT_NE(error, nullptr);
    EXPECT_EQ(used, 77u);
    // Cleared so that the message from the previous call cannot satisfy the next check.
    error = nullptr;
    EXPECT_EQ(pelmap_read_pbm(nullptr, &error), nullptr);
    EXPECT_NE(error, nullptr);
}

// The release functions accept NULL.
TEST(Convention, ReleasesAcceptNull)
{
    // Nothing is compared here: the test passes if the four calls return without a crash.
    pelmap_free(nullptr);
    pelmap_polygons_free(nullptr);
    pelmap_world_free(nullptr);
    pelmap_array_free(nullptr);
}

} // namespace
