// The pelmap tool on a real sprite sheet against the library calls alone:
// a 2048 x 2048 sheet of 256 frames of 128 x 128, assembled from Debian's
// pingus sprites (written to the build folder once), cut into frames and
// turned into shapes on 4 threads.
//
//   BM_SheetLibraryCalls   from_pixels, outline, simplify and convex_pieces of
//                          every frame of the decoded sheet on 4 threads
//   BM_SheetDecodeAndLibraryCalls  the same after decoding the sheet's PNG
//                          bytes (already in memory) with libpng: the tool's
//                          work without its files and formats
//   BM_SheetTool           `pelmap shapes SHEET --grid 128x128 -j 4` writing
//                          every format, a process run end to end (decoding,
//                          writing and renaming included)
//
// Skipped when /usr/share/games/pingus is absent.
#include "image.h"

#include "pelmap.h"

#include <benchmark/benchmark.h>
#include <png.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

// POSIX leaves this declaration to the program. It must stand outside the unnamed namespace, where
// it would name a separate variable and not the process environment handed to posix_spawn.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// These give 16 frames a side and 256 in all. The 16 and 256 in the code below, and the tool's
// "128x128" and "4" arguments, are written out and have to change along with them.
constexpr int sheet_size = 2048, frame_size = 128, threads = 4;

// Expects 8-bit RGBA with rows packed at w * 4 bytes. A false result means that the file may be
// missing or incomplete.
bool write_png(const std::string& path, const pelmap_cli::image& img)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back to this point, so the clean-up for the calls below is
    // gathered here. The pointers are set before setjmp and not reassigned after it, so they still
    // hold their values after a jump.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(img.w), static_cast<png_uint_32>(img.h), 8,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < img.h; ++y)
        png_write_row(png, img.pixels.data() + static_cast<size_t>(y) * img.w * 4);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered data may reach the disk only on closing, so a full disk can first show up here.
    return std::fclose(f) == 0;
}

// The sheet: the first 256 pingus sprites (in path order) that fit a frame
// and have both solid and clear pixels, each centred in its frame.
const std::string& sheet_path()
{
    // Runs once per process and the benchmarks share the result. An empty path means that no sheet
    // could be had, and they skip themselves.
    static const std::string path = [] {
        const std::string out = PELMAP_BENCH_SHEET;
        // An existing sheet is taken as it is. After a change to the selection or the layout
        // below, the old file has to be deleted for the change to take effect.
        if (fs::exists(out))
            return out;
        const fs::path art("/usr/share/games/pingus");
        std::error_code ec;
        if (!fs::is_directory(art, ec))
            return std::string();
        std::vector<std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(art, ec))
            if (e.path().extension() == ".png")
                files.push_back(e.path().string());
        // Directory order is unspecified; sorting makes the same installed sprites give the same
        // sheet.
        std::sort(files.begin(), files.end());
        pelmap_cli::image sheet;
        sheet.w = sheet.h = sheet_size;
        sheet.channels = 4;
        // Zero alpha throughout, so the margins around the centred sprites count as clear.
        sheet.pixels.assign(static_cast<size_t>(sheet_size) * sheet_size * 4, 0);
        int placed = 0;
        for (const std::string& file : files) {
            if (placed == 256)
                break;
            pelmap_cli::image img;
            std::string error;
            if (!pelmap_cli::read_image(file, img, error) || img.w > frame_size ||
                img.h > frame_size || img.channels != 4)
                continue;
            // Counts pixels by their alpha byte, the fourth of each group. The limit of 127 is
            // also the one passed to pelmap_from_pixels in sheet_shapes.
            long long solid = 0;
            for (size_t i = 3; i < img.pixels.size(); i += 4)
                solid += img.pixels[i] > 127;
            if (solid == 0 || solid == 1LL * img.w * img.h)
                continue;
            // Frames fill the sheet row by row. Sprite 17, at 40 x 30, goes to column 1 and row 1:
            // fx = 128 + 44 = 172 and fy = 128 + 49 = 177.
            const int fx = placed % 16 * frame_size + (frame_size - img.w) / 2;
            const int fy = placed / 16 * frame_size + (frame_size - img.h) / 2;
            // Copied a row at a time, because a sprite row is img.w * 4 bytes long and a sheet row
            // 8192.
            for (int y = 0; y < img.h; ++y)
                std::copy_n(img.pixels.data() + static_cast<size_t>(y) * img.w * 4, img.w * 4,
                            sheet.pixels.data() +
                                (static_cast<size_t>(fy + y) * sheet_size + fx) * 4);
            ++placed;
        }
        // A partly filled sheet is not written, so a later run cannot pick it up as a finished
        // one.
        if (placed < 256 || !write_png(out, sheet))
            return std::string();
        return out;
    }();
    return path;
}

// Every frame's shapes on 4 threads; the piece vertices made.
long long sheet_shapes(const pelmap_cli::image& sheet)
{
    std::atomic<int> next{0};
    std::atomic<long long> count{0};
    auto work = [&] {
        // The shared counter hands out frames as threads become free, so slow frames do not hold
        // up a fixed share of the work. An index goes to one thread only; each thread stops at the
        // first number past 255.
        for (int i; (i = next++) < 256;) {
            // Points at the frame's first pixel inside the sheet, without copying. Frame 17 starts
            // at pixel 128 * 2048 + 128, byte 1049088. The sheet's stride of 8192 bytes then leads
            // from one row of the frame to the next.
            const uint8_t* top =
                sheet.pixels.data() +
                (static_cast<size_t>(i / 16 * frame_size) * sheet_size + i % 16 * frame_size) * 4;
            pelmap_t* m =
                pelmap_from_pixels(top, frame_size, frame_size, sheet_size * 4, 4, 3, 127);
            // Each stage works on the result of the one before and returns an object of its own,
            // so all four are released per frame. The vertex count has to be read before its
            // polygons are freed.
            pelmap_polygons_t* o = pelmap_outline(m, 8);
            pelmap_polygons_t* s = pelmap_simplify(o, 1.5, 0);
            pelmap_polygons_t* p = pelmap_convex_pieces(s, 8);
            count += p->vertex_count;
            pelmap_polygons_free(p);
            pelmap_polygons_free(s);
            pelmap_polygons_free(o);
            pelmap_free(m);
        }
    };
    std::vector<std::thread> pool;
    // Starts three threads; the caller does the same work as the fourth. Joining comes before the
    // count is read and before the locals that the lambda refers to go out of scope.
    for (int t = 1; t < threads; ++t)
        pool.emplace_back(work);
    work();
    for (auto& t : pool)
        t.join();
    return count;
}

void BM_SheetLibraryCalls(benchmark::State& state)
{
    if (sheet_path().empty()) {
        state.SkipWithError("no pingus art (/usr/share/games/pingus)");
        return;
    }
    pelmap_cli::image sheet;
    std::string error;
    // Decoded once, before the loop, so this case times the library calls and the starting of
    // threads.
    if (!pelmap_cli::read_image(sheet_path(), sheet, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    long long vertices = 0;
    for (auto _ : state)
        vertices = sheet_shapes(sheet);
    state.counters["piece_vertices"] = static_cast<double>(vertices);
    state.SetLabel(pelmap_implementation());
}

void BM_SheetDecodeAndLibraryCalls(benchmark::State& state)
{
    if (sheet_path().empty()) {
        state.SkipWithError("no pingus art (/usr/share/games/pingus)");
        return;
    }
    std::vector<uint8_t> bytes;
    std::string error;
    // The file is read just once; the loop starts from the compressed bytes, so disk access stays
    // out of the time.
    if (!pelmap_cli::read_file(sheet_path(), bytes, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        // A fresh image per iteration, so the time includes allocating the decoded pixels, 16 MiB
        // for the full sheet.
        pelmap_cli::image sheet;
        if (!pelmap_cli::decode_image(bytes, sheet, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        benchmark::DoNotOptimize(sheet_shapes(sheet));
    }
    state.SetLabel(pelmap_implementation());
}

void BM_SheetTool(benchmark::State& state)
{
    if (sheet_path().empty()) {
        state.SkipWithError("no pingus art (/usr/share/games/pingus)");
        return;
    }
    const std::string out = std::string(PELMAP_BENCH_SHEET) + ".out/sheet";
    std::vector<std::string> args = {PELMAP_CLI_TOOL,
                                     "shapes",
                                     sheet_path(),
                                     "--grid",
                                     "128x128",
                                     "-j",
                                     "4",
                                     "-q",
                                     "-f",
                                     "json,box2d,box2d-c,godot,matter,svg",
                                     "-o",
                                     out};
    std::vector<char*> argv;
    // posix_spawn wants writable char pointers, which the strings in args provide. args must not
    // be changed after this, or the pointers could dangle.
    for (std::string& a : args)
        argv.push_back(a.data());
    // The argument array has to end with a null pointer.
    argv.push_back(nullptr);
    for (auto _ : state) {
        pid_t pid;
        int status = 0;
        // posix_spawn returns an error number instead of setting errno. The wait is part of the
        // timed work, and a tool killed by a signal or ending with a nonzero status stops the
        // benchmark.
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0 ||
            waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the tool failed");
            return;
        }
    }
    state.SetLabel(pelmap_implementation());
}

// Wall-clock time, because much of the work happens in other threads or in a child process, which
// the CPU time of the benchmark's own thread would leave out.
BENCHMARK(BM_SheetLibraryCalls)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SheetDecodeAndLibraryCalls)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SheetTool)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
