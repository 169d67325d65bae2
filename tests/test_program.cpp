// The `test` program end to end: its whole standard output and exit status
// for each kind of command line, the report of a failed check, and the
// status of a run whose report cannot be written.
#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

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

// Runs the program with its standard output sent where `how` says and its
// standard error captured: "full" is /dev/full, "closed" a closed
// descriptor, "no reader" a pipe whose reading end is already closed, with
// SIGPIPE ignored so that the writes fail instead.
run_result run_unwritable(const std::string& how, const char* arg)
{
    run_result r{"", -1};
    int err[2], sink[2] = {-1, -1};
    if (pipe(err) != 0 || (how == "no reader" && pipe(sink) != 0))
        return r;
    if (sink[0] >= 0)
        close(sink[0]);
    const int full = how == "full" ? open("/dev/full", O_WRONLY) : -1;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(err[1], 2);
        if (how == "full")
            dup2(full, 1);
        else if (how == "closed")
            close(1);
        else
            dup2(sink[1], 1);
        signal(SIGPIPE, SIG_IGN);
        execl(PELMAP_TEST_PROGRAM, PELMAP_TEST_PROGRAM, arg, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(err[1]);
    if (sink[1] >= 0)
        close(sink[1]);
    if (full >= 0)
        close(full);
    std::array<char, 4096> buf;
    for (ssize_t n; (n = read(err[0], buf.data(), buf.size())) > 0;)
        r.out.append(buf.data(), static_cast<std::size_t>(n));
    close(err[0]);
    if (pid > 0)
        waitpid(pid, &r.status, 0);
    return r;
}

TEST(Program, ReportThatCannotBeWrittenIsAFailure)
{
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    for (const char* how : {"full", "closed", "no reader"})
        for (const char* arg : {"", "-x"}) {
            run_result r = run_unwritable(how, *arg ? arg : nullptr);
            ASSERT_TRUE(WIFEXITED(r.status)) << how << " " << arg;
            EXPECT_NE(WEXITSTATUS(r.status), 0) << how << " " << arg;
            EXPECT_EQ(r.out, "test: the report could not be written to standard output\n")
                << how << " " << arg;
        }
}

} // namespace
