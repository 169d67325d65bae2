// Writes the cases the Python and JavaScript packages are checked on: every
// query of model::queries() with every set of its further arguments that the
// C function accepts (the packages answer refusals in their own ways), on
// mask pairs whose widths straddle the stripe boundaries, at offsets just
// inside and outside each edge, across stripes, negative and far away, with
// the model's answer in the table's normal form.  The file is JSON:
//
//   {"masks": [{"w": 33, "h": 5, "rows": ["0110...", ...]}, ...],
//    "cases": [{"query": "pelmap_overlap_pos", "a": 0, "b": 1,
//               "xoffset": -3, "yoffset": 2, "args": [], "answer": [1, 4, 2]},
//              ...]}
//
// a and b index the masks; a double of an answer has 17 significant digits
// and a point, so that it reads back as the same double.  The masks come
// from a fixed seed: the file is the same on every run and platform.
//
// Usage: pelmap_query_cases FILE
#include "model.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace {

model::grid random_grid(int w, int h, unsigned density_of_8, std::mt19937_64& rng)
{
    model::grid g(w, h);
    for (auto& p : g.px)
        p = (rng() & 7) < density_of_8;
    return g;
}

// Ground, a wall and a small disc, as a level is.
model::grid level()
{
    model::grid g(64, 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 64; ++x)
            g.set(x, y, y >= 30 || x >= 50 || (x - 20) * (x - 20) + (y - 20) * (y - 20) < 16);
    return g;
}

// Placements of b on a: offsets where b just misses, just meets, lies
// inside and crosses a stripe boundary of a in x, just misses, meets and
// lies inside in y, each with each; then far away.
std::vector<std::pair<int, int>> placements(const model::grid& a, const model::grid& b)
{
    auto near = [](int a_size, int b_size, std::set<int> s) {
        s.insert({-b_size - 1, -b_size, -b_size + 1, -1, 0, 1, a_size / 3, (a_size - b_size) / 2,
                  a_size - 1, a_size, a_size + 1});
        std::vector<int> v;
        for (int o : s)
            if (o >= -b_size - 1 && o <= a_size + 1)
                v.push_back(o);
        return v;
    };
    std::vector<std::pair<int, int>> p;
    for (int yo : near(a.h, b.h, {}))
        for (int xo : near(a.w, b.w, {-33, -32, -31, 31, 32, 33}))
            p.emplace_back(xo, yo);
    p.insert(p.end(), {{INT_MIN, 0},
                       {INT_MAX, 0},
                       {0, INT_MIN},
                       {0, INT_MAX},
                       {INT_MIN, INT_MAX},
                       {1 << 30, -(1 << 30)}});
    return p;
}

void write_mask(std::FILE* f, const model::grid& g)
{
    std::fprintf(f, "{\"w\": %d, \"h\": %d, \"rows\": [", g.w, g.h);
    for (int y = 0; y < g.h; ++y) {
        std::fprintf(f, "%s\"", y ? ", " : "");
        for (int x = 0; x < g.w; ++x)
            std::fputc(g.get(x, y) ? '1' : '0', f);
        std::fputc('"', f);
    }
    std::fprintf(f, "]}");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    std::mt19937_64 rng(20260101);
    std::vector<model::grid> masks;
    masks.push_back(random_grid(33, 5, 4, rng)); // 0
    masks.push_back(random_grid(31, 4, 4, rng)); // 1
    masks.push_back(random_grid(65, 4, 5, rng)); // 2
    masks.push_back(random_grid(64, 3, 1, rng)); // 3, sparse
    masks.push_back(random_grid(97, 6, 4, rng)); // 4
    masks.push_back(random_grid(1, 1, 8, rng));  // 5, one pixel
    masks.push_back(random_grid(32, 0, 4, rng)); // 6, no rows
    masks.push_back(random_grid(33, 2, 8, rng)); // 7, full
    masks.push_back(level());                    // 8
    masks.push_back(random_grid(6, 8, 8, rng));  // 9, a full body
    masks.push_back(random_grid(96, 3, 8, rng)); // 10, full
    masks.push_back(random_grid(63, 5, 3, rng)); // 11
    const std::pair<int, int> pairs[] = {{0, 1}, {2, 3}, {4, 5},   {6, 7},
                                         {7, 6}, {8, 9}, {10, 11}, {11, 0}};

    std::FILE* f = std::fopen(argv[1], "w");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(f, "{\"masks\": [\n");
    for (std::size_t i = 0; i < masks.size(); ++i) {
        std::fprintf(f, "%s", i ? ",\n" : "");
        write_mask(f, masks[i]);
    }
    std::fprintf(f, "\n],\n\"cases\": [\n");
    bool first = true;
    for (auto [ia, ib] : pairs) {
        const model::grid& a = masks[static_cast<std::size_t>(ia)];
        const model::grid& b = masks[static_cast<std::size_t>(ib)];
        const model::grid map = model::placement_map(a, b);
        const model::grids g{a, b, &map};
        for (auto [xo, yo] : placements(a, b))
            for (const model::query& q : model::queries())
                for (const model::query_args& v : q.args) {
                    const model::answer want = q.model(g, xo, yo, v);
                    if (want[0].v < 0)
                        continue; // refused
                    std::fprintf(f,
                                 "%s{\"query\": \"%s\", \"a\": %d, \"b\": %d, \"xoffset\": "
                                 "%d, \"yoffset\": %d, \"args\": [",
                                 first ? "" : ",\n", q.name, ia, ib, xo, yo);
                    for (std::size_t i = 0; i < v.size(); ++i)
                        std::fprintf(f, "%s%d", i ? ", " : "", v[i]);
                    std::fprintf(f, "], \"answer\": %s}", model::show(want).c_str());
                    first = false;
                }
    }
    std::fprintf(f, "\n]}\n");
    if (std::fclose(f) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
