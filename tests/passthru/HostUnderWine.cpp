// The J2534 host test program (host/J2534HostTest.cpp) built for Windows
// loads QALVO32.dll under wine and runs each case against the logger
// simulator, whose pseudo-terminal is the prefix's COM5. Built once per
// Windows build: the 32-bit DLL under "wine", the 64-bit test variant under
// the 64-bit loader (WINE_LOADER).
#include "tests/passthru/HostRunner.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace qalvo {
namespace {

class PassThruHostUnderWine : public ::testing::TestWithParam<const char*> {};

TEST_P(PassThruHostUnderWine, Case)
{
    const char* prefix = std::getenv("WINEPREFIX");
    ASSERT_NE(prefix, nullptr);
    sim::LoggerSim sim(sim::Vehicle::standard());
    std::string error;
    ASSERT_TRUE(sim.start(&error)) << error;
    std::string com5 = std::string(prefix) + "/dosdevices/com5";
    unlink(com5.c_str());
    ASSERT_EQ(symlink(sim.slavePath().c_str(), com5.c_str()), 0);
    test::TempDir folder;
    test::HostRun run =
        test::Run_host({WINE_LOADER, J2534_HOST, QALVO32_DLL, GetParam()}, folder.path(), {"QALVO32_PORT=COM5"}, sim);
    std::printf("%s", run.output.c_str()); // every call and its code
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("FAILED"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(std::string(GetParam()) + ": 0 failed"), std::string::npos) << run.output;
    unlink(com5.c_str());
    sim.stop();
}

// A host finds the DLL as the registration program left it in the registry
// view of its bitness, and no longer once it is removed.
TEST(PassThruRegistration, HostsFindTheRegisteredLibrary)
{
    const char* prefix = std::getenv("WINEPREFIX");
    ASSERT_NE(prefix, nullptr);
    sim::LoggerSim sim(sim::Vehicle::standard());
    std::string error;
    ASSERT_TRUE(sim.start(&error)) << error;
    std::string com5 = std::string(prefix) + "/dosdevices/com5";
    unlink(com5.c_str());
    ASSERT_EQ(symlink(sim.slavePath().c_str(), com5.c_str()), 0);
    test::TempDir folder;
    test::HostRun registered = test::Run_host({WINE_LOADER, QALVO32_REGISTER}, folder.path(), {}, sim);
    EXPECT_EQ(registered.status, 0) << registered.output;
    EXPECT_NE(registered.output.find("PassThruSupport.04.04\\Qalvo LLC - QALVO32"), std::string::npos)
        << registered.output;
    test::HostRun run =
        test::Run_host({WINE_LOADER, J2534_HOST, "registry", "iso11"}, folder.path(), {"QALVO32_PORT=COM5"}, sim);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("ok the registry names "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("QALVO32.dll\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("iso11: 0 failed"), std::string::npos) << run.output;
    test::HostRun removed = test::Run_host({WINE_LOADER, QALVO32_REGISTER, "/u"}, folder.path(), {}, sim);
    EXPECT_EQ(removed.status, 0) << removed.output;
    test::HostRun gone =
        test::Run_host({WINE_LOADER, J2534_HOST, "registry", "iso11"}, folder.path(), {"QALVO32_PORT=COM5"}, sim);
    EXPECT_NE(gone.status, 0);
    EXPECT_NE(gone.output.find("no J2534 library of Qalvo LLC in the registry"), std::string::npos) << gone.output;
    unlink(com5.c_str());
    sim.stop();
}

INSTANTIATE_TEST_SUITE_P(Cases, PassThruHostUnderWine,
                         ::testing::Values("iso11", "iso29", "threads", "unplug", "close", "ids", "compliance",
                                           "late150", "late1000", "periodic"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
} // namespace qalvo
