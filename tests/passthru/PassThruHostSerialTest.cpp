// The J2534 host test program (host/J2534HostTest.cpp), built for Linux,
// loads libqalvo32.so and runs each case against the logger simulator on a
// pseudo-terminal. In the sanitizer build the library and the program run
// under ASan and UBSan (the reader and writer threads among them).
#include "tests/passthru/HostRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace qalvo {
namespace {

int Count(const std::vector<std::string>& commands, const std::string& command)
{
    return static_cast<int>(std::count(commands.begin(), commands.end(), command));
}

class PassThruHost : public ::testing::TestWithParam<const char*> {};

TEST_P(PassThruHost, Case)
{
    sim::LoggerSim sim(sim::Vehicle::standard());
    std::string error;
    ASSERT_TRUE(sim.start(&error)) << error;
    test::TempDir folder;
    test::HostRun run = test::Run_host({J2534_HOST, QALVO32_LIBRARY, GetParam()}, folder.path(),
                                       {"QALVO32_PORT=" + sim.slavePath()}, sim);
    std::printf("%s", run.output.c_str()); // every call and its code
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("FAILED"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(std::string(GetParam()) + ": 0 failed"), std::string::npos) << run.output;
    if (std::string(GetParam()) == "compliance") {
        // Tester present went out every 2 s for 4.5 s, by the periodic thread,
        // the first 2 s after its start.
        EXPECT_GE(Count(sim.commands(), "023E00"), 2) << sim.transcriptText().substr(0, 4000);
        // The raw frame: monitor left, protocol and header set, data sent, monitor again.
        std::vector<std::string> c = sim.commands();
        auto at = std::find(c.begin(), c.end(), "0201000000000000");
        ASSERT_NE(at, c.end());
        EXPECT_EQ(*(at - 1), "ATSHDB33F1");
        EXPECT_EQ(*(at - 2), "ATCP18");
        EXPECT_EQ(*(at + 1), "canecho");
    }
    sim.stop();
}

INSTANTIATE_TEST_SUITE_P(Cases, PassThruHost,
                         ::testing::Values("iso11", "iso29", "threads", "unplug", "close", "ids", "compliance",
                                           "late150", "late1000", "periodic", "recover", "obd", "obd150"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
} // namespace qalvo
