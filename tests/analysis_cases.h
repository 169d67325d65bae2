// Refused calls of the shape-analysis and polygon functions, as tables: what
// each call must return, the code it must leave in pelmap_last_error(), and
// that its outputs are as they were.
#ifndef PELMAP_TESTS_ANALYSIS_CASES_H
#define PELMAP_TESTS_ANALYSIS_CASES_H

#include "internal/error.h"
#include "pelmap.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace analysis {

struct refusal {
    const char* what;
    std::function<long long()> call;           // the answer; made() for an object
    long long answer;                          // the failure answer: a code, or 0 for NULL
    int error;                                 // pelmap_last_error() after the call
    std::function<bool()> untouched = nullptr; // the outputs as they were, when given
};

// An object answer as a number: 1 for an object (released here), 0 for NULL.
inline long long made(pelmap_t* m)
{
    const bool any = m != nullptr;
    pelmap_free(m);
    return any;
}
inline long long made(pelmap_polygons_t* p)
{
    const bool any = p != nullptr;
    pelmap_polygons_free(p);
    return any;
}

// Each call, with the last error cleared first so that only the call can
// have set it.
inline void expect_refusals(const std::vector<refusal>& rows)
{
    for (const refusal& r : rows) {
        pelmap::detail::set_error(0);
        EXPECT_EQ(r.call(), r.answer) << r.what;
        EXPECT_EQ(pelmap_last_error(), r.error) << r.what;
        if (r.untouched) {
            EXPECT_TRUE(r.untouched()) << r.what << ": outputs written";
        }
    }
}

} // namespace analysis

#endif
