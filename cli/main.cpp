// pelmap: collision shapes from sprite sheets.
//
//   pelmap shapes [options] INPUT... -o OUT
//   pelmap info [options] INPUT...
//
// Exit status: 0 when every frame was read and every output written, 1 when
// an input, a frame or an output failed (nothing is written then), 2 for a
// command line it does not understand.
#include "document.h"
#include "formats.h"
#include "image.h"
#include "output.h"
#include "pool.h"
#include "shapes.h"
#include "slicing.h"

#include "pelmap.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;
using namespace pelmap_cli;

namespace {

constexpr int exit_failed = 1;
constexpr int exit_usage = 2;

const char* const main_help = R"(usage: pelmap COMMAND [options] INPUT...

Collision shapes from sprite art: exact outlines, simplified polygons and
convex pieces for each frame of PNG or PBM images, sprite sheets and atlases.

commands:
  shapes   write the frames' shapes:  pelmap shapes [options] INPUT... -o OUT
  info     say what the inputs hold:  pelmap info [options] INPUT...

  pelmap COMMAND --help    the command's options
  pelmap --version         the library's version
)";

const char* const input_help = R"(inputs:
  INPUT is a PNG or PBM image, a folder (its .png and .pbm files, in name
  order) or an atlas (.json, frames in the JSON-hash or JSON-array layout
  texture packers write; meta.image names its sheet, beside the atlas).  An
  image is one frame unless --grid cuts it.
  --grid WxH          cut each image into frames of W x H pixels, row by row
  --margin N          pixels around the grid (0)
  --spacing N         pixels between neighbouring frames (0)
  --threshold N       a pixel is solid when its channel is above N (127)
  --channel C         a, r, g or b: the channel of PNG pixels read (a)
  -j, --jobs N        threads (every core)
)";

// A printf format, so a literal percent sign added here must be doubled. main fills the first %s
// with input_help and the second with format_list's rows. Those rows end in a newline, which is
// why the -q line follows its %s directly.
const char* const shapes_help = R"(usage: pelmap shapes [options] INPUT... -o OUT

Writes every frame's outline, simplified polygons and convex pieces.
%s
shapes:
  --epsilon E         simplify within E pixels (1.5; 0 keeps the outline)
  --min-area N        drop rings enclosing fewer than N pixels (0)
  --connectivity 4|8  pixels joined by edges only, or corners too (8)
  --max-vertices N    at most N vertices a convex piece, N >= 3 (8)
  --origin O          top-left or centre of the frame is (0, 0) (top-left)
  --scale N           N pixels a unit (a metre): vertices divided by N (1)

output:
  -o, --output OUT    where to write: OUT.EXT for each format that writes
                      one file, OUT/FRAME.EXT for those writing one per frame
                      (OUT itself when it ends in the format's extension and
                      that format is the only one, or for one frame)
  -f, --format LIST   formats, comma-separated (by default OUT's extension):
%s  -q, --quiet         no progress bar (shown only on a terminal)

Every output is written to a temporary file and renamed into place when all
were written: on a failure nothing is left half-written.  Exit status 0 when
every frame was written, 1 when an input, frame or output failed, 2 for a
command line the tool does not understand.
)";

// Also a printf format; its one %s takes input_help.
const char* const info_help = R"(usage: pelmap info [options] INPUT...

Prints each input's size and frames, and each frame's rectangle and count of
solid pixels.
%s)";

// What parse read from the arguments. chosen points at the format entries find_format returns and
// does not own them. For info, output and chosen stay empty, since parse returns before settling
// them.
struct command_line {
    std::vector<std::string> inputs;
    std::string output;
    std::vector<const format*> chosen;
    grid cut;
    settings shape;
    // 0 means -j was not given, and the commands then use default_threads(). The option itself
    // takes 1 at the least, so 0 cannot be asked for.
    int jobs = 0;
    bool quiet = false;
    bool help = false;
};

// Why the command line was refused.
struct usage_error {
    // main prints this after "pelmap COMMAND: " and before the hint to see --help, so it is a
    // phrase without a closing full stop.
    std::string what;
};

// Succeeds when the whole of s is one decimal integer from least to most. from_chars stops at the
// first character that does not fit, so comparing r.ptr with end refuses "12px"; it also takes no
// leading space or '+', and reports a number too big for long long through r.ec. On false, v may
// be unset or hold a number out of range, so callers must not use it.
bool to_int(std::string_view s, long long least, long long most, long long& v)
{
    const char* end = s.data() + s.size();
    const auto r = std::from_chars(s.data(), end, v);
    return r.ec == std::errc() && r.ptr == end && !s.empty() && v >= least && v <= most;
}

// Turns a refusal by to_int into a usage_error naming the option and its range. The callers pass a
// most that fits an int, which the cast below relies on; a new caller must do the same.
int int_option(const std::string& name, const std::string& s, long long least, long long most)
{
    long long v;
    if (!to_int(s, least, most, v))
        throw usage_error{name + " takes an integer from " + std::to_string(least) + " to " +
                          std::to_string(most) + ", not '" + s + "'"};
    return static_cast<int>(v);
}

// A decimal with at most 6 places, read exactly (no locale, no rounding
// that differs between C libraries).
double decimal_option(const std::string& name, const std::string& s)
{
    // "1.05" splits at the dot into a = "1" and b = "05". Without a dot, substr takes the whole of
    // s for a, and b is empty.
    const size_t dot = s.find('.');
    long long whole = 0, frac = 0;
    const std::string a = s.substr(0, dot);
    const std::string b = dot == std::string::npos ? "" : s.substr(dot + 1);
    // Digits are needed before the dot, and after it when there is one, so ".5" and "1." are
    // refused. The limit of 6 on b's length also bounds scale below at 1000000.
    if (a.empty() || !to_int(a, 0, 1000000, whole) || b.size() > 6 ||
        (!b.empty() && !to_int(b, 0, 999999, frac)) || (dot != std::string::npos && b.empty()))
        throw usage_error{name + " takes a number such as 1.5 (at most 6 decimals), not '" + s +
                          "'"};
    // The scale comes from the length of b, not from frac, so that leading zeros count: for "1.05"
    // frac is 5 and scale 100, giving 1 + 5/100.
    long long scale = 1;
    for (size_t i = 0; i < b.size(); ++i)
        scale *= 10;
    return static_cast<double>(whole) + static_cast<double>(frac) / static_cast<double>(scale);
}

// Reads the options from argv[2] on, then checks what the command needs. A bad option throws
// usage_error at once, even when --help is also given. Checks that involve several options wait
// until the loop is done, so the options may come in any order. When an option is repeated the
// later value replaces the earlier, except that -f adds to its list.
command_line parse(int argc, char** argv, bool shapes)
{
    command_line c;
    std::vector<std::string> formats_asked;
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i], value;
        if (arg == "-h" || arg == "--help") {
            c.help = true;
            continue;
        }
        if (arg == "-q" || arg == "--quiet") {
            c.quiet = true;
            continue;
        }
        // A lone "-" counts as an input. "--" gets past this test and is handled next: what
        // follows it is taken as input, even when it begins with '-'.
        if (arg.empty() || arg[0] != '-' || arg == "-") {
            c.inputs.push_back(arg);
            continue;
        }
        if (arg == "--") {
            for (++i; i < argc; ++i)
                c.inputs.push_back(argv[i]);
            break;
        }
        // Only long options take a value after '=': "--grid=32x48" becomes arg "--grid" and value
        // "32x48", while "-o=x" stays whole and is refused as unknown. The first '=' splits, so a
        // value may itself contain one.
        const size_t eq = arg.find('=');
        const bool inline_value = arg.rfind("--", 0) == 0 && eq != std::string::npos;
        if (inline_value) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
        }
        static const std::set<std::string> common = {
            "--grid", "--margin", "--spacing", "--threshold", "--channel", "-j", "--jobs"};
        static const std::set<std::string> shaping = {
            "-o",       "--output",  "-f",         "--format",       "-j",
            "--jobs",   "--epsilon", "--min-area", "--connectivity", "--max-vertices",
            "--origin", "--scale"};
        // The name is checked before a value is fetched, so an unknown option at the end of the
        // line is called unknown rather than said to lack a value. info accepts just the common
        // set. A new option must be added to one of these sets as well as to the chain below.
        if (!common.count(arg) && !(shapes && shaping.count(arg)))
            throw usage_error{"unknown option " + arg};
        if (!inline_value) {
            if (i + 1 >= argc)
                throw usage_error{arg + " needs a value"};
            // The next argument is taken whatever it looks like, even with a leading '-', and the
            // ++i keeps the loop from reading it again.
            value = argv[++i];
        }
        // "32x48" is cut at the first 'x' into 32 and 48. A second 'x', as in "32x48x2", ends up
        // in the height, where int_option refuses it.
        if (arg == "--grid") {
            const size_t x = value.find('x');
            if (x == std::string::npos)
                throw usage_error{"--grid takes WxH, such as 32x48, not '" + value + "'"};
            c.cut.frame_w = int_option("--grid", value.substr(0, x), 1, 1 << 30);
            c.cut.frame_h = int_option("--grid", value.substr(x + 1), 1, 1 << 30);
        } else if (arg == "--margin") {
            c.cut.margin = int_option(arg, value, 0, 1 << 30);
        } else if (arg == "--spacing") {
            c.cut.spacing = int_option(arg, value, 0, 1 << 30);
        } else if (arg == "--threshold") {
            c.shape.threshold = int_option(arg, value, 0, 255);
        } else if (arg == "--channel") {
            static const std::map<std::string, int> channels = {
                {"r", 0}, {"g", 1}, {"b", 2}, {"a", 3}};
            const auto found = channels.find(value);
            if (found == channels.end())
                throw usage_error{"--channel takes r, g, b or a, not '" + value + "'"};
            c.shape.channel = found->second;
        } else if (arg == "-o" || arg == "--output") {
            c.output = value;
        } else if (arg == "-f" || arg == "--format") {
            // Splits at commas. For "a,b" the first pass pushes "a" and moves from to 2; the next
            // finds no comma, so min gives the end, 3; "b" is pushed and from becomes 4, past the
            // size. The <= lets an empty item through, as after a trailing comma, so that it
            // reaches the lookup below instead of being dropped unseen.
            for (size_t from = 0; from <= value.size();) {
                const size_t comma = std::min(value.find(',', from), value.size());
                formats_asked.push_back(value.substr(from, comma - from));
                from = comma + 1;
            }
        } else if (arg == "-j" || arg == "--jobs") {
            c.jobs = int_option(arg, value, 1, 1024);
        } else if (arg == "--epsilon") {
            c.shape.epsilon = decimal_option(arg, value);
        } else if (arg == "--min-area") {
            c.shape.min_area = int_option(arg, value, 0, 0x7fffffff);
        } else if (arg == "--connectivity") {
            c.shape.connectivity = int_option(arg, value, 4, 8);
            // The range check has left 4 to 8; this refuses 5, 6 and 7.
            if (c.shape.connectivity != 4 && c.shape.connectivity != 8)
                throw usage_error{"--connectivity takes 4 or 8, not '" + value + "'"};
        } else if (arg == "--max-vertices") {
            c.shape.max_vertices = int_option(arg, value, 3, 1 << 20);
        } else if (arg == "--origin") {
            if (value == "top-left")
                c.shape.origin = PELMAP_ORIGIN_TOP_LEFT;
            else if (value == "centre" || value == "center")
                c.shape.origin = PELMAP_ORIGIN_CENTRE;
            else
                throw usage_error{"--origin takes top-left or centre, not '" + value + "'"};
        } else if (arg == "--scale") {
            c.shape.pixels_per_unit = int_option(arg, value, 1, 1 << 20);
        }
    }
    // Help comes before the checks for missing arguments, so that "pelmap shapes --help" works
    // without an INPUT or -o.
    if (c.help)
        return c;
    if (c.inputs.empty())
        throw usage_error{"no INPUT given"};
    if (!shapes)
        return c;
    if (c.output.empty())
        throw usage_error{"no output given (-o OUT)"};
    // Without -f the extension of OUT picks the format. Its name goes through the same loop as
    // names typed by the user, so the vertex limit is checked for it too.
    if (formats_asked.empty()) {
        const format* f = format_of_path(c.output);
        if (f == nullptr)
            throw usage_error{"say which formats to write (-f), or give OUT one of their "
                              "extensions"};
        formats_asked.push_back(f->name);
    }
    for (const std::string& name : formats_asked) {
        const format* f = find_format(name);
        if (f == nullptr)
            throw usage_error{"unknown format '" + name + "'"};
        // A format's max_vertices of 0 sets no limit. The test also applies to the default of
        // --max-vertices, so a format with a lower limit needs the option given explicitly.
        if (f->max_vertices > 0 && c.shape.max_vertices > f->max_vertices)
            throw usage_error{"-f " + std::string(f->name) + " takes pieces of at most " +
                              std::to_string(f->max_vertices) + " vertices (--max-vertices " +
                              std::to_string(f->max_vertices) + " or fewer)"};
        // A format asked for twice is kept once. run_shapes counts chosen to decide whether OUT
        // can be used as the file's own path, so a duplicate would change where the output goes.
        if (std::find(c.chosen.begin(), c.chosen.end(), f) == c.chosen.end())
            c.chosen.push_back(f);
    }
    return c;
}

// ---- inputs ----------------------------------------------------------------

// One image to read and the frames to cut from it.
struct source {
    std::string path;  // the image
    std::string atlas; // the atlas it came from, or empty
    // Filled by gather for an atlas, whose file lists the frames; for a plain image it stays empty
    // until load knows the image's size.
    std::vector<frame_rect> frames;
    image pixels;
    std::string error; // why it failed, or empty
};

// Filters the entries of a folder, in any letter case, so "A.PNG" counts. A file named on the
// command line does not pass through here. The lambda takes an unsigned char because tolower is
// undefined for negative values other than EOF.
bool is_image_name(const fs::path& p)
{
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return ext == ".png" || ext == ".pbm";
}

// The inputs as images to read; false after printing the reason for an
// input that does not exist or an atlas that cannot be read.
bool gather(const command_line& c, std::vector<source>& out)
{
    // A bad input clears ok but the loop goes on, so one run reports the problems of several
    // inputs.
    bool ok = true;
    for (const std::string& input : c.inputs) {
        std::error_code ec;
        const fs::path p(input);
        if (fs::is_directory(p, ec)) {
            std::vector<std::string> names;
            for (const auto& e : fs::directory_iterator(p, ec))
                if (e.is_regular_file(ec) && is_image_name(e.path()))
                    names.push_back(e.path().string());
            if (ec) {
                std::fprintf(stderr, "pelmap: %s: cannot read the folder: %s\n", input.c_str(),
                             ec.message().c_str());
                ok = false;
                continue;
            }
            // A directory iterator gives no particular order; sorting makes the order of frames,
            // and with it the output, the same from run to run.
            std::sort(names.begin(), names.end());
            if (names.empty()) {
                std::fprintf(stderr, "pelmap: %s: the folder holds no .png or .pbm image\n",
                             input.c_str());
                ok = false;
            }
            for (const std::string& n : names)
                out.push_back({n, "", {}, {}, ""});
            continue;
        }
        if (p.extension() == ".json") {
            std::vector<uint8_t> bytes;
            std::string error, image_name;
            source s;
            s.atlas = input;
            if (!read_file(input, bytes, error) ||
                !read_atlas(std::string(bytes.begin(), bytes.end()), s.frames, image_name, error)) {
                std::fprintf(stderr, "pelmap: %s: %s\n", input.c_str(), error.c_str());
                ok = false;
                continue;
            }
            if (image_name.empty()) {
                std::fprintf(stderr, "pelmap: %s: the atlas names no image (meta.image)\n",
                             input.c_str());
                ok = false;
                continue;
            }
            // The image name is taken relative to the atlas, not to the working directory:
            // "art/hero.json" naming "hero.png" gives "art/hero.png". An absolute image name
            // replaces the folder, as path's / does.
            s.path = (p.parent_path() / image_name).string();
            out.push_back(std::move(s));
            continue;
        }
        out.push_back({input, "", {}, {}, ""});
    }
    return ok;
}

// Reads s's image and settles its frames; s.error on a failure.
void load(source& s, const grid& cut)
{
    std::string error;
    if (!read_image(s.path, s.pixels, error)) {
        s.error = s.path + ": " + error;
        return;
    }
    // An atlas was read before its image, so its rectangles can be held against the real size only
    // now. This branch returns before the grid is looked at: --grid has no effect on an atlas.
    if (!s.atlas.empty()) {
        if (!check_frames(s.pixels.w, s.pixels.h, s.frames, error))
            s.error = s.atlas + ": " + error;
        return;
    }
    const std::string stem = fs::path(s.path).stem().string();
    // parse accepts no frame width below 1, so a positive one means --grid was given.
    if (cut.frame_w > 0) {
        if (!slice_grid(s.pixels.w, s.pixels.h, cut, stem, s.frames, error))
            s.error = s.path + ": " + error;
        return;
    }
    frame_rect whole;
    whole.name = stem;
    whole.w = whole.source_w = s.pixels.w;
    whole.h = whole.source_h = s.pixels.h;
    s.frames = {whole};
}

// Reads every input on `jobs` threads; false after printing each failure.
bool load_all(const command_line& c, std::vector<source>& sources, int jobs)
{
    if (!gather(c, sources))
        return false;
    // Each index has its own source, so the workers need no lock. The vector must not grow while
    // they run.
    run_parallel(sources.size(), jobs, false, [&](size_t i) { load(sources[i], c.cut); });
    bool ok = true;
    // Messages are printed here rather than by the workers, which keeps them whole and in input
    // order whatever the number of threads.
    for (const source& s : sources)
        if (!s.error.empty()) {
            std::fprintf(stderr, "pelmap: %s\n", s.error.c_str());
            ok = false;
        }
    return ok;
}

// A frame's name as a file name: letters, digits, '-', '_' and '.' kept,
// every other byte '_', an image extension dropped.
std::string file_name(std::string name)
{
    for (const char* ext : {".png", ".PNG", ".pbm", ".PBM"})
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ext) == 0)
            name.resize(name.size() - 4);
    // Works on bytes, so a letter that takes two bytes in UTF-8 becomes two underscores.
    for (char& ch : name)
        if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '-' || ch == '_' || ch == '.'))
            ch = '_';
    // The prefix keeps the name from being empty, hidden on Unix, or one of the special entries
    // "." and "..": ".." becomes "_..".
    if (name.empty() || name[0] == '.')
        name = "_" + name;
    return name;
}

// ---- the commands ------------------------------------------------------------

int run_shapes(const command_line& c)
{
    const int jobs = c.jobs > 0 ? c.jobs : default_threads();
    std::vector<source> sources;
    if (!load_all(c, sources, jobs))
        return exit_failed;

    document doc;
    doc.name = fs::path(c.output).stem().string();
    doc.options = c.shape;
    struct job {
        const source* from;
        const frame_rect* rect;
    };
    // One flat list over the sources lets threads share the frames of a single large sheet. The
    // entries point into sources, which must not be changed from here on.
    std::vector<job> jobs_list;
    for (const source& s : sources)
        for (const frame_rect& f : s.frames)
            jobs_list.push_back({&s, &f});
    // Sized before the threads start: worker i writes only doc.frames[i] and errors[i], so no lock
    // is needed and the frames keep the order of the inputs.
    doc.frames.resize(jobs_list.size());
    std::vector<std::string> errors(jobs_list.size());
    run_parallel(jobs_list.size(), jobs, !c.quiet && stderr_is_terminal(), [&](size_t i) {
        frame_shapes& f = doc.frames[i];
        f.source = jobs_list[i].from->path;
        // errors[i] is the only sign of failure that outlives the worker; the loop below takes a
        // non-empty string to mean the frame failed.
        if (!make_shapes(jobs_list[i].from->pixels, *jobs_list[i].rect, c.shape, f, errors[i]))
            errors[i] = f.source + ": frame \"" + f.name + "\": " + errors[i];
    });
    bool ok = true;
    for (const std::string& e : errors)
        if (!e.empty()) {
            std::fprintf(stderr, "pelmap: %s\n", e.c_str());
            ok = false;
        }
    if (!ok)
        return exit_failed;

    // The paths: OUT.EXT, OUT/FRAME.EXT, or OUT itself.
    const format* named = format_of_path(c.output);
    // Drops a known extension so that others can be put in its place: "out/level.json" gives
    // "out/level" if .json belongs to a format. An unknown ending stays part of the name.
    const fs::path stem(named == nullptr
                            ? c.output
                            : c.output.substr(0, c.output.size() - std::strlen(named->extension)));
    output_set out;
    std::string error;
    std::set<std::string> advised;
    for (const format* f : c.chosen) {
        const std::string note = f->advice != nullptr ? f->advice(doc) : "";
        // insert reports whether the note is new, so advice shared by several formats is printed
        // once.
        if (!note.empty() && advised.insert(note).second)
            std::fprintf(stderr, "pelmap: note: %s\n", note.c_str());
        // OUT is used as typed when its extension belongs to the one format chosen. With two
        // formats, each gets the stem and its own extension instead.
        const bool exact = c.chosen.size() == 1 && named == f;
        if (f->write_document != nullptr) {
            std::string bytes;
            f->write_document(doc, bytes);
            const std::string path = exact ? c.output : stem.string() + f->extension;
            if (!out.add(path, bytes, error)) {
                std::fprintf(stderr, "pelmap: %s\n", error.c_str());
                return exit_failed;
            }
            continue;
        }
        // The frames' files are made and written on every thread.
        std::set<std::string> taken;
        std::vector<std::string> paths(doc.frames.size());
        for (size_t i = 0; i < doc.frames.size(); ++i) {
            if (exact && doc.frames.size() == 1) {
                paths[i] = c.output;
                continue;
            }
            std::string name = file_name(doc.frames[i].name);
            // Frames "a b", "a_b" and "a?b" become a_b, a_b_2 and a_b_3. The names are settled
            // here, before the threads start, so the numbers follow the frame order and not the
            // timing.
            for (int k = 2; taken.count(name); ++k)
                name = file_name(doc.frames[i].name) + "_" + std::to_string(k);
            taken.insert(name);
            paths[i] = (stem / (name + f->extension)).string();
        }
        // The first file makes the folder; the others are written at once.
        std::vector<std::string> errors_of(doc.frames.size());
        for (size_t from = 0; from < doc.frames.size();) {
            // With 5 frames the batches are 1 and 4; with none the loop does not run.
            const size_t n = from == 0 ? 1 : doc.frames.size() - from;
            run_parallel(n, jobs, false, [&](size_t k) {
                const size_t i = from + k;
                std::string bytes;
                f->write_frame(doc, doc.frames[i], bytes);
                out.add(paths[i], bytes, errors_of[i]);
            });
            // Checked after every batch, so a folder that cannot be made stops the work at the
            // first file instead of failing once for each frame.
            for (size_t i = from; i < from + n; ++i)
                if (!errors_of[i].empty()) {
                    std::fprintf(stderr, "pelmap: %s\n", errors_of[i].c_str());
                    return exit_failed;
                }
            from += n;
        }
    }
    // Must come after the last add of the last format: until this call the targets are untouched.
    if (!out.commit(error)) {
        std::fprintf(stderr, "pelmap: %s\n", error.c_str());
        return exit_failed;
    }
    return 0;
}

// Prints the sources in input order. One whose loading failed is passed over, as load_all has
// already printed why, and ok still makes the exit status 1.
int run_info(const command_line& c)
{
    std::vector<source> sources;
    const bool ok = load_all(c, sources, c.jobs > 0 ? c.jobs : default_threads());
    for (const source& s : sources) {
        if (!s.error.empty())
            continue;
        long long total = 0;
        std::vector<long long> counts;
        for (const frame_rect& f : s.frames) {
            // An image with one channel has only index 0, while the option may hold up to 3 for
            // alpha.
            const int channel = s.pixels.channels == 1 ? 0 : c.shape.channel;
            const size_t pitch = static_cast<size_t>(s.pixels.w) * s.pixels.channels;
            // The pointer is moved to the frame's top-left pixel, and the pitch stays that of the
            // whole sheet so that rows line up. For an RGBA sheet 64 pixels wide the pitch is 256,
            // and a frame at (32, 48) starts at byte 48 * 256 + 32 * 4 = 12416.
            mask_ptr m(pelmap_from_pixels(
                s.pixels.pixels.data() + f.y * pitch + static_cast<size_t>(f.x) * s.pixels.channels,
                f.w, f.h, static_cast<int>(pitch), s.pixels.channels, channel, c.shape.threshold));
            counts.push_back(m ? pelmap_count(m.get()) : -1);
            total += counts.back();
        }
        std::printf("%s: %d x %d, %s, %zu frame%s, %lld solid pixels\n", s.path.c_str(), s.pixels.w,
                    s.pixels.h, s.pixels.channels == 4 ? "RGBA" : "1 bit", s.frames.size(),
                    s.frames.size() == 1 ? "" : "s", total);
        for (size_t i = 0; i < s.frames.size(); ++i) {
            const frame_rect& f = s.frames[i];
            std::printf("  %s: %d x %d at (%d, %d), %lld solid pixels", f.name.c_str(), f.w, f.h,
                        f.x, f.y, counts[i]);
            // Says more only when the frame differs from its source picture, as a 30 x 40
            // rectangle placed at (1, 4) in a 32 x 48 one does.
            if (f.offset_x != 0 || f.offset_y != 0 || f.source_w != f.w || f.source_h != f.h)
                std::printf(", trimmed from %d x %d at (%d, %d)", f.source_w, f.source_h,
                            f.offset_x, f.offset_y);
            std::printf("\n");
        }
    }
    return ok ? 0 : exit_failed;
}

// Builds the rows of the -f help from formats(), so a format added there shows up without a change
// to the help text. The leading spaces match the column of the descriptions in shapes_help.
std::string format_list()
{
    std::string s;
    for (const format& f : formats()) {
        char line[160];
        const std::string file =
            (f.write_document != nullptr ? "OUT" : "OUT/FRAME") + std::string(f.extension);
        std::snprintf(line, sizeof line, "                        %-8s %-16s %s\n", f.name,
                      file.c_str(), f.summary);
        s += line;
    }
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "--version" || command == "-V") {
        std::printf("pelmap %s\n", pelmap_version());
        return 0;
    }
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(main_help, stdout);
        return 0;
    }
    // Here the help goes to stderr with a status of 2; help that was asked for goes to stdout with
    // 0.
    if (command != "shapes" && command != "info") {
        std::fprintf(stderr, "pelmap: %s\n%s",
                     command.empty() ? "no command given"
                                     : ("unknown command '" + command + "'").c_str(),
                     main_help);
        return exit_usage;
    }
    const bool shapes = command == "shapes";
    command_line c;
    try {
        c = parse(argc, argv, shapes);
    } catch (const usage_error& e) {
        std::fprintf(stderr, "pelmap %s: %s (see pelmap %s --help)\n", command.c_str(),
                     e.what.c_str(), command.c_str());
        return exit_usage;
    }
    if (c.help) {
        if (shapes)
            std::printf(shapes_help, input_help, format_list().c_str());
        else
            std::printf(info_help, input_help);
        return 0;
    }
    try {
        // The commands run outside the try above, so a usage_error is caught only when parse
        // throws it.
        return shapes ? run_shapes(c) : run_info(c);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "pelmap: out of memory\n");
        return exit_failed;
    }
}
