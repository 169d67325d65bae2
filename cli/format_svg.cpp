// A preview of a frame as SVG: its pixels, its convex pieces (each its own
// colour), its simplified polygons' rings, in the frame's pixel units.
#include "formats.h"

namespace pelmap_cli {

namespace {

// The parameter is long long so that int coordinates and the zoomed sizes both go through without
// narrowing.
void number(std::string& out, long long v) { out += std::to_string(v); }

// Appends one closed subpath. Ring i owns the vertices from ring_start[i] up to but not including
// ring_start[i + 1], and xy holds x and y in turn, so vertex k is at 2k and 2k + 1. dx and dy move
// mask coordinates to their place in the frame.
void ring_path(std::string& out, const pelmap_polygons_t* p, int i, int dx, int dy)
{
    for (int k = p->ring_start[i]; k < p->ring_start[i + 1]; ++k) {
        out += k == p->ring_start[i] ? 'M' : 'L';
        number(out, p->xy[2 * k] + dx);
        out += ' ';
        number(out, p->xy[2 * k + 1] + dy);
    }
    out += 'Z';
}

void write_svg(const document&, const frame_shapes& f, std::string& out)
{
    // Ten screen pixels a frame pixel, and room for the lines at the edges.
    const long long zoom = 10;
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"-1 -1 ";
    // The view starts at -1 and is two units larger than the frame, which leaves one unit of
    // margin on each side: a frame 16 wide gets a view of 18 and a width of 180.
    number(out, f.frame_w + 2);
    out += ' ';
    number(out, f.frame_h + 2);
    out += "\" width=\"";
    number(out, (f.frame_w + 2) * zoom);
    out += "\" height=\"";
    number(out, (f.frame_h + 2) * zoom);
    out += "\">\n<title>";
    // A raw '<' or '&' in the name would be read as markup and break the document.
    for (char c : f.name)
        out += c == '<' ? std::string("&lt;") : c == '&' ? std::string("&amp;") : std::string(1, c);
    out += "</title>\n<rect x=\"0\" y=\"0\" width=\"";
    number(out, f.frame_w);
    out += "\" height=\"";
    number(out, f.frame_h);
    out += "\" fill=\"#f4f4f4\" stroke=\"#bbb\" stroke-width=\"0.05\"/>\n";
    // The pixels, a path of one rectangle per run of set pixels in a row.
    out += "<path class=\"pixels\" fill=\"#9aa0a6\" d=\"";
    const pelmap_t* m = f.mask.get();
    for (int y = 0; y < m->h; ++y)
        for (int x = 0; x < m->w;) {
            if (!pelmap_getbit(m, x, y)) {
                ++x;
                continue;
            }
            const int from = x;
            while (x < m->w && pelmap_getbit(m, x, y))
                ++x;
            // With offsets 10 and 20, set pixels 3 to 5 of row 2 give "M13 22h3v1h-3z".
            out += 'M';
            number(out, from + f.offset_x);
            out += ' ';
            number(out, y + f.offset_y);
            out += 'h';
            number(out, x - from);
            out += "v1h-";
            number(out, x - from);
            out += 'z';
        }
    out += "\"/>\n<g class=\"pieces\" stroke=\"#333\" stroke-width=\"0.08\" "
           "stroke-linejoin=\"round\" fill-opacity=\"0.55\">\n";
    static const char* const colours[] = {"#e6194b", "#3cb44b", "#ffe119", "#4363d8",
                                          "#f58231", "#911eb4", "#46f0f0", "#f032e6"};
    const pelmap_polygons_t* pieces = f.pieces.get();
    for (int i = 0; i < pieces->ring_count; ++i) {
        out += "<path fill=\"";
        // Colours repeat from the ninth piece on; the 8 has to match the length of the array.
        out += colours[i % 8];
        out += "\" d=\"";
        ring_path(out, pieces, i, f.offset_x, f.offset_y);
        out += "\"/>\n";
    }
    out += "</g>\n<path class=\"polygons\" fill=\"none\" stroke=\"#000\" stroke-width=\"0.2\" "
           "stroke-linejoin=\"round\" d=\"";
    // All rings go into one unfilled path, so outer rings and holes are both drawn as plain
    // outlines.
    const pelmap_polygons_t* polygons = f.polygons.get();
    for (int i = 0; i < polygons->ring_count; ++i)
        ring_path(out, polygons, i, f.offset_x, f.offset_y);
    out += "\"/>\n</svg>\n";
}

} // namespace

extern const format svg_format = {"svg", ".svg", "preview of pixels and pieces", nullptr,
                                  write_svg};

} // namespace pelmap_cli
