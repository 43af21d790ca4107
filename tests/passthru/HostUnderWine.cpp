// The J2534 host test program (host/J2534HostTest.cpp) built for Windows
// loads QALVO32.dll under wine and runs each case against the logger
// simulator, whose pseudo-terminal is the prefix's COM5. Built once per
// Windows build: the 32-bit DLL under "wine", the 64-bit test variant under
// the 64-bit loader (WINE_LOADER).
#include "tests/passthru/HostRunner.h"
#include "tests/passthru/WinePort.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace qalvo {
namespace {

// The host test program under wine, its log in a folder of its own.
class WineHost : public test::WinePort {
protected:
    // The host test program with the library it loads and its case.
    test::HostRun Host(const std::string& library, const std::string& name)
    {
        return test::Run_host({WINE_LOADER, J2534_HOST, library, name}, folder.path(), {"QALVO32_PORT=COM5"}, sim);
    }

    test::TempDir folder;
};

class PassThruHostUnderWine : public WineHost, public ::testing::WithParamInterface<const char*> {};

TEST_P(PassThruHostUnderWine, Case)
{
    test::HostRun run = Host(QALVO32_DLL, GetParam());
    std::printf("%s", run.output.c_str()); // every call and its code
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("FAILED"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(std::string(GetParam()) + ": 0 failed"), std::string::npos) << run.output;
}

// A host finds the DLL as the registration program left it in the registry
// view of its bitness, and no longer once it is removed.
using PassThruRegistration = WineHost;

TEST_F(PassThruRegistration, HostsFindTheRegisteredLibrary)
{
    test::HostRun registered = test::Run_host({WINE_LOADER, QALVO32_REGISTER}, folder.path(), {}, sim);
    EXPECT_EQ(registered.status, 0) << registered.output;
    EXPECT_NE(registered.output.find("PassThruSupport.04.04\\Qalvo LLC - QALVO32"), std::string::npos)
        << registered.output;
    test::HostRun run = Host("registry", "iso11");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("ok the registry names "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("QALVO32.dll\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("iso11: 0 failed"), std::string::npos) << run.output;
    test::HostRun removed = test::Run_host({WINE_LOADER, QALVO32_REGISTER, "/u"}, folder.path(), {}, sim);
    EXPECT_EQ(removed.status, 0) << removed.output;
    EXPECT_NE(removed.output.find("removed HKEY_LOCAL_MACHINE\\"), std::string::npos) << removed.output;
    test::HostRun again = test::Run_host({WINE_LOADER, QALVO32_REGISTER, "/u"}, folder.path(), {}, sim);
    EXPECT_EQ(again.status, 0) << again.output;
    EXPECT_NE(again.output.find("nothing to remove"), std::string::npos) << again.output;
    test::HostRun gone = Host("registry", "iso11");
    EXPECT_NE(gone.status, 0);
    EXPECT_NE(gone.output.find("no J2534 library of Qalvo LLC in the registry"), std::string::npos) << gone.output;
}

INSTANTIATE_TEST_SUITE_P(Cases, PassThruHostUnderWine,
                         ::testing::Values("iso11", "iso29", "threads", "unplug", "close", "ids", "compliance",
                                           "late150", "late1000", "periodic", "recover", "obd", "obd150"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
} // namespace qalvo
