// Writes an SVG of a sprite's pixels, its exact outline, the polygons
// simplified at 1.5 pixels and their convex pieces of at most 8 vertices,
// side by side, the sprite's pixels under each; and, given a second file,
// its convex pieces at epsilon 0, 1 and 2 drawn larger, pieces narrower
// than a pixel outlined in red.  Usage: outline_svg [file.svg [pieces.svg]]
// (standard output without); docs/outline.svg and docs/pieces.svg are
// written with it by hand.
#include "pelmap.h"

#include <cmath>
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

// The sprite's pixels, shifted right by dx pixels, a rectangle per run.
void pixels(FILE* f, const pelmap_t* m, int dx, const char* fill)
{
    for (int y = 0; y < m->h; ++y)
        for (int x = 0; x < m->w;) {
            int e = x;
            while (e < m->w && pelmap_getbit(m, e, y))
                ++e;
            if (e > x)
                std::fprintf(f, "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"1\" fill=\"%s\"/>\n",
                             x + dx, y, e - x, fill);
            x = e + (e == x);
        }
}

// One polygon set as paths, shifted right by dx pixels, filled thinly so
// that the pixels show through.
void paths(FILE* f, const pelmap_polygons_t* p, int dx, const char* fill, const char* stroke)
{
    for (int i = 0; i < p->ring_count; ++i) {
        const bool hole = p->ring_kind[i] == PELMAP_RING_HOLE;
        std::fprintf(f,
                     "<path fill=\"%s\" fill-opacity=\"%s\" stroke=\"%s\" "
                     "stroke-width=\"0.3\" d=\"",
                     hole ? "white" : fill, hole ? "0.6" : "0.45", stroke);
        for (int k = p->ring_start[i]; k < p->ring_start[i + 1]; ++k)
            std::fprintf(f, "%c%d %d ", k == p->ring_start[i] ? 'M' : 'L', p->xy[2 * k] + dx,
                         p->xy[2 * k + 1]);
        std::fprintf(f, "Z\"/>\n");
    }
}

// The least extent of convex piece i over all directions.
double width_of(const pelmap_polygons_t* p, int i)
{
    const int s = p->ring_start[i], n = p->ring_start[i + 1] - s;
    const int* xy = p->xy + 2 * s;
    double best = 1e300;
    for (int a = 0; a < n; ++a) {
        const int b = (a + 1) % n;
        const double ex = xy[2 * b] - xy[2 * a], ey = xy[2 * b + 1] - xy[2 * a + 1];
        double far = 0;
        for (int c = 0; c < n; ++c) {
            const double d = ex * (xy[2 * c + 1] - xy[2 * a + 1]) - ey * (xy[2 * c] - xy[2 * a]);
            far = d > far ? d : far;
        }
        const double w = far / std::sqrt(ex * ex + ey * ey);
        best = w < best ? w : best;
    }
    return best;
}

// Convex pieces, every one in its own shade, shifted right by dx pixels;
// those narrower than a pixel outlined in red.  Returns how many those are.
int pieces_of(FILE* f, const pelmap_polygons_t* p, int dx)
{
    int thin = 0;
    for (int i = 0; i < p->ring_count; ++i) {
        const bool narrow = width_of(p, i) < 1;
        thin += narrow;
        std::fprintf(f,
                     "<path fill=\"hsl(%d,70%%,65%%)\" fill-opacity=\"0.55\" stroke=\"%s\" "
                     "stroke-width=\"%s\" d=\"",
                     (i * 47) % 360, narrow ? "#e00" : "#333", narrow ? "0.4" : "0.2");
        for (int k = p->ring_start[i]; k < p->ring_start[i + 1]; ++k)
            std::fprintf(f, "%c%d %d ", k == p->ring_start[i] ? 'M' : 'L', p->xy[2 * k] + dx,
                         p->xy[2 * k + 1]);
        std::fprintf(f, "Z\"/>\n");
    }
    return thin;
}

void svg_open(FILE* f, int w, int h, int scale)
{
    std::fprintf(f,
                 "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"-2 -2 %d %d\" "
                 "width=\"%d\" height=\"%d\">\n<rect x=\"-2\" y=\"-2\" width=\"%d\" "
                 "height=\"%d\" fill=\"white\"/>\n",
                 w + 4, h + 4, scale * (w + 4), scale * (h + 4), w + 4, h + 4);
}

// The pieces picture: the sprite at epsilon 0, 1 and 2.
bool write_pieces(const char* path, const pelmap_t* m, const pelmap_polygons_t* exact)
{
    FILE* f = std::fopen(path, "w");
    if (!f)
        return false;
    const int w = m->w, gap = 6;
    svg_open(f, 3 * w + 2 * gap, w, 5);
    bool ok = true;
    for (int e = 0; e <= 2; ++e) {
        const int dx = e * (w + gap);
        pelmap_polygons_t* s = pelmap_simplify(exact, e, 0);
        pelmap_polygons_t* c = s ? pelmap_convex_pieces(s, 8) : nullptr;
        ok = ok && c;
        if (c) {
            pixels(f, m, dx, "#888");
            const int thin = pieces_of(f, c, dx);
            std::fprintf(stderr, "pieces at epsilon %d: %d, %d narrower than a pixel\n", e,
                         c->ring_count, thin);
        }
        pelmap_polygons_free(c);
        pelmap_polygons_free(s);
    }
    std::fprintf(f, "</svg>\n");
    std::fclose(f);
    return ok;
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
    svg_open(f, total, w, 3);
    pixels(f, m, 0, "#555");
    for (int panel = 1; panel < 4; ++panel)
        pixels(f, m, panel * (w + gap), "#bbb");
    paths(f, exact, w + gap, "#9cf", "#036");
    paths(f, simple, 2 * (w + gap), "#fc9", "#630");
    pieces_of(f, pieces, 3 * (w + gap));
    std::fprintf(f, "</svg>\n");
    std::fprintf(stderr, "outline: %d rings, %d vertices; simplified: %d vertices; %d pieces\n",
                 exact->ring_count, exact->vertex_count, simple->vertex_count, pieces->ring_count);
    if (f != stdout)
        std::fclose(f);
    const bool ok = argc < 3 || write_pieces(argv[2], m, exact);
    pelmap_polygons_free(pieces);
    pelmap_polygons_free(simple);
    pelmap_polygons_free(exact);
    pelmap_free(m);
    return ok ? 0 : 1;
}
