// The `test` program end to end: its whole standard output and exit status
// for each kind of command line, and the report of a failed check.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <regex>
#include <string>
#include <sys/wait.h>

namespace {

struct run_result {
    std::string out;
    int status;
};

run_result run(const std::string& command)
{
    run_result r{"", -1};
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return r;
    std::array<char, 4096> buf;
    std::size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0)
        r.out.append(buf.data(), n);
    r.status = pclose(p);
    return r;
}

std::string quoted(const char* path) { return std::string("'") + path + "'"; }

const std::string checks = "Testing pelmap library with 32 bit wide stripes.\n"
                           "ok ok ok ok ok ok ok ok ok \n"
                           "All tests finished ok.\n"
                           "Scaling quality (should be about 1.0): 1.011236\n"
                           "Scaling quality (should be about 1.0): 0.997907\n";

TEST(Program, WithoutArgumentsPrintsChecksAndScaling)
{
    run_result r = run(quoted(PELMAP_TEST_PROGRAM));
    EXPECT_EQ(r.out, checks);
    ASSERT_TRUE(WIFEXITED(r.status));
    EXPECT_EQ(WEXITSTATUS(r.status), 0);
}

TEST(Program, OtherFirstArgumentPrintsTheHint)
{
    for (const char* arg : {"-B", "b", "-bb", "--b", "x"}) {
        run_result r = run(quoted(PELMAP_TEST_PROGRAM) + " '" + arg + "' -b");
        EXPECT_EQ(r.out, checks + "Run the test program with -b flag to run a small benchmark.\n")
            << arg;
        ASSERT_TRUE(WIFEXITED(r.status));
        EXPECT_EQ(WEXITSTATUS(r.status), 0);
    }
}

TEST(Program, BenchmarkCountsEverySetBit)
{
    run_result r = run(quoted(PELMAP_TEST_PROGRAM) + " -b");
    ASSERT_TRUE(WIFEXITED(r.status));
    EXPECT_EQ(WEXITSTATUS(r.status), 0);
    ASSERT_EQ(r.out.substr(0, checks.size()), checks);
    const std::string rest = r.out.substr(checks.size());
    std::smatch m;
    ASSERT_TRUE(std::regex_match(
        rest, m,
        std::regex(
            "Benchmarking 1000 convolutions\n"
            "Counted 7120000000 set bits in total, ([0-9]+)/second\n"
            "As compared to a p4 2\\.8 GHz, gcc 3\\.3\\.4, pelmap 1\\.4: 421301775/second\n")))
        << rest;
    EXPECT_GT(std::stoll(m[1].str()), 0);
}

TEST(Program, FailedCheckGoesToTheAssertionReport)
{
    // This build's first-overlap query reports a column one too far right.
    run_result r = run(quoted(PELMAP_BROKEN_TEST_PROGRAM) + " 2>&1");
    EXPECT_FALSE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0);
    EXPECT_EQ(r.out.rfind("Testing pelmap library with 32 bit wide stripes.\n", 0), 0u) << r.out;
    EXPECT_EQ(r.out.find("ok "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("test:34"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("x == 12 && y == 17"), std::string::npos) << r.out;
}

} // namespace
