// Box2D: the convex pieces as bodies and fixtures in the JSON layout Box2D's
// scene loaders read (the b2dJson layout: a "body" list, each body's
// "fixture" list, a polygon's vertices as lists of x and of y), and as C/C++
// arrays ready for b2PolygonShape::Set.  Box2D's y axis points up: y is
// negated and each piece's vertices reversed, so that they stay
// counter-clockwise, as Box2D keeps them.
#include "formats.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

namespace pelmap_cli {

namespace {

// Box2D's b2_maxPolygonVertices.
constexpr int box2d_max_vertices = 8;

// Vertex k of a piece, in Box2D's order (the ring reversed).
int reversed(const pelmap_polygons_t* p, int i, int k)
{
    // Maps the first position to the last vertex and back: for a ring at 4 up to 8, k = 4 gives 7
    // and k = 7 gives 4. The result indexes vertices, so callers double it to reach the x in xy
    // and add 1 for the y.
    return p->ring_start[i + 1] - 1 - (k - p->ring_start[i]);
}

// A vertex's numerators over u.den in Box2D's axes: x as it is, y negated.
long long x_of(const pelmap::detail::shapes_units& u, int x) { return 2LL * x + u.shift_x2; }
// Coordinates are doubled because the shift is held in halves, which keeps half-pixel origins
// exact in integers. The negation covers the shift too: y = 3 with shift_y2 = -5 gives -(6 - 5) =
// -1.
long long y_up_of(const pelmap::detail::shapes_units& u, int y) { return -(2LL * y + u.shift_y2); }

// Writes one body per frame and one fixture per convex piece. Bodies stay at position 0, 0, since
// the frame's origin and scale are already worked into the vertices through shapes_units.
void write_box2d(const document& doc, std::string& out)
{
    out += "{\"generator\":\"pelmap ";
    out += pelmap_version();
    out += "\",\n\"gravity\":{\"x\":0,\"y\":-10},\"allowSleep\":true,\"autoClearForces\":true,"
           "\"continuousPhysics\":true,\"subStepping\":false,\"warmStarting\":true,"
           "\"positionIterations\":3,\"velocityIterations\":8,\"stepsPerSecond\":60,\n\"body\":[";
    for (size_t b = 0; b < doc.frames.size(); ++b) {
        const frame_shapes& f = doc.frames[b];
        // Built anew for each frame, because the shift depends on that frame's own placement.
        const pelmap::detail::shapes_units u(shapes_frame_of(doc, f));
        out += b == 0 ? "\n{\"name\":" : ",\n{\"name\":";
        put_json_string(out, f.name);
        out += ",\"type\":2,\"position\":{\"x\":0,\"y\":0},\"angle\":0,\"awake\":true,"
               "\"fixture\":[";
        const pelmap_polygons_t* p = f.pieces.get();
        for (int i = 0; i < p->ring_count; ++i) {
            out += i == 0 ? "\n{\"name\":\"piece" : ",\n{\"name\":\"piece";
            out += std::to_string(i);
            out += "\",\"density\":1,\"friction\":0.2,\"restitution\":0,"
                   "\"polygon\":{\"vertices\":{\"x\":[";
            // The layout wants all x before all y, so the ring is walked twice. Both walks must
            // use the same reversed order, or the n-th x and the n-th y would belong to different
            // vertices.
            for (int k = p->ring_start[i]; k < p->ring_start[i + 1]; ++k) {
                if (k != p->ring_start[i])
                    out += ',';
                put_fixed(out, x_of(u, p->xy[2 * reversed(p, i, k)]), u.den);
            }
            out += "],\"y\":[";
            for (int k = p->ring_start[i]; k < p->ring_start[i + 1]; ++k) {
                if (k != p->ring_start[i])
                    out += ',';
                put_fixed(out, y_up_of(u, p->xy[2 * reversed(p, i, k) + 1]), u.den);
            }
            out += "]}}}";
        }
        out += "]}";
    }
    out += "]}\n";
}

// A float literal of C: the fixed decimal with a point and an f.
void put_float(std::string& out, long long num, long long den)
{
    // Remembers where this number starts, so that the search for a point does not find one in the
    // text already written. Without a point, 3 would become 3f, which C rejects; it is written as
    // 3.0f, while 0.5 becomes 0.5f.
    const size_t at = out.size();
    put_fixed(out, num, den);
    if (out.find('.', at) == std::string::npos)
        out += ".0";
    out += 'f';
}

// s as a C string literal, every byte outside printable ASCII escaped.
void put_c_string(std::string& out, const std::string& s)
{
    out += '"';
    // Read as unsigned char, so that bytes from 0x80 up stay positive in the comparisons and
    // shifts.
    for (unsigned char c : s) {
        // The question mark is escaped as well, since two of them in a row can start a trigraph in
        // C.
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
            out += static_cast<char>(c);
            continue;
        }
        // Always three octal digits, the most an octal escape can take, so a digit that follows in
        // the name is not drawn into it. Byte 0xC3 becomes \303 and a double quote becomes \042.
        const char octal[] = {'\\', static_cast<char>('0' + (c >> 6)),
                              static_cast<char>('0' + ((c >> 3) & 7)),
                              static_cast<char>('0' + (c & 7)), '\0'};
        out += octal;
    }
    out += '"';
}

// Writes a single header with declarations for every includer and definitions behind the
// _IMPLEMENTATION macro. Its three arrays chain together: a frame gives its first piece and piece
// count, a piece gives its first vertex, and the vertices lie in one flat list of floats. All
// three must be written in the same order of frames and rings.
void write_box2d_c(const document& doc, std::string& out)
{
    const std::string id = identifier(doc.name);
    std::string guard;
    for (char c : id)
        guard += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    guard += "_BOX2D"; // WALKER_BOX2D_H, WALKER_BOX2D_IMPLEMENTATION, ...
    // Counted ahead of the arrays because the opening comment and the _PIECE_COUNT macro need the
    // total.
    size_t pieces = 0;
    for (const frame_shapes& f : doc.frames)
        pieces += static_cast<size_t>(f.pieces->ring_count);
    out += "/* Box2D shapes written by pelmap ";
    out += pelmap_version();
    out += ": " + std::to_string(doc.frames.size()) + " frames, " + std::to_string(pieces) +
           " convex pieces of at most " + std::to_string(doc.options.max_vertices) +
           " vertices,\n   in units of " + std::to_string(doc.options.pixels_per_unit) +
           " pixels, y up, counter-clockwise.  Piece k is\n\n"
           "     b2PolygonShape shape;\n"
           "     shape.Set((const b2Vec2*)&" +
           id + "_vertices[2 * " + id + "_pieces[k]],\n               " + id + "_pieces[k + 1] - " +
           id + "_pieces[k]);\n\n   and frame i has the pieces " + id +
           "_frames[i].first_piece onward.  Define\n   " + guard +
           "_IMPLEMENTATION in one source file before including it. */\n#ifndef " + guard +
           "_H\n#define " + guard +
           "_H\n\n#ifdef __cplusplus\nextern \"C\" {\n#endif\n\ntypedef struct " + id +
           "_frame {\n    const char* name;\n    int first_piece;\n    int piece_count;\n} " + id +
           "_frame;\n\n#define " + guard + "_FRAME_COUNT " + std::to_string(doc.frames.size()) +
           "\n#define " + guard + "_PIECE_COUNT " + std::to_string(pieces) + "\n\nextern const " +
           id + "_frame " + id + "_frames[];\n/* Piece k has the vertices " + id +
           "_pieces[k] .. " + id + "_pieces[k + 1] - 1. */\nextern const int " + id +
           "_pieces[];\n/* x0, y0, x1, y1, ... */\n" + "extern const float " + id +
           "_vertices[];\n\n#ifdef " + guard + "_IMPLEMENTATION\n\nconst " + id + "_frame " + id +
           "_frames[] = {";
    // Running number of pieces before the current frame: frames with 2, 0 and 3 pieces start at 0,
    // 2 and 2.
    size_t first = 0;
    for (size_t i = 0; i < doc.frames.size(); ++i) {
        const frame_shapes& f = doc.frames[i];
        out += i == 0 ? "\n    {" : ",\n    {";
        put_c_string(out, f.name);
        out += ", " + std::to_string(first) + ", " + std::to_string(f.pieces->ring_count) + '}';
        first += static_cast<size_t>(f.pieces->ring_count);
    }
    // The filler entry only keeps the initialiser valid; _FRAME_COUNT is still 0.
    if (doc.frames.empty())
        out += "{0, 0, 0}"; // C has no empty arrays
    out += "};\n\nconst int " + id + "_pieces[] = {0";
    // Each ring adds its end, so the array has one entry more than there are pieces and pieces[k +
    // 1] exists for the last one. Rings of 4 and 3 vertices give 0, 4, 7. Only ring lengths are
    // used, because ring_start begins again in each frame while the vertex list runs on.
    size_t at = 0;
    for (const frame_shapes& f : doc.frames)
        for (int i = 0; i < f.pieces->ring_count; ++i) {
            at += static_cast<size_t>(f.pieces->ring_start[i + 1] - f.pieces->ring_start[i]);
            out += i % 16 == 15 ? ",\n    " : ", ";
            out += std::to_string(at);
        }
    out += "};\n\nconst float " + id + "_vertices[] = {";
    // Kept across frames, since a frame may have no pieces and the loop index alone cannot tell
    // whether a comma is due.
    bool any = false;
    for (const frame_shapes& f : doc.frames) {
        const pelmap::detail::shapes_units u(shapes_frame_of(doc, f));
        const pelmap_polygons_t* p = f.pieces.get();
        for (int i = 0; i < p->ring_count; ++i) {
            out += any ? ",\n    " : "\n    ";
            any = true;
            for (int k = p->ring_start[i]; k < p->ring_start[i + 1]; ++k) {
                const int v = reversed(p, i, k);
                if (k != p->ring_start[i])
                    out += ", ";
                put_float(out, x_of(u, p->xy[2 * v]), u.den);
                out += ", ";
                put_float(out, y_up_of(u, p->xy[2 * v + 1]), u.den);
            }
        }
    }
    // With no vertices at all, one unused value fills the array; no piece refers to it.
    if (!any)
        out += "0.0f";
    out += "};\n\n#endif\n\n#ifdef __cplusplus\n}\n#endif\n\n#endif\n";
}

// Box2D treats what is closer than b2_linearSlop (0.005 m) as one point:
// the pieces narrower than that at the document's scale.
std::string box2d_advice(const document& doc)
{
    // The slop in mask pixels, to match the vertices: at 100 pixels per unit it is 0.5.
    const double slop_px = 0.005 * doc.options.pixels_per_unit;
    size_t thin = 0, pieces = 0;
    for (const frame_shapes& f : doc.frames) {
        const pelmap_polygons_t* p = f.pieces.get();
        for (int i = 0; i < p->ring_count; ++i, ++pieces) {
            const int from = p->ring_start[i], n = p->ring_start[i + 1] - from;
            const int* v = p->xy + 2 * from;
            // A convex piece's width is the least, over its edges, of the distance from the edge's
            // line to the farthest vertex. The starting value is only a bound that any real width
            // undercuts.
            double width = 1e300;
            for (int k = 0; k < n; ++k) {
                const int j = (k + 1) % n;
                const double ex = v[2 * j] - v[2 * k], ey = v[2 * j + 1] - v[2 * k + 1];
                double far = 0;
                // The cross product is the distance times the edge's length, so the division can
                // wait until the maximum is known. For a 10 by 2 rectangle it is 20 on every edge:
                // the long edges give 2, the short ones 10, and the width is 2.
                for (int m = 0; m < n; ++m)
                    far = std::max(far, std::fabs(ex * (v[2 * m + 1] - v[2 * k + 1]) -
                                                  ey * (v[2 * m] - v[2 * k])));
                width = std::min(width, far / std::sqrt(ex * ex + ey * ey));
            }
            thin += width < slop_px;
        }
    }
    if (thin == 0)
        return "";
    return std::to_string(thin) + " of " + std::to_string(pieces) +
           " pieces are narrower than Box2D's b2_linearSlop (5 mm) at --scale " +
           std::to_string(doc.options.pixels_per_unit) +
           ", which Box2D may collapse: a smaller --scale, a larger --epsilon or --min-area "
           "widens them";
}

} // namespace

// A const object at namespace scope is local to its source file by default; extern lets other
// files link to it.
extern const format box2d_format = {"box2d",     ".box2d.json", "Box2D bodies, metres, y up",
                                    write_box2d, nullptr,       box2d_max_vertices,
                                    box2d_advice};
extern const format box2d_c_format = {"box2d-c",     ".h",    "Box2D pieces as C/C++ arrays",
                                      write_box2d_c, nullptr, box2d_max_vertices,
                                      box2d_advice};

} // namespace pelmap_cli
