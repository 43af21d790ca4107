// QALVO32.dll under wine: the Windows host program loads it and runs open,
// connect, write, read, version and battery voltage against the simulator,
// whose pseudo-terminal is the prefix's COM5. Built once per Windows build:
// the 32-bit DLL under "wine", the 64-bit test variant under the 64-bit loader
// (WINE_LOADER).
#include "tests/support/TestFiles.h"
#include "tests/passthru/WinePort.h"
#include "tools/logger-sim/LoggerSim.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace qalvo {
namespace {

std::string Quoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

struct HostRun {
    std::string output;
    int status = -1;
};

// Runs a Windows program under wine in `folder`.
HostRun Run_wine(const std::string& folder, const std::string& extraEnv, const std::string& program,
                 const std::string& arguments)
{
    std::string command =
        "cd " + Quoted(folder) + " && " + extraEnv + " timeout 120 " + Quoted(WINE_LOADER) + " " + Quoted(program) + " " + arguments + " 2>&1";
    HostRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe))
        run.output += buffer;
    // The Windows program's standard output ends its lines with CR LF.
    run.output.erase(std::remove(run.output.begin(), run.output.end(), '\r'), run.output.end());
    int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

HostRun Run_host(const std::string& folder, const std::string& extraEnv)
{
    return Run_wine(folder, extraEnv, QALVO32_HOST, Quoted(QALVO32_DLL));
}

class PassThruWine : public test::WinePort {
protected:
    void Expect_scenario(const HostRun& run)
    {
        EXPECT_EQ(run.status, 0) << run.output;
        for (const char* line :
             {"resolve PassThruOpen ok\n", "resolve PassThruIoctl ok\n", "lasterror-text Device not opened\n",
              "open 0\n", "device 77\n", "connect 0\n", "channel 88\n", "write 0\n", "read 9 count 3\n",
              "msg 9 4 00 00 07 DF\n", "msg 0 10 00 00 07 E8 41 00 ", "msg 0 10 00 00 07 E9 41 00 ",
              "version-text 1.4 0.4b 04.04\n", "vbatt-mv 12600\n", "disconnect 0\n", "close 0\n"})
            EXPECT_NE(run.output.find(line), std::string::npos) << line << " missing from\n" << run.output;
        // The request to 7DF needs no header command: the connect set it.
        EXPECT_EQ(sim.commands(),
                  (std::vector<std::string>{"\x1A", "exit", "obdecho", "ATWS", "ATE0", "ATSP6", "ATH1", "ATCAF0",
                                            "ATSH7DF", "020100", "020100", "ATRV"}));
        std::string log = test::ReadFile(folder.path() + "/errorlog.txt");
        EXPECT_EQ(log.rfind("Qalvo OBD-II, J1939, & DAQ J2534 support DLL version 0.4b\n", 0), 0u);
        EXPECT_NE(log.find("PassThruClose(77)\n"), std::string::npos);
    }

    test::TempDir folder;
};

TEST_F(PassThruWine, DiscoveryFindsTheRegisteredPort)
{
    HostRun run = Run_host(folder.path(), "env -u QALVO32_PORT");
    Expect_scenario(run);
    EXPECT_NE(test::ReadFile(folder.path() + "/errorlog.txt").find("1: COM PORT: \\\\.\\COM5, NAME: Qalvo Data Logger (COM5)\n"),
              std::string::npos);
}

TEST_F(PassThruWine, PortNamedByTheEnvironment)
{
    HostRun run = Run_host(folder.path(), "QALVO32_PORT=COM5");
    Expect_scenario(run);
    EXPECT_NE(test::ReadFile(folder.path() + "/errorlog.txt").find("1: COM PORT: \\\\.\\COM5, NAME: Qalvo logger (COM5)\n"),
              std::string::npos);
}

TEST_F(PassThruWine, SerialPortClass)
{
    HostRun run = Run_wine(folder.path(), "", SERIAL_HOST, "COM5 COM77");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("FAILED"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("ok answer read"), std::string::npos) << run.output;
}

} // namespace
} // namespace qalvo
