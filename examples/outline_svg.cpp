// Writes an SVG of a sprite's pixels, its exact outline, the polygons
// simplified at 1.5 pixels and their convex pieces of at most 8 vertices,
// side by side.  Usage: outline_svg [file.svg] (standard output without).
#include "pelmap.h"

#include <cstdio>

namespace {

bool ellipse(double x, double y, double cx, double cy, double rx, double ry)
{
    const double dx = (x - cx) / rx, dy = (y - cy) / ry;
    return dx * dx + dy * dy <= 1.0;
}

// A little creature: body, head, arms and legs, an eye and a belly hole, a
// one-pixel antenna and stray pixels, the things outline tools trip on.
pelmap_t* sprite(int w)
{
    pelmap_t* m = pelmap_create(w, w);
    if (!m)
        return nullptr;
    for (int y = 0; y < w; ++y)
        for (int x = 0; x < w; ++x) {
            const double u = (x + 0.5) / w, v = (y + 0.5) / w;
            bool in =
                ellipse(u, v, 0.5, 0.55, 0.26, 0.22) || ellipse(u, v, 0.5, 0.25, 0.15, 0.14) ||
                ellipse(u, v, 0.22, 0.5, 0.06, 0.2) || ellipse(u, v, 0.78, 0.5, 0.06, 0.2) ||
                ellipse(u, v, 0.38, 0.82, 0.07, 0.14) || ellipse(u, v, 0.62, 0.82, 0.07, 0.14);
            in = in && !ellipse(u, v, 0.45, 0.22, 0.035, 0.035) &&
                 !ellipse(u, v, 0.5, 0.58, 0.08, 0.05);
            // A one-pixel antenna on the head, and stray pixels by the feet.
            if (x >= w / 2 && x < w / 2 + w / 6 && y == w / 10 - (x - w / 2) / 2 + w / 20)
                in = true;
            if ((x == w / 4 && y == w - 3) || (x == 3 * w / 4 && y == w - 4))
                in = true;
            if (in)
                pelmap_setbit(m, x, y);
        }
    return m;
}

// One polygon set as paths, shifted right by dx pixels.
void paths(FILE* f, const pelmap_polygons_t* p, int dx, const char* fill, const char* stroke)
{
    for (int i = 0; i < p->ring_count; ++i) {
        std::fprintf(f, "<path fill=\"%s\" stroke=\"%s\" stroke-width=\"0.3\" d=\"",
                     p->ring_kind[i] == PELMAP_RING_HOLE ? "white" : fill, stroke);
        for (int k = p->ring_start[i]; k < p->ring_start[i + 1]; ++k)
            std::fprintf(f, "%c%d %d ", k == p->ring_start[i] ? 'M' : 'L', p->xy[2 * k] + dx,
                         p->xy[2 * k + 1]);
        std::fprintf(f, "Z\"/>\n");
    }
}

} // namespace

int main(int argc, char** argv)
{
    const int w = 96, gap = 8;
    pelmap_t* m = sprite(w);
    pelmap_polygons_t* exact = m ? pelmap_outline(m, 8) : nullptr;
    pelmap_polygons_t* simple = exact ? pelmap_simplify(exact, 1.5, 0) : nullptr;
    pelmap_polygons_t* pieces = simple ? pelmap_convex_pieces(simple, 8) : nullptr;
    FILE* f = argc > 1 ? std::fopen(argv[1], "w") : stdout;
    if (!pieces || !f) {
        std::fprintf(stderr, "outline_svg: %s\n", f ? "could not cut the sprite" : "cannot write");
        return 1;
    }
    const int total = 4 * w + 3 * gap;
    std::fprintf(f,
                 "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"-2 -2 %d %d\" "
                 "width=\"%d\" height=\"%d\">\n<rect x=\"-2\" y=\"-2\" width=\"%d\" "
                 "height=\"%d\" fill=\"white\"/>\n",
                 total + 4, w + 4, 3 * (total + 4), 3 * (w + 4), total + 4, w + 4);
    // The pixels.
    for (int y = 0; y < w; ++y)
        for (int x = 0; x < w; ++x)
            if (pelmap_getbit(m, x, y))
                std::fprintf(
                    f, "<rect x=\"%d\" y=\"%d\" width=\"1\" height=\"1\" fill=\"#555\"/>\n", x, y);
    paths(f, exact, w + gap, "#9cf", "#036");
    paths(f, simple, 2 * (w + gap), "#fc9", "#630");
    // Every piece in its own shade.
    for (int i = 0; i < pieces->ring_count; ++i) {
        std::fprintf(f,
                     "<path fill=\"hsl(%d,70%%,70%%)\" stroke=\"#333\" stroke-width=\"0.2\" d=\"",
                     (i * 47) % 360);
        for (int k = pieces->ring_start[i]; k < pieces->ring_start[i + 1]; ++k)
            std::fprintf(f, "%c%d %d ", k == pieces->ring_start[i] ? 'M' : 'L',
                         pieces->xy[2 * k] + 3 * (w + gap), pieces->xy[2 * k + 1]);
        std::fprintf(f, "Z\"/>\n");
    }
    std::fprintf(f, "</svg>\n");
    std::fprintf(stderr, "outline: %d rings, %d vertices; simplified: %d vertices; %d pieces\n",
                 exact->ring_count, exact->vertex_count, simple->vertex_count, pieces->ring_count);
    if (f != stdout)
        std::fclose(f);
    pelmap_polygons_free(pieces);
    pelmap_polygons_free(simple);
    pelmap_polygons_free(exact);
    pelmap_free(m);
    return 0;
}
