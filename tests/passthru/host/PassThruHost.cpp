// Loads QALVO32.dll by its path, finds each export by plain name, decorated
// name and both ordinals (the 64-bit test variant: plain name and ordinal;
// x64 has no name decoration), checks they lead to the same function, and runs
// open, connect, write, read, version, battery voltage, disconnect and close,
// printing one line per step. Exit status 0 when every step gave the status
// expected; the test that runs it checks the printed messages.
#include "passthru/j2534.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Each entry gives an export's plain name, its ordinal, the argument byte count that forms the
// 32-bit decorated name "_" + name + "@" + argBytes, and the ordinal of that decorated name.
struct Export {
    const char* name;
    int ordinal;
    int argBytes;
    int decoratedOrdinal;
};

// Plain ordinals run 1 to 14 and index byOrdinal directly, so every ordinal here must stay below
// that array's size of 15.
const Export kExports[] = {
    {"PassThruOpen", 1, 8, 20},           {"PassThruClose", 2, 4, 15},
    {"PassThruConnect", 3, 20, 16},       {"PassThruDisconnect", 4, 4, 17},
    {"PassThruReadMsgs", 5, 16, 21},      {"PassThruWriteMsgs", 6, 16, 28},
    {"PassThruStartPeriodicMsg", 7, 16, 25}, {"PassThruStopPeriodicMsg", 8, 8, 27},
    {"PassThruStartMsgFilter", 9, 24, 24}, {"PassThruStopMsgFilter", 10, 8, 26},
    {"PassThruSetProgrammingVoltage", 11, 12, 23}, {"PassThruReadVersion", 12, 16, 22},
    {"PassThruGetLastError", 13, 4, 18},  {"PassThruIoctl", 14, 16, 19},
};

// Each resolve or call whose status differs from the expected one adds one, and main's exit status
// is 1 whenever this is not zero.
int failures = 0;

// void(*)() is the one function type any function pointer may pass through.
template <class F>
F As(FARPROC p)
{
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(p));
}

// Prints the status on every call, not only on failure, so the test that runs this program can
// compare the printed values.
void Check(const char* step, unsigned long status, unsigned long expected)
{
    std::printf("%s %lu\n", step, status);
    if (status != expected) {
        std::printf("FAILED %s: expected %lu\n", step, expected);
        ++failures;
    }
}

// The decorated name of the 32-bit build; on x64 the plain name.
FARPROC Decorated(HMODULE dll, const char* plain, const char* decorated)
{
#if defined(_WIN64)
    (void)decorated;
    return GetProcAddress(dll, plain);
#else
    (void)plain;
    return GetProcAddress(dll, decorated);
#endif
}

} // namespace

int main(int argc, char** argv)
{
    // Exit code 2 marks a usage error, apart from 1, which marks a failed step.
    if (argc < 2) {
        std::printf("usage: PassThruHost QALVO32.dll\n");
        return 2;
    }
    HMODULE dll = LoadLibraryA(argv[1]);
    if (!dll) {
        std::printf("FAILED load %lu\n", GetLastError());
        return 1;
    }
    // Indexed by plain ordinal, so slot 0 is never filled.
    FARPROC byOrdinal[15] = {};
    for (const Export& e : kExports) {
        FARPROC a = GetProcAddress(dll, e.name);
        FARPROC c = GetProcAddress(dll, MAKEINTRESOURCEA(e.ordinal));
#if defined(_WIN64)
        // Checking `a` first stops two null lookups from comparing equal and passing.
        bool same = a && a == c;
#else
        std::string decorated = "_" + std::string(e.name) + "@" + std::to_string(e.argBytes);
        FARPROC b = GetProcAddress(dll, decorated.c_str());
        FARPROC d = GetProcAddress(dll, MAKEINTRESOURCEA(e.decoratedOrdinal));
        // All four ways must give the same non-null address, or the export counts as failed.
        bool same = a && a == b && a == c && a == d;
#endif
        std::printf("resolve %s %s\n", e.name, same ? "ok" : "FAILED");
        if (!same)
            ++failures;
        // Stored even when the export failed, but the early return below keeps any null pointer
        // from being called.
        byOrdinal[e.ordinal] = c;
    }
    // Stops before the calls below could go through a null or mismatched pointer.
    if (failures)
        return 1;

    // Each call goes through the function found by one of the three ways.
    auto open = As<J2534_ULONG(PTAPI*)(void*, J2534_ULONG*)>(byOrdinal[1]);
    auto close = As<J2534_ULONG(PTAPI*)(J2534_ULONG)>(Decorated(dll, "PassThruClose", "_PassThruClose@4"));
    auto connect = As<J2534_ULONG(PTAPI*)(J2534_ULONG, J2534_ULONG, J2534_ULONG, J2534_ULONG,
                                                        J2534_ULONG*)>(Decorated(dll, "PassThruConnect", "_PassThruConnect@20"));
    auto disconnect = As<J2534_ULONG(PTAPI*)(J2534_ULONG)>(GetProcAddress(dll, "PassThruDisconnect"));
    auto readMsgs = As<J2534_ULONG(PTAPI*)(J2534_ULONG, PASSTHRU_MSG*, J2534_ULONG*, J2534_ULONG)>(
        GetProcAddress(dll, "PassThruReadMsgs"));
    auto writeMsgs = As<J2534_ULONG(PTAPI*)(J2534_ULONG, PASSTHRU_MSG*, J2534_ULONG*, J2534_ULONG)>(
        Decorated(dll, "PassThruWriteMsgs", "_PassThruWriteMsgs@16"));
    auto readVersion =
        As<J2534_ULONG(PTAPI*)(J2534_ULONG, char*, char*, char*)>(byOrdinal[12]);
    auto getLastError = As<J2534_ULONG(PTAPI*)(char*)>(GetProcAddress(dll, "PassThruGetLastError"));
    auto ioctl = As<J2534_ULONG(PTAPI*)(J2534_ULONG, J2534_ULONG, void*, void*)>(byOrdinal[14]);

    char text[PASSTHRU_LAST_ERROR_SIZE];
    Check("lasterror", getLastError(text), STATUS_NOERROR);
    std::printf("lasterror-text %s\n", text);

    J2534_ULONG device = 0;
    // A null name is passed to open, and the device id comes back through `device`.
    J2534_ULONG status = open(nullptr, &device);
    Check("open", status, STATUS_NOERROR);
    // Without a device id nothing later can run, so the DLL's own error text is printed and the
    // program exits.
    if (status != STATUS_NOERROR) {
        getLastError(text);
        std::printf("open-error %s\n", text);
        return 1;
    }
    std::printf("device %lu\n", static_cast<unsigned long>(device));

    J2534_ULONG channel = 0;
    // Flags 0 and 500000 baud; the channel is printed even when connect fails, so the output shows
    // what came back.
    Check("connect", connect(device, ISO15765, 0, 500000, &channel), STATUS_NOERROR);
    std::printf("channel %lu\n", static_cast<unsigned long>(channel));

    // Ten slots, so the read below can take up to ten messages; only the first is zeroed and
    // filled for the write.
    static PASSTHRU_MSG msgs[10];
    std::memset(&msgs[0], 0, sizeof msgs[0]);
    msgs[0].ProtocolID = ISO15765;
    msgs[0].DataSize = 6;
    // The first four data bytes carry CAN ID 0x7DF, and 01 00 is the request that follows.
    const unsigned char request[6] = {0x00, 0x00, 0x07, 0xDF, 0x01, 0x00};
    std::memcpy(msgs[0].Data, request, sizeof request);
    J2534_ULONG count = 1;
    // One message is written with a 100 ms timeout.
    Check("write", writeMsgs(channel, msgs, &count, 100), STATUS_NOERROR);

    count = 10;
    // A zero timeout returns only what is already queued, and `count` is set to the number read;
    // the status is printed rather than checked.
    status = readMsgs(channel, msgs, &count, 0);
    std::printf("read %lu count %lu\n", static_cast<unsigned long>(status), static_cast<unsigned long>(count));
    for (J2534_ULONG i = 0; i < count; ++i) {
        std::printf("msg %lu %lu", static_cast<unsigned long>(msgs[i].RxStatus),
                    static_cast<unsigned long>(msgs[i].DataSize));
        // At most 64 data bytes are printed per message.
        for (J2534_ULONG k = 0; k < msgs[i].DataSize && k < 64; ++k)
            std::printf(" %02X", msgs[i].Data[k]);
        std::printf("\n");
    }

    char firmware[80], dll_version[80], api[80];
    Check("version", readVersion(device, firmware, dll_version, api), STATUS_NOERROR);
    std::printf("version-text %s %s %s\n", firmware, dll_version, api);

    J2534_ULONG millivolts = 0;
    // READ_VBATT is asked on the channel and writes the battery voltage in millivolts into
    // `millivolts`.
    Check("vbatt", ioctl(channel, READ_VBATT, nullptr, &millivolts), STATUS_NOERROR);
    std::printf("vbatt-mv %lu\n", static_cast<unsigned long>(millivolts));

    Check("disconnect", disconnect(channel), STATUS_NOERROR);
    Check("close", close(device), STATUS_NOERROR);
    // Printed lines are flushed before the library is unloaded.
    std::fflush(stdout);
    FreeLibrary(dll);
    return failures ? 1 : 0;
}
