// The calls of the J2534 host test program: the library loaded by its path
// (or, on Windows, as the registry names it), each J2534 call checked against
// the code J2534-1 gives, and the requests to the program that runs this one.
#include "tests/passthru/host/HostCalls.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <cstdio>
#include <cstring>
#include <mutex>

namespace host {

Api api;

namespace {

std::mutex printing;
int failures = 0;

template <class F>
bool Find(void* library, F& f, const char* name)
{
#if defined(_WIN32)
    FARPROC p = GetProcAddress(static_cast<HMODULE>(library), name);
    f = reinterpret_cast<F>(reinterpret_cast<void (*)()>(p));
#else
    f = reinterpret_cast<F>(dlsym(library, name));
#endif
    if (!f)
        std::printf("FAILED missing export %s\n", name);
    return f != nullptr;
}

#if defined(_WIN32)
std::string Read_text(HKEY key, const char* name)
{
    char value[MAX_PATH] = {};
    DWORD size = sizeof value - 1, type = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return std::string();
    return value;
}
#endif

} // namespace

#if defined(_WIN32)
// The FunctionLibrary of the first device whose vendor is Qalvo LLC.
std::string Find_in_registry()
{
    HKEY base = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\PassThruSupport.04.04", 0, KEY_READ, &base) != ERROR_SUCCESS)
        return std::string();
    std::string library;
    char name[256];
    for (DWORD i = 0; library.empty(); ++i) {
        DWORD size = sizeof name;
        if (RegEnumKeyExA(base, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        HKEY device = nullptr;
        if (RegOpenKeyExA(base, name, 0, KEY_READ, &device) != ERROR_SUCCESS)
            continue;
        if (Read_text(device, "Vendor") == "Qalvo LLC")
            library = Read_text(device, "FunctionLibrary");
        RegCloseKey(device);
    }
    RegCloseKey(base);
    return library;
}
#endif

bool Load(const char* path)
{
#if defined(_WIN32)
    void* library = reinterpret_cast<void*>(LoadLibraryA(path));
#else
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
#endif
    if (!library) {
        std::printf("FAILED cannot load %s\n", path);
        return false;
    }
    return Find(library, api.Open, "PassThruOpen") && Find(library, api.Close, "PassThruClose") &&
           Find(library, api.Connect, "PassThruConnect") && Find(library, api.Disconnect, "PassThruDisconnect") &&
           Find(library, api.ReadMsgs, "PassThruReadMsgs") && Find(library, api.WriteMsgs, "PassThruWriteMsgs") &&
           Find(library, api.StartPeriodicMsg, "PassThruStartPeriodicMsg") &&
           Find(library, api.StopPeriodicMsg, "PassThruStopPeriodicMsg") &&
           Find(library, api.StartMsgFilter, "PassThruStartMsgFilter") &&
           Find(library, api.StopMsgFilter, "PassThruStopMsgFilter") &&
           Find(library, api.SetProgrammingVoltage, "PassThruSetProgrammingVoltage") &&
           Find(library, api.ReadVersion, "PassThruReadVersion") &&
           Find(library, api.GetLastError, "PassThruGetLastError") && Find(library, api.Ioctl, "PassThruIoctl");
}

std::string Last_error()
{
    char text[PASSTHRU_LAST_ERROR_SIZE] = {};
    api.GetLastError(text);
    return text;
}

void Check(bool ok, const std::string& what)
{
    std::lock_guard<std::mutex> lock(printing);
    std::printf("%s %s\n", ok ? "ok" : "FAILED", what.c_str());
    std::fflush(stdout);
    if (!ok)
        ++failures;
}

// One call's J2534 code against the one J2534-1 gives for the case.
void Code(J2534_ULONG got, J2534_ULONG want, const std::string& call)
{
    char detail[64];
    std::snprintf(detail, sizeof detail, " -> 0x%02X", static_cast<unsigned>(got));
    std::string line = call + detail;
    if (got != want) {
        char expected[32];
        std::snprintf(expected, sizeof expected, " (want 0x%02X: ", static_cast<unsigned>(want));
        line += expected + Last_error() + ")";
    }
    Check(got == want, line);
}

long long Ms_since(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Asks the runner to act on the simulator and waits for its answer.
void Ask(const char* request)
{
    {
        std::lock_guard<std::mutex> lock(printing);
        std::printf("@%s\n", request);
        std::fflush(stdout);
    }
    char answer[64];
    if (!std::fgets(answer, sizeof answer, stdin))
        Check(false, std::string("no answer to @") + request);
}

PASSTHRU_MSG Msg(J2534_ULONG protocol, std::vector<unsigned char> data, J2534_ULONG txFlags)
{
    PASSTHRU_MSG m;
    std::memset(&m, 0, sizeof m);
    m.ProtocolID = protocol;
    m.TxFlags = txFlags;
    m.DataSize = static_cast<J2534_ULONG>(data.size());
    std::memcpy(m.Data, data.data(), data.size());
    return m;
}

std::vector<unsigned char> Id(std::uint32_t id)
{
    return {static_cast<unsigned char>(id >> 24), static_cast<unsigned char>(id >> 16),
            static_cast<unsigned char>(id >> 8), static_cast<unsigned char>(id)};
}

std::uint32_t Id_of(const PASSTHRU_MSG& m)
{
    return static_cast<std::uint32_t>(m.Data[0]) << 24 | static_cast<std::uint32_t>(m.Data[1]) << 16 |
           static_cast<std::uint32_t>(m.Data[2]) << 8 | m.Data[3];
}

std::string Hex(std::uint32_t v)
{
    char b[16];
    std::snprintf(b, sizeof b, "%X", static_cast<unsigned>(v));
    return b;
}

J2534_ULONG Open()
{
    J2534_ULONG device = 0;
    J2534_ULONG s = api.Open(nullptr, &device);
    Code(s, STATUS_NOERROR, "PassThruOpen");
    Check(device == QALVO_DEVICE_ID, "device id " + std::to_string(device));
    return device;
}

J2534_ULONG Connect(J2534_ULONG device, J2534_ULONG protocol, J2534_ULONG flags, J2534_ULONG want)
{
    J2534_ULONG channel = 0;
    Code(api.Connect(device, protocol, flags, 500000, &channel), want,
         "PassThruConnect protocol " + std::to_string(protocol) + " flags 0x" + Hex(flags));
    return channel;
}

J2534_ULONG Write(J2534_ULONG channel, PASSTHRU_MSG m, J2534_ULONG timeout)
{
    J2534_ULONG count = 1;
    return api.WriteMsgs(channel, &m, &count, timeout);
}

J2534_ULONG Filter(J2534_ULONG channel, J2534_ULONG type, PASSTHRU_MSG mask, PASSTHRU_MSG pattern,
                   PASSTHRU_MSG* flow, J2534_ULONG want, const std::string& what)
{
    J2534_ULONG id = 0xFFFFFFFF;
    Code(api.StartMsgFilter(channel, type, &mask, &pattern, flow, &id), want, "PassThruStartMsgFilter " + what);
    return id;
}

void Flow_control_filter(J2534_ULONG channel, std::uint32_t response, std::uint32_t request, J2534_ULONG flags,
                         std::vector<J2534_ULONG>& ids)
{
    PASSTHRU_MSG fc = Msg(ISO15765, Id(request), flags);
    ids.push_back(Filter(channel, FLOW_CONTROL_FILTER, Msg(ISO15765, Id(0xFFFFFFFF), flags),
                         Msg(ISO15765, Id(response), flags), &fc, STATUS_NOERROR,
                         "flow control " + Hex(response) + "/" + Hex(request)));
    for (std::size_t i = 0; i + 1 < ids.size(); ++i)
        if (ids[i] == ids.back())
            Check(false, "filter ids are unique");
}

void Set_config(J2534_ULONG channel, std::vector<SCONFIG> params, J2534_ULONG want, const std::string& what)
{
    SCONFIG_LIST list{static_cast<J2534_ULONG>(params.size()), params.data()};
    Code(api.Ioctl(channel, SET_CONFIG, &list, nullptr), want, "SET_CONFIG " + what);
}

J2534_ULONG Get_config(J2534_ULONG channel, J2534_ULONG parameter)
{
    SCONFIG p{parameter, 0xDEADBEEF};
    SCONFIG_LIST list{1, &p};
    Code(api.Ioctl(channel, GET_CONFIG, &list, nullptr), STATUS_NOERROR, "GET_CONFIG 0x" + Hex(parameter));
    return p.Value;
}

// Reads one message at a time (as compliance hosts do) until `timeout` ms
// pass without one; returns the received messages that are not the host's
// own (loop-back copies and indications are counted in *own).
std::vector<PASSTHRU_MSG> Read_answers(J2534_ULONG channel, J2534_ULONG timeout, std::vector<PASSTHRU_MSG>* own)
{
    std::vector<PASSTHRU_MSG> answers;
    for (int k = 0; k < 100; ++k) {
        PASSTHRU_MSG m;
        J2534_ULONG n = 1;
        J2534_ULONG s = api.ReadMsgs(channel, &m, &n, timeout);
        if (s == ERR_BUFFER_EMPTY && n == 0)
            break;
        if (s != STATUS_NOERROR || n != 1) {
            Code(s, STATUS_NOERROR, "PassThruReadMsgs of one message");
            break;
        }
        if ((m.RxStatus & (TX_MSG_TYPE | ISO15765_FIRST_FRAME)) != 0) {
            if (own)
                own->push_back(m);
            continue;
        }
        answers.push_back(m);
    }
    return answers;
}

bool Answered_by(const std::vector<PASSTHRU_MSG>& answers, std::uint32_t id, unsigned char service)
{
    for (const PASSTHRU_MSG& m : answers)
        if (Id_of(m) == id && m.DataSize > 4 && m.Data[4] == service)
            return true;
    return false;
}

int Failures()
{
    std::lock_guard<std::mutex> lock(printing);
    return failures;
}

} // namespace host
