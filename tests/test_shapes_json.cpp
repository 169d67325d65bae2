// pelmap_shapes_json: the document read back with the tool's JSON reader
// and compared with the library's polygon sets and the model's number text,
// over masks whose widths straddle the stripe boundaries and a table of
// placements; the snprintf protocol at every capacity; the refusals.
#include "analysis_cases.h"
#include "internal/shapes_json.h"
#include "json.h"
#include "model.h"
#include "pelmap.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using pelmap_cli::json::value;
using support::polygons_ptr;

// Calls the writer twice, as with snprintf: a NULL buffer and capacity 0 give the length, then the
// same options fill a string of that length. A refusal makes n negative; the first check then
// fails but does not stop the test, and an empty string or a string with nothing useful in it goes
// on to the caller.
std::string document(const pelmap_t* m, const pelmap_shapes_options_t& opt)
{
    const long long n = pelmap_shapes_json(m, &opt, nullptr, 0);
    EXPECT_GE(n, 0);
    // A negative n must not reach the cast, where it would become a huge size.
    std::string s(static_cast<std::size_t>(n < 0 ? 0 : n), '\0');
    // The capacity counts the terminator, which lands on the null the string already keeps at
    // s[size()]. The second call must return the same n as the measuring one.
    EXPECT_EQ(pelmap_shapes_json(m, &opt, s.data(), s.size() + 1), n);
    return s;
}

// A text that does not parse fails the test with the reader's message and the whole document, but
// v is still returned.
value parsed(const std::string& text)
{
    value v;
    std::string error;
    EXPECT_TRUE(pelmap_cli::json::parse(text, v, error)) << error << "\n" << text;
    return v;
}

// The points of ring i of p as the document should write them.
std::vector<std::string> expected_points(const pelmap_polygons_t* p, int i,
                                         const pelmap_shapes_options_t& o, int frame_w, int frame_h)
{
    // Zero in the options means one pixel per unit, so it must be replaced before it becomes a
    // divisor.
    const int ppu = o.pixels_per_unit == 0 ? 1 : o.pixels_per_unit;
    const bool centre = o.origin == PELMAP_ORIGIN_CENTRE;
    std::vector<std::string> out;
    // Ring i owns the vertices from ring_start[i] up to, but not including, ring_start[i + 1], and
    // xy holds two numbers for each vertex.
    for (int k = p->ring_start[i]; k < p->ring_start[i + 1]; ++k) {
        // The number is (x + offset - frame_w / 2) / ppu with both sides doubled, so that half of
        // an odd frame stays an integer. With x 0, no offset, a centred frame 3 wide and 2 pixels
        // a unit it is (0 - 3) / 4, or -0.75.
        out.push_back(model::fixed_text(2LL * (p->xy[2 * k] + o.offset_x) - (centre ? frame_w : 0),
                                        2LL * ppu));
        out.push_back(model::fixed_text(
            2LL * (p->xy[2 * k + 1] + o.offset_y) - (centre ? frame_h : 0), 2LL * ppu));
    }
    return out;
}

// The rings under key in frame f against p: kind, parent and every point's
// text.
void expect_rings(const value& f, const char* key, const pelmap_polygons_t* p,
                  const pelmap_shapes_options_t& o, int frame_w, int frame_h, bool pieces,
                  const std::string& where)
{
    // The ASSERTs in this helper leave only the helper, so the caller still goes on to its next
    // ring list.
    const value* rings = f.get(key);
    ASSERT_NE(rings, nullptr) << where << key;
    ASSERT_EQ(rings->items.size(), static_cast<std::size_t>(p->ring_count)) << where << key;
    for (int i = 0; i < p->ring_count; ++i) {
        const value& r = rings->items[static_cast<std::size_t>(i)];
        const std::string at = where + key + " ring " + std::to_string(i);
        // Pieces are written without a "hole" key, so there is no kind to compare for them.
        if (!pieces) {
            ASSERT_NE(r.get("hole"), nullptr) << at;
            EXPECT_EQ(r.get("hole")->flag, p->ring_kind[i] == PELMAP_RING_HOLE) << at;
        }
        ASSERT_NE(r.get("parent"), nullptr) << at;
        EXPECT_EQ(r.get("parent")->integer, p->ring_parent[i]) << at;
        const std::vector<std::string> want = expected_points(p, i, o, frame_w, frame_h);
        // The points are one flat list, x and y in turn, so its size is twice the ring's vertex
        // count. Its entries are compared as text, not as parsed values: 0.50 for 0.5 would fail.
        ASSERT_EQ(r.get("points")->items.size(), want.size()) << at;
        for (std::size_t k = 0; k < want.size(); ++k)
            EXPECT_EQ(r.get("points")->items[k].text, want[k]) << at << " number " << k;
    }
}

// One way to place a mask in its frame. grow_w and grow_h are the pixels the frame extends past
// offset plus mask; 0 leaves that frame option at 0, so that the library has to work the size out.
struct placement {
    const char* what;
    int origin, pixels_per_unit, offset_x, offset_y, grow_w, grow_h;
};

// Pixel units, a scale whose quotients need every decimal, metres at 32
// pixels, centres of odd and even frames, trimmed offsets.
const placement placements[] = {
    {"top left, pixels", PELMAP_ORIGIN_TOP_LEFT, 0, 0, 0, 0, 0},
    {"centre, pixels", PELMAP_ORIGIN_CENTRE, 1, 0, 0, 0, 0},
    {"centre, thirds", PELMAP_ORIGIN_CENTRE, 3, 0, 0, 1, 0},
    {"top left, sevenths, offset", PELMAP_ORIGIN_TOP_LEFT, 7, 5, 2, 3, 4},
    {"centre, 32 a metre, trimmed", PELMAP_ORIGIN_CENTRE, 32, 3, 1, 6, 1},
    {"centre, 1000003 a unit", PELMAP_ORIGIN_CENTRE, 1000003, 1, 0, 2, 3},
};

TEST(ShapesJson, MatchesTheLibrarysPolygonsAndTheModelsNumbers)
{
    // The seed is fixed here, so each run draws from the same number sequence.
    std::mt19937_64 rng(0x5ba9e5);
    for (int w : {1, 5, 31, 32, 33, 63, 64, 65}) {
        for (int h : {1, 7, 20}) {
            const model::grid g = support::make_grid(w, h, support::fill::random, rng);
            const support::mask_ptr m = support::make(g);
            for (int connectivity : {4, 8}) {
                for (const placement& pl : placements) {
                    pelmap_shapes_options_t o = {};
                    o.name = "frame";
                    o.connectivity = connectivity;
                    // Both tolerances occur across the sizes: 5 x 7 sums to 12 and takes epsilon
                    // 0, while 1 x 1 sums to 2 and takes 1.5.
                    o.epsilon = (w + h) % 3 == 0 ? 0.0 : 1.5;
                    // Odd widths allow triangles only, the smallest limit the writer accepts; 32
                    // and 64 allow up to eight vertices.
                    o.max_vertices = w % 2 == 0 ? 8 : 3;
                    o.origin = pl.origin;
                    o.pixels_per_unit = pl.pixels_per_unit;
                    o.offset_x = pl.offset_x;
                    o.offset_y = pl.offset_y;
                    // The size the document must report, whether it was passed in or left at 0.
                    // For "centre, thirds" and a mask 5 wide, frame_w is passed as 6, while
                    // frame_h is passed as 0 and must come back as h.
                    const int fw = pl.offset_x + w + pl.grow_w, fh = pl.offset_y + h + pl.grow_h;
                    o.frame_w = pl.grow_w == 0 ? 0 : fw;
                    o.frame_h = pl.grow_h == 0 ? 0 : fh;
                    const std::string where = std::to_string(w) + " x " + std::to_string(h) + ", " +
                                              std::to_string(connectivity) + ", " + pl.what + ": ";
                    const value doc = parsed(document(m.get(), o));
                    ASSERT_EQ(doc.get("format")->text, "pelmap-shapes") << where;
                    ASSERT_EQ(doc.get("frames")->items.size(), 1u) << where;
                    // A reference into doc, which has to outlive it.
                    const value& f = doc.get("frames")->items[0];
                    EXPECT_EQ(f.get("name")->text, "frame") << where;
                    EXPECT_EQ(f.get("width")->integer, fw) << where;
                    EXPECT_EQ(f.get("height")->integer, fh) << where;
                    EXPECT_EQ(f.get("pixels")->integer, g.count()) << where;
                    const bool centre = pl.origin == PELMAP_ORIGIN_CENTRE;
                    // The origin is in pixels of the frame and is not divided by pixels_per_unit.
                    // Halving can leave .5, hence the denominator 2.
                    EXPECT_EQ(f.get("origin")->items[0].text,
                              model::fixed_text(centre ? fw : 0, 2));
                    EXPECT_EQ(f.get("origin")->items[1].text,
                              model::fixed_text(centre ? fh : 0, 2));

                    const polygons_ptr outline(pelmap_outline(m.get(), connectivity));
                    // The outline is held against the model first, so that the document is not
                    // compared with a wrong reference.
                    ASSERT_EQ(model::check_outline(g, connectivity, outline.get()), "") << where;
                    // Each set is made from the one before it: the pieces are cut from the
                    // simplified rings, not from the outline.
                    const polygons_ptr simple(pelmap_simplify(outline.get(), o.epsilon, 0));
                    const polygons_ptr pieces(pelmap_convex_pieces(simple.get(), o.max_vertices));
                    expect_rings(f, "outline", outline.get(), o, fw, fh, false, where);
                    expect_rings(f, "polygons", simple.get(), o, fw, fh, false, where);
                    expect_rings(f, "pieces", pieces.get(), o, fw, fh, true, where);
                }
            }
        }
    }
}

TEST(ShapesJson, NumbersAreFixedDecimalsRoundedHalfAway)
{
    // The writer's numbers against the model's digits, the halves and the
    // carries into the integer part included.
    struct row {
        long long num, den;
        const char* text;
    };
    // Six decimals at most, trailing zeros dropped. 1 / 2000000 is exactly half of the last
    // decimal and rounds away from zero to 0.000001; -1 / 2000001 falls just short of half and
    // gives 0 without a minus sign; 1999999 / 2000000 is 0.9999995 and carries into 1. The last
    // row's integer part is 2^32 - 1.
    const row rows[] = {{0, 2, "0"},
                        {-1, 2000000, "-0.000001"},
                        {7, 2, "3.5"},
                        {-7, 2, "-3.5"},
                        {1, 3, "0.333333"},
                        {2, 3, "0.666667"},
                        {-2, 3, "-0.666667"},
                        {1, 2000000, "0.000001"},
                        {-1, 2000001, "0"},
                        {1999999, 2000000, "1"},
                        {5, 64, "0.078125"},
                        {1, 64, "0.015625"},
                        {8589934591LL, 2, "4294967295.5"}};
    // Model and writer are each held against the literal, so an error common to both would still
    // show.
    for (const row& r : rows) {
        EXPECT_EQ(model::fixed_text(r.num, r.den), r.text) << r.num << " / " << r.den;
        char buf[64];
        pelmap::detail::text_sink sink(buf, sizeof buf);
        sink.fixed(r.num, r.den);
        sink.finish();
        EXPECT_EQ(std::string(buf), r.text) << r.num << " / " << r.den;
    }
    // Every numerator near zero and the halves of many denominators.
    for (long long den : {2LL, 6LL, 14LL, 64LL, 2000000LL, 2000006LL}) {
        // Small denominators try every numerator from -3 to 3. Those near two million step by
        // 40001, which keeps them to 300 numerators each.
        for (long long num = -3 * den; num <= 3 * den; num += den / 2 > 50 ? den / 50 + 1 : 1) {
            char buf[64];
            pelmap::detail::text_sink sink(buf, sizeof buf);
            sink.fixed(num, den);
            sink.finish();
            EXPECT_EQ(std::string(buf), model::fixed_text(num, den)) << num << " / " << den;
        }
    }
}

TEST(ShapesJson, WritesAsSnprintfAtEveryCapacity)
{
    const support::mask_ptr m = support::make(support::picture({"##..#", "#.#.#", "###.."}));
    pelmap_shapes_options_t o = {};
    o.origin = PELMAP_ORIGIN_CENTRE;
    // Thirds give long decimals, so many of the capacities cut the text in the middle of a number.
    o.pixels_per_unit = 3;
    const std::string full = document(m.get(), o);
    for (std::size_t capacity = 0; capacity <= full.size() + 2; ++capacity) {
        // The buffer is longer than the largest capacity tried, full.size() + 2, so buf[capacity]
        // is in range on every pass and still holds '@' unless the writer overran.
        std::string buf(full.size() + 4, '@');
        const long long n =
            pelmap_shapes_json(m.get(), &o, capacity ? buf.data() : nullptr, capacity);
        // The result is the length of the whole document, however little of it was kept.
        ASSERT_EQ(n, static_cast<long long>(full.size())) << capacity;
        if (capacity == 0)
            continue;
        // One byte goes to the terminator: capacity 1 keeps no text, capacity 5 keeps four
        // characters, and from full.size() + 1 on everything fits.
        const std::size_t kept = std::min(capacity - 1, full.size());
        EXPECT_EQ(buf.substr(0, kept), full.substr(0, kept)) << capacity;
        EXPECT_EQ(buf[kept], '\0') << capacity;
        EXPECT_EQ(buf[capacity], '@') << capacity << ": written past the capacity";
    }
}

TEST(ShapesJson, OneSmallDocumentExactly)
{
    // The bytes themselves, so that a change of the format is seen here and
    // in docs/shapes-json.md together.
    const support::mask_ptr m = support::make(support::picture({"##.", "#.."}));
    pelmap_shapes_options_t o = {};
    o.name = "a\"b";
    o.origin = PELMAP_ORIGIN_CENTRE;
    o.pixels_per_unit = 2;
    // The frame is 3 x 2, so its centre is 1.5, 1 in pixels. Vertex (2, 1) becomes (4 - 3) / 4 =
    // 0.25 and (2 - 2) / 4 = 0. Epsilon is 0, so "polygons" repeats the outline; "pieces" cuts the
    // L along y = 1 into two rectangles.
    EXPECT_EQ(
        document(m.get(), o),
        "{\"format\":\"pelmap-shapes\",\"version\":1,\"generator\":\"pelmap " PELMAP_VERSION_STRING
        "\",\"frames\":[\n"
        "{\"name\":\"a\\\"b\",\"width\":3,\"height\":2,\"origin\":[1.5,1],"
        "\"pixels_per_unit\":2,\"pixels\":3,\n"
        "\"outline\":[\n{\"hole\":false,\"parent\":-1,\"points\":[-0.75,-0.5,0.25,-0.5,0.25,0,"
        "-0.25,0,-0.25,0.5,-0.75,0.5]}],\n"
        "\"polygons\":[\n{\"hole\":false,\"parent\":-1,\"points\":[-0.75,-0.5,0.25,-0.5,0.25,0,"
        "-0.25,0,-0.25,0.5,-0.75,0.5]}],\n"
        "\"pieces\":[\n{\"parent\":0,\"points\":[-0.75,-0.5,0.25,-0.5,0.25,0,-0.75,0]},\n"
        "{\"parent\":0,\"points\":[-0.75,0,-0.25,0,-0.25,0.5,-0.75,0.5]}]}\n]}\n");
    // With frame_only the text is the frame's object alone: no header before it and no newline
    // after its closing brace.
    o.frame_only = 1;
    const std::string frame = document(m.get(), o);
    EXPECT_EQ(frame.substr(0, 9), "{\"name\":\"");
    EXPECT_EQ(frame.back(), '}');
}

TEST(ShapesJson, NamesAreEscapedAndReadBack)
{
    const support::mask_ptr m = support::make(support::picture({"#"}));
    for (const char* name : {"", "plain", "quote \" and \\ back", "tab\tline\nend\x01\x1f",
                             "caf\xc3\xa9 \xe2\x9c\x93", "sheet/run_0.png"}) {
        pelmap_shapes_options_t o = {};
        o.name = name;
        // Reading the name back shows that the escapes undo to the same bytes, control characters
        // and multi-byte UTF-8 included; it does not fix which escape form is used.
        const value doc = parsed(document(m.get(), o));
        EXPECT_EQ(doc.get("frames")->items[0].get("name")->text, name);
    }
    // Here name is a NULL pointer, unlike the "" in the loop above, and must also read back as an
    // empty name.
    pelmap_shapes_options_t none = {};
    EXPECT_EQ(parsed(document(m.get(), none)).get("frames")->items[0].get("name")->text, "");
    // NULL options are the zeroed ones.
    EXPECT_EQ(pelmap_shapes_json(m.get(), nullptr, nullptr, 0),
              pelmap_shapes_json(m.get(), &none, nullptr, 0));
}

TEST(ShapesJson, EmptyMaskHasNoRings)
{
    // No pixel is set in this mask. The three keys must still be present, each with an empty list.
    const support::mask_ptr m(pelmap_create(40, 3));
    const value doc = parsed(document(m.get(), {}));
    const value& f = doc.get("frames")->items[0];
    for (const char* key : {"outline", "polygons", "pieces"})
        EXPECT_TRUE(f.get(key)->items.empty()) << key;
    // A mask without rows is valid input, and its document reports height 0.
    const support::mask_ptr flat(pelmap_create(5, 0));
    EXPECT_EQ(parsed(document(flat.get(), {})).get("frames")->items[0].get("height")->integer, 0);
}

TEST(ShapesJson, Refusals)
{
    const support::mask_ptr m = support::make(support::picture({"##", "#."}));
    char buf[8] = "xxxxxxx";
    // Builds a call with zeroed options and a single field changed, so that a refusal can come
    // only from that field. The change is copied into the call because the lambda passed in is a
    // temporary; the mask is held by reference and must outlive the table.
    auto with = [&](auto change) {
        return [&m, change] {
            pelmap_shapes_options_t o = {};
            change(o);
            return pelmap_shapes_json(m.get(), &o, nullptr, 0);
        };
    };
    // The writer returns the error code itself, so A is also the expected return value.
    const long long A = PELMAP_ERROR_ARGUMENT;
    // The mask is 2 x 2, which decides the frame rows: frame_w 1 is narrower than the mask, and
    // offset_x 0x7fffffff leaves no int for offset plus width.
    analysis::expect_refusals({
        {"NULL mask", [] { return pelmap_shapes_json(nullptr, nullptr, nullptr, 0); }, A, A},
        {"NULL out with room", [&] { return pelmap_shapes_json(m.get(), nullptr, nullptr, 5); }, A,
         A},
        {"connectivity 6", with([](auto& o) { o.connectivity = 6; }), A, A},
        {"max_vertices 2", with([](auto& o) { o.max_vertices = 2; }), A, A},
        {"epsilon -1", with([](auto& o) { o.epsilon = -1; }), A, A},
        {"epsilon NaN", with([](auto& o) { o.epsilon = std::numeric_limits<double>::quiet_NaN(); }),
         A, A},
        {"epsilon infinite",
         with([](auto& o) { o.epsilon = std::numeric_limits<double>::infinity(); }), A, A},
        {"origin 2", with([](auto& o) { o.origin = 2; }), A, A},
        {"pixels_per_unit -1", with([](auto& o) { o.pixels_per_unit = -1; }), A, A},
        {"offset_x -1", with([](auto& o) { o.offset_x = -1; }), A, A},
        {"offset_y -1", with([](auto& o) { o.offset_y = -1; }), A, A},
        {"frame narrower than the mask", with([](auto& o) { o.frame_w = 1; }), A, A},
        {"frame lower than offset and mask", with([](auto& o) {
             // A frame 4 high would hold the mask by itself; the offset makes it 3 + 2 = 5 rows.
             o.offset_y = 3;
             o.frame_h = 4;
         }),
         A, A},
        {"frame past INT_MAX", with([](auto& o) { o.offset_x = 0x7fffffff; }), A, A},
        {"nothing written on a refusal",
         [&] {
             // This row passes a real buffer with room in it, so text written before the refusal
             // would overwrite the x's.
             pelmap_shapes_options_t o = {};
             o.connectivity = 5;
             return pelmap_shapes_json(m.get(), &o, buf, sizeof buf);
         },
         A, A, [&] { return std::string(buf) == "xxxxxxx"; }},
    });
}

} // namespace
