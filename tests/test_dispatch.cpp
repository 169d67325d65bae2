// The choice of word loops: every table this processor runs is listed once,
// best first, the portable one always last, and the one in use can be put
// back to the automatic choice.
#include "support.h"

#include <set>
#include <string>

namespace {

TEST(Dispatch, TablesAreListedOnceWithPortableLast)
{
    const pelmap::detail::kernel_list l = pelmap::detail::available_kernels();
    ASSERT_GE(l.count, 1);
    EXPECT_STREQ(l.table[l.count - 1]->name, "portable");
    std::set<std::string> names;
    for (int i = 0; i < l.count; ++i)
        EXPECT_TRUE(names.insert(l.table[i]->name).second) << l.table[i]->name;
    EXPECT_STREQ(pelmap_implementation(), l.table[0]->name);
}

TEST(Dispatch, UseKernelsNullRestoresTheBest)
{
    const pelmap::detail::kernel_list l = pelmap::detail::available_kernels();
    pelmap::detail::use_kernels(l.table[l.count - 1]);
    EXPECT_STREQ(pelmap_implementation(), "portable");
    pelmap::detail::use_kernels(nullptr);
    EXPECT_STREQ(pelmap_implementation(), l.table[0]->name);
}

// NEON is part of every AArch64 processor: there its path is listed and
// chosen, the portable one after it; elsewhere it is not built.
TEST(Dispatch, NeonIsChosenWhereBuilt)
{
    const pelmap::detail::kernel_table* neon = pelmap::detail::find_kernels("neon");
#if PELMAP_NEON
    ASSERT_NE(neon, nullptr);
    const pelmap::detail::kernel_list l = pelmap::detail::available_kernels();
    ASSERT_EQ(l.count, 2);
    EXPECT_EQ(l.table[0], neon);
    EXPECT_STREQ(pelmap_implementation(), "neon");
#else
    EXPECT_EQ(neon, nullptr);
#endif
}

TEST(Dispatch, PathsAreFoundByName)
{
    for (const char* name : pelmap::detail::kernel_path_names) {
        const pelmap::detail::kernel_table* t = pelmap::detail::find_kernels(name);
        if (!t)
            continue; // not in this build or not on this processor
        EXPECT_STREQ(t->name, name);
        EXPECT_STREQ(pelmap::detail::path_name(t->path), name);
    }
    ASSERT_NE(pelmap::detail::find_kernels("portable"), nullptr);
    EXPECT_EQ(pelmap::detail::find_kernels("avx"), nullptr);
    EXPECT_EQ(pelmap::detail::find_kernels("avx2x"), nullptr);
    EXPECT_EQ(pelmap::detail::find_kernels(""), nullptr);
}

} // namespace
