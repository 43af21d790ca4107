// Checks the Win32 serial port class on the COM port named by its argument,
// behind which the logger simulator answers. One line per check ("ok ..." or
// "FAILED ..."); exit status 0 when all passed.
#include "transport/CSerial.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>

using namespace qalvo;

namespace {

int failures = 0;

void Check(bool ok, const char* what, long long detail = 0)
{
    std::printf("%s %s (%lld)\n", ok ? "ok" : "FAILED", what, detail);
    if (!ok)
        ++failures;
}

long long Elapsed(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

// Reads byte by byte up to the prompt, each byte within `timeoutMs`.
std::string Read_reply(CSerial& port, uint32_t timeoutMs)
{
    std::string reply;
    for (int i = 0; i < 200; ++i) {
        char c = 0;
        uint32_t count = 0;
        if (port.Read(&c, 1, &count, nullptr, timeoutMs) != 0 || count != 1)
            break;
        reply += c;
        if (c == '>')
            break;
    }
    return reply;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::printf("usage: SerialHost COM5 COM77\n");
        return 2;
    }
    const std::string path = CSerial::PortPath(argv[1]);
    const std::string missing = CSerial::PortPath(argv[2]);
    Check(path == std::string("\\\\.\\") + argv[1], "a bare name gets the device prefix");
    Check(CSerial::PortPath(path) == path, "a device path stands as it is");

    CSerial port;
    Check(port.Read(nullptr, 1) == kSerialInvalidHandle, "read on a closed port", port.LastError());
    Check(port.GetBaudRate() == -1 && port.LastError() == kSerialInvalidHandle, "getter on a closed port");
    Check(port.Close() == 0, "close of a closed port");
    Check(port.Open(path) == 0 && port.IsOpen(), "open", port.LastError());
    Check(port.Open(path) == kSerialAlreadyInitialized && port.IsOpen(), "second open", port.LastError());
    Check(port.GetEventMask() == 0xC1, "event mask after open", port.GetEventMask());

    CSerial absent;
    int32_t code = absent.Open(missing);
    Check(code != 0 && !absent.IsOpen(), "open of a missing port", code);

    Check(port.SetFlowControl(3) == kSerialInvalidArg, "flow control kind 3");
    Check(port.SetReadMode(2) == kSerialInvalidArg, "read mode 2");
    Check(port.SetFlowControl(CSerial::FlowNone) == 0 && port.GetFlowControl() == CSerial::FlowNone, "no flow control",
          port.LastError());
    Check(port.SetLineFormat(115200, 8, kSerialNoParity, kSerialOneStopBit) == 0, "line format", port.LastError());
    Check(port.GetBaudRate() == 115200 && port.GetByteSize() == 8 && port.GetParity() == kSerialNoParity,
          "line format read back", port.GetBaudRate());
    port.Purge();

    // Non-blocking: nothing there, at once.
    char cell = 0;
    uint32_t count = 99;
    auto start = std::chrono::steady_clock::now();
    code = port.Read(&cell, 1, &count, nullptr, kSerialInfinite);
    Check(code == 0 && count == 0 && Elapsed(start) < 500, "non-blocking read of nothing", Elapsed(start));

    // Blocking with a time-out: 1460 after about the time-out, nothing read.
    Check(port.SetReadMode(CSerial::ReadBlocking) == 0, "blocking mode", port.LastError());
    start = std::chrono::steady_clock::now();
    code = port.Read(&cell, 1, &count, nullptr, 100);
    long long waited = Elapsed(start);
    Check(code == kSerialTimeout && count == 0 && waited >= 90 && waited < 1500, "blocking read times out", waited);

    start = std::chrono::steady_clock::now();
    code = port.WaitForEvent(nullptr, 100);
    waited = Elapsed(start);
    // Windows times the wait out; wine aborts event waits on a pseudo-terminal
    // (995). Neither may look like an event that did not happen.
    Check(code != 0 && waited < 1500 && port.GetEventType() == 0, "event wait ends without an event",
          code * 10000LL + waited);

    // A command and its answer, then the prompt as the last byte.
    code = port.WriteText("ATI\r", &count);
    Check(code == 0 && count == 4, "write", code);
    std::string reply = Read_reply(port, 1000);
    Check(reply.find("ELM327") != std::string::npos && !reply.empty() && reply.back() == '>', "answer read",
          static_cast<long long>(reply.size()));

    // Non-blocking reads take what is there.
    port.SetReadMode(CSerial::ReadNonBlocking);
    port.WriteText("ATI\r");
    Sleep(300);
    char buffer[200];
    code = port.Read(buffer, sizeof buffer, &count);
    Check(code == 0 && count > 0 && buffer[count - 1] == '>', "non-blocking read of a whole answer", count);

    Check(port.Close() == 0 && !port.IsOpen(), "close");
    Check(port.Read(&cell, 1) == kSerialInvalidHandle, "read after close");

    // A port opened without overlapped I/O takes no time-outs.
    CSerial plain;
    Check(plain.Open(path, 0, 0, false) == 0, "plain open", plain.LastError());
    Check(plain.Read(&cell, 1, &count, nullptr, 100) == kSerialInvalidFunction, "plain port refuses a time-out");
    plain.Close();

    std::fflush(stdout);
    return failures ? 1 : 0;
}
