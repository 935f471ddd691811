/*
 * Checks how the system layer picks the computer's address, reads memory figures and starts
 * programs. The first two are fed fixed input for exact results and are then run on the real
 * machine, where only general properties can be expected. Program starts are caught by a starter
 * the test supplies, so nothing is launched.
 */
#include "platform/system/System.h"

#include <gtest/gtest.h>

using namespace platform::system;

namespace {

TEST(HostAddress, NeverALoopbackAddress)
{
    struct Case {
        std::vector<std::string> resolved, interfaces;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{"127.0.1.1", "192.168.1.20"}, {"10.0.0.2"}, "192.168.1.20"}, // Debian's host-name line comes first
        {{"127.0.1.1"}, {"10.0.0.2", "10.0.0.3"}, "10.0.0.2"},         // then the interfaces
        {{"127.0.0.1"}, {"127.5.5.5"}, ""},
        {{}, {}, ""},
        {{"not an address"}, {"172.16.0.1"}, "172.16.0.1"},
        {{"128.0.0.1"}, {}, "128.0.0.1"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FirstIPv4(c.resolved, c.interfaces), c.expected);
    for (const auto &a : NonLoopbackIPv4())
        EXPECT_FALSE(IsLoopbackIPv4(a)) << a;
}

TEST(MemInfo, ReadsProcMeminfo)
{
    const MemInfo m = ReadMemInfo("MemTotal:        8000000 kB\n"
                                  "MemFree:          100000 kB\n"
                                  "MemAvailable:    2000000 kB\n"
                                  "SwapTotal:       1000000 kB\n"
                                  "SwapFree:         500000 kB\n"
                                  "CommitLimit:     5000000 kB\n"
                                  "Committed_AS:    3000000 kB\n");
    EXPECT_EQ(m.totalPhys, 8000000ull * 1024);
    // The figure comes from MemAvailable, not from the smaller MemFree. A "kB" in this file is
    // 1024 bytes.
    EXPECT_EQ(m.availPhys, 2000000ull * 1024);
    EXPECT_EQ(m.freeSwap, 500000ull * 1024);
    EXPECT_EQ(m.commitLimit - m.committed, 2000000ull * 1024);
    // Without a text argument the running system's own figures are read.
    EXPECT_GT(ReadMemInfo().totalPhys, 0u);
    EXPECT_GT(ResidentBytes(), 0u);
}

TEST(StartProgram, GoesThroughTheStarterWithAnArgumentList)
{
    std::string program;
    std::vector<std::string> args;
    ScopedProgramStarter s([&](const std::string &p, const std::vector<std::string> &a) {
        program = p;
        args = a;
        return true;
    });
    // The blank and the semicolon must arrive within one argument; a shell command line would
    // split there.
    EXPECT_TRUE(StartProgram("xdg-open", {"/tmp/a b; rm -rf x.log"}));
    EXPECT_EQ(program, "xdg-open");
    ASSERT_EQ(args.size(), 1u);
    EXPECT_EQ(args[0], "/tmp/a b; rm -rf x.log");
}

} // namespace
