/*
 * Produces frame rectangles either by arithmetic from a grid or by reading an atlas's JSON, and
 * checks rectangles against a sheet's size. Both sources fill the same frame_rect, so later code
 * need not know where a frame came from. read_atlas never sees the sheet's size and tests only
 * that the numbers are well formed; check_frames has to run on its result before the rectangles
 * are used to address pixels.
 */
#include "slicing.h"

#include "json.h"

#include <climits>

namespace pelmap_cli {

bool slice_grid(int w, int h, const grid& g, const std::string& stem, std::vector<frame_rect>& out,
                std::string& error)
{
    if (g.frame_w < 1 || g.frame_h < 1 || g.margin < 0 || g.spacing < 0) {
        error = "the grid needs a frame size of at least 1 x 1 and no negative margin or spacing";
        return false;
    }
    // n frames take n * frame_w + (n - 1) * spacing, so adding one spacing to the usable width
    // lets a plain division count them. With w = 100, margin 2, spacing 1 and frames 16 wide, (100
    // - 4 + 1) / 17 = 5. A remainder at the right or bottom edge is left uncut.
    const long long across =
        (static_cast<long long>(w) - 2LL * g.margin + g.spacing) / (1LL * g.frame_w + g.spacing);
    const long long down =
        (static_cast<long long>(h) - 2LL * g.margin + g.spacing) / (1LL * g.frame_h + g.spacing);
    if (across < 1 || down < 1 || static_cast<long long>(w) - 2LL * g.margin < g.frame_w ||
        static_cast<long long>(h) - 2LL * g.margin < g.frame_h) {
        error = "no " + std::to_string(g.frame_w) + " x " + std::to_string(g.frame_h) +
                " frame fits a " + std::to_string(w) + " x " + std::to_string(h) +
                " sheet with margin " + std::to_string(g.margin);
        return false;
    }
    // The names take their number from out's size, so it must start empty for the first to be
    // stem_0.
    out.clear();
    for (long long r = 0; r < down; ++r)
        for (long long c = 0; c < across; ++c) {
            frame_rect f;
            f.name = stem + "_" + std::to_string(out.size());
            f.x = static_cast<int>(g.margin + c * (g.frame_w + g.spacing));
            f.y = static_cast<int>(g.margin + r * (g.frame_h + g.spacing));
            // A grid frame is untrimmed: its source size is the cell's and its offset keeps the
            // default 0.
            f.w = f.source_w = g.frame_w;
            f.h = f.source_h = g.frame_h;
            out.push_back(f);
        }
    return true;
}

namespace {

// The int member key of object o into v; false with error naming where.
bool int_member(const json::value* o, const char* key, int& v, const std::string& where,
                std::string& error)
{
    // A null object is reported like a missing member. Fractions and values beyond int are refused
    // before the cast, and v is left alone on failure.
    const json::value* m = o != nullptr ? o->get(key) : nullptr;
    if (m == nullptr || m->kind != json::value::number || !m->integral || m->integer < INT_MIN ||
        m->integer > INT_MAX) {
        error = where + ": \"" + key + "\" is missing or not an integer";
        return false;
    }
    v = static_cast<int>(m->integer);
    return true;
}

// Fills f from one atlas entry, stopping at the first fault with the frame's name in error. The
// rectangle is required; trimming data is optional unless the entry says it is trimmed.
bool atlas_frame(const std::string& name, const json::value& v, frame_rect& f, std::string& error)
{
    const std::string where = "frame \"" + name + "\"";
    if (v.kind != json::value::object) {
        error = where + " is not an object";
        return false;
    }
    f.name = name;
    const json::value* rect = v.get("frame");
    if (rect == nullptr || rect->kind != json::value::object) {
        error = where + " has no \"frame\" rectangle";
        return false;
    }
    if (!int_member(rect, "x", f.x, where, error) || !int_member(rect, "y", f.y, where, error) ||
        !int_member(rect, "w", f.w, where, error) || !int_member(rect, "h", f.h, where, error))
        return false;
    // Only a boolean true counts as rotated; an absent member or one of another type is taken as
    // unrotated.
    if (const json::value* r = v.get("rotated");
        r != nullptr && r->kind == json::value::boolean && r->flag) {
        error = where + " is rotated in the sheet, which the tool does not read (pack without "
                        "rotation)";
        return false;
    }
    if (f.w < 1 || f.h < 1) {
        error = where + " is empty (" + std::to_string(f.w) + " x " + std::to_string(f.h) + ")";
        return false;
    }
    // Defaults for an entry without sourceSize: the frame is its own source. They must come before
    // the reads below, which overwrite them.
    f.source_w = f.w;
    f.source_h = f.h;
    const json::value* trimmed = v.get("trimmed");
    const json::value* sss = v.get("spriteSourceSize");
    const json::value* source = v.get("sourceSize");
    // Without both members the trimmed pixels could not be placed in their original frame, so
    // guessing an offset of 0 is refused.
    if (trimmed != nullptr && trimmed->kind == json::value::boolean && trimmed->flag &&
        (sss == nullptr || source == nullptr)) {
        error = where + " is trimmed but has no spriteSourceSize and sourceSize";
        return false;
    }
    // Read whenever present, whatever trimmed says. Only x and y are used; the pixel size has
    // already come from the rectangle.
    if (sss != nullptr && (!int_member(sss, "x", f.offset_x, where + " spriteSourceSize", error) ||
                           !int_member(sss, "y", f.offset_y, where + " spriteSourceSize", error)))
        return false;
    if (source != nullptr && (!int_member(source, "w", f.source_w, where + " sourceSize", error) ||
                              !int_member(source, "h", f.source_h, where + " sourceSize", error)))
        return false;
    return true;
}

} // namespace

bool read_atlas(const std::string& text, std::vector<frame_rect>& out, std::string& image,
                std::string& error)
{
    json::value doc;
    if (!json::parse(text, doc, error)) {
        // The parser's own message is kept as the tail of the new one.
        error = "not valid JSON: " + error;
        return false;
    }
    const json::value* frames = doc.get("frames");
    if (doc.kind != json::value::object || frames == nullptr ||
        (frames->kind != json::value::object && frames->kind != json::value::array)) {
        error = "not an atlas: no \"frames\" object or array";
        return false;
    }
    // A failure further down returns with the frames read so far still in out, so callers should
    // use out only on success.
    out.clear();
    // In the object form the member's key is the frame's name; in the array form the name comes
    // from the entry's "filename".
    if (frames->kind == json::value::object) {
        for (const auto& [name, v] : frames->members) {
            frame_rect f;
            if (!atlas_frame(name, v, f, error))
                return false;
            out.push_back(f);
        }
    } else {
        for (const auto& v : frames->items) {
            const json::value* name = v.get("filename");
            if (name == nullptr || name->kind != json::value::string) {
                // Each earlier entry added one frame, so the size of out is this entry's index,
                // counted from 0.
                error = "frame " + std::to_string(out.size()) + " has no \"filename\"";
                return false;
            }
            frame_rect f;
            if (!atlas_frame(name->text, v, f, error))
                return false;
            out.push_back(f);
        }
    }
    // Cleared first so that a caller's old value can't pass for the atlas's. A missing image name
    // is no error.
    image.clear();
    if (const json::value* meta = doc.get("meta"); meta != nullptr) {
        if (const json::value* i = meta->get("image");
            i != nullptr && i->kind == json::value::string)
            image = i->text;
    }
    return true;
}

bool check_frames(int w, int h, const std::vector<frame_rect>& frames, std::string& error)
{
    for (const frame_rect& f : frames) {
        const std::string where = "frame \"" + f.name + "\" ";
        // The sums are made in long long because an atlas may hold any int: x = 2147483647 with w
        // = 1 would overflow int and could slip past the test. A frame ending exactly at the edge
        // passes, such as x = 48, w = 16 on a sheet 64 wide.
        if (f.x < 0 || f.y < 0 || f.w < 1 || f.h < 1 || 1LL * f.x + f.w > w ||
            1LL * f.y + f.h > h) {
            error = where + "(" + std::to_string(f.x) + ", " + std::to_string(f.y) + ", " +
                    std::to_string(f.w) + " x " + std::to_string(f.h) + ") lies outside the " +
                    std::to_string(w) + " x " + std::to_string(h) + " sheet";
            return false;
        }
        // The trimmed rectangle has to fit its source frame at its offset. With w = 20 and
        // source_w = 32, offset_x may be 0 to 12.
        if (f.offset_x < 0 || f.offset_y < 0 || 1LL * f.offset_x + f.w > f.source_w ||
            1LL * f.offset_y + f.h > f.source_h) {
            error = where + "has its trimmed pixels outside its " + std::to_string(f.source_w) +
                    " x " + std::to_string(f.source_h) + " source size";
            return false;
        }
    }
    return true;
}

} // namespace pelmap_cli
