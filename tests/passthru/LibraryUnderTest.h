#pragma once
// libqalvo32.so loaded with dlopen, as a J2534 host loads it, against the
// logger simulator on a pseudo-terminal (named by QALVO32_PORT): the
// library's functions found by name and a fixture that starts a simulated
// logger for each test.
#include "passthru/j2534.h"
#include "tests/support/TestFiles.h"
#include "tools/logger-sim/LoggerSim.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace qalvo {

using sim::LoggerSim;
using sim::Vehicle;

// The library's functions, found by name in the loaded library.
struct Library {
    decltype(&::PassThruOpen) Open;
    decltype(&::PassThruClose) Close;
    decltype(&::PassThruConnect) Connect;
    decltype(&::PassThruDisconnect) Disconnect;
    decltype(&::PassThruReadMsgs) ReadMsgs;
    decltype(&::PassThruWriteMsgs) WriteMsgs;
    decltype(&::PassThruStartPeriodicMsg) StartPeriodicMsg;
    decltype(&::PassThruStopPeriodicMsg) StopPeriodicMsg;
    decltype(&::PassThruStartMsgFilter) StartMsgFilter;
    decltype(&::PassThruStopMsgFilter) StopMsgFilter;
    decltype(&::PassThruSetProgrammingVoltage) SetProgrammingVoltage;
    decltype(&::PassThruReadVersion) ReadVersion;
    decltype(&::PassThruGetLastError) GetLastError;
    decltype(&::PassThruIoctl) Ioctl;

    static Library& Get()
    {
        static Library lib;
        return lib;
    }
    // The folder the library writes "errorlog.txt" into.
    std::string folder() const { return dir.path(); }

private:
    Library()
    {
        // The error log goes to the current folder at the first call.
        if (chdir(dir.path().c_str()) != 0)
            ADD_FAILURE() << "chdir";
        handle = dlopen(QALVO32_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            ADD_FAILURE() << dlerror();
            std::abort();
        }
        Find(Open, "PassThruOpen");
        Find(Close, "PassThruClose");
        Find(Connect, "PassThruConnect");
        Find(Disconnect, "PassThruDisconnect");
        Find(ReadMsgs, "PassThruReadMsgs");
        Find(WriteMsgs, "PassThruWriteMsgs");
        Find(StartPeriodicMsg, "PassThruStartPeriodicMsg");
        Find(StopPeriodicMsg, "PassThruStopPeriodicMsg");
        Find(StartMsgFilter, "PassThruStartMsgFilter");
        Find(StopMsgFilter, "PassThruStopMsgFilter");
        Find(SetProgrammingVoltage, "PassThruSetProgrammingVoltage");
        Find(ReadVersion, "PassThruReadVersion");
        Find(GetLastError, "PassThruGetLastError");
        Find(Ioctl, "PassThruIoctl");
    }
    template <class F>
    void Find(F& f, const char* name)
    {
        f = reinterpret_cast<F>(dlsym(handle, name));
        if (!f) {
            ADD_FAILURE() << "missing " << name;
            std::abort();
        }
    }

    test::TempDir dir;
    void* handle = nullptr;
};

inline PASSTHRU_MSG Message(J2534_ULONG protocol, std::vector<unsigned char> data)
{
    PASSTHRU_MSG m;
    std::memset(&m, 0, sizeof m);
    m.ProtocolID = protocol;
    m.DataSize = static_cast<J2534_ULONG>(data.size());
    std::memcpy(m.Data, data.data(), data.size());
    return m;
}

inline std::vector<unsigned char> Data(const PASSTHRU_MSG& m)
{
    return std::vector<unsigned char>(m.Data, m.Data + m.DataSize);
}

inline std::vector<unsigned char> Text(std::vector<unsigned char> head, const std::string& text)
{
    head.insert(head.end(), text.begin(), text.end());
    return head;
}

inline std::uint32_t Le32(const PASSTHRU_MSG& m, int at)
{
    return m.Data[at] | m.Data[at + 1] << 8 | m.Data[at + 2] << 16 | static_cast<std::uint32_t>(m.Data[at + 3]) << 24;
}

class PassThruLibrary : public ::testing::Test {
protected:
    Library& lib = Library::Get();
    std::unique_ptr<LoggerSim> sim;
    std::unique_ptr<test::ScopedEnv> port;
    std::size_t logStart = 0; // the log's size when this test opened the device

    void Start(Vehicle vehicle = Vehicle::standard())
    {
        port.reset();
        sim.reset();
        sim = std::make_unique<LoggerSim>(std::move(vehicle));
        std::string error;
        ASSERT_TRUE(sim->start(&error)) << error;
        port = std::make_unique<test::ScopedEnv>("QALVO32_PORT", sim->slavePath().c_str());
    }
    void TearDown() override
    {
        lib.Close(QALVO_DEVICE_ID);
        port.reset();
        if (sim)
            sim->stop();
    }
    std::string LastError()
    {
        char text[PASSTHRU_LAST_ERROR_SIZE];
        EXPECT_EQ(lib.GetLastError(text), static_cast<J2534_ULONG>(STATUS_NOERROR));
        return text;
    }
    void Open()
    {
        logStart = test::ReadFile(lib.folder() + "/errorlog.txt").size();
        J2534_ULONG device = 0;
        ASSERT_EQ(lib.Open(nullptr, &device), static_cast<J2534_ULONG>(STATUS_NOERROR)) << LastError();
        ASSERT_EQ(device, static_cast<J2534_ULONG>(QALVO_DEVICE_ID));
        sim->clearTranscript();
    }
    J2534_ULONG Connect(J2534_ULONG protocol, J2534_ULONG flags = 0, J2534_ULONG baud = 500000)
    {
        J2534_ULONG channel = 0;
        J2534_ULONG status = lib.Connect(QALVO_DEVICE_ID, protocol, flags, baud, &channel);
        if (status == STATUS_NOERROR) {
            EXPECT_EQ(channel, static_cast<J2534_ULONG>(QALVO_CHANNEL_ID));
        }
        return status;
    }
    J2534_ULONG Write(std::vector<PASSTHRU_MSG> msgs)
    {
        J2534_ULONG count = static_cast<J2534_ULONG>(msgs.size());
        return lib.WriteMsgs(QALVO_CHANNEL_ID, msgs.data(), &count, 100);
    }
    // Reads up to `wanted` messages; the status goes to *status.
    // The CAN monitor's lines are taken from the port as they come: its reads wait
    // (timeoutMs) rather than race the pty.
    std::vector<PASSTHRU_MSG> Read(J2534_ULONG wanted, J2534_ULONG* status = nullptr, J2534_ULONG timeoutMs = 0)
    {
        std::vector<PASSTHRU_MSG> msgs(wanted + 1);
        J2534_ULONG count = wanted;
        J2534_ULONG s = lib.ReadMsgs(QALVO_CHANNEL_ID, msgs.data(), &count, timeoutMs);
        if (status)
            *status = s;
        EXPECT_LE(count, wanted);
        msgs.resize(count);
        return msgs;
    }
    // The log as written so far. While a device is open the library writes
    // it each second: this waits (up to 5 s) until `awaited` is in what this
    // test's open wrote.
    std::string ErrorLog(const std::string& awaited)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        std::string log = test::ReadFile(lib.folder() + "/errorlog.txt");
        while (log.find(awaited, logStart) == std::string::npos && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            log = test::ReadFile(lib.folder() + "/errorlog.txt");
        }
        return log;
    }
};

} // namespace qalvo
