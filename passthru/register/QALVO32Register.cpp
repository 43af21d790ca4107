// Registers QALVO32.dll for J2534 hosts, which find pass-through libraries
// under HKEY_LOCAL_MACHINE\SOFTWARE\PassThruSupport.04.04: one key per device
// with its name, vendor, the library's path (FunctionLibrary) and a value per
// protocol. A host reads the registry view of its own bitness, so this
// program writes the view of its own: the 32-bit build registers the 32-bit
// DLL for 32-bit hosts (WOW6432Node on 64-bit Windows), the 64-bit build the
// 64-bit DLL for 64-bit hosts.
//
//   QALVO32Register [/u] [DLL]
//
// DLL: the library to register, QALVO32.dll beside this program unless
// named. /u removes the key. Writing HKEY_LOCAL_MACHINE needs an
// administrator. Exit status 0 when done, 1 with a message otherwise.
#include "transport/ErrorLog.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

const char* const kBase = "SOFTWARE\\PassThruSupport.04.04";
const char* const kDevice = "Qalvo LLC - QALVO32";

// The registry view that hosts of this program's bitness read.
const REGSAM kView = sizeof(void*) == 8 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;

std::string Error_text(LONG code)
{
    char text[512] = {};
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, static_cast<DWORD>(code), 0,
                   text, sizeof text, nullptr);
    std::string s = text;
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s.empty() ? "error " + std::to_string(code) : s;
}

std::string Beside_this_program(const char* name)
{
    char path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, n);
    std::size_t slash = folder.find_last_of("\\/");
    folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
    return folder + name;
}

bool Set_text(HKEY key, const char* name, const std::string& value)
{
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>(value.size() + 1)) == ERROR_SUCCESS;
}

bool Set_number(HKEY key, const char* name, DWORD value)
{
    return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
           ERROR_SUCCESS;
}

int Register(const std::string& dll)
{
    char full[MAX_PATH] = {};
    if (!GetFullPathNameA(dll.c_str(), MAX_PATH, full, nullptr) ||
        GetFileAttributesA(full) == INVALID_FILE_ATTRIBUTES) {
        std::fprintf(stderr, "QALVO32Register: %s not found\n", dll.c_str());
        return 1;
    }
    const std::string path = std::string(kBase) + "\\" + kDevice;
    HKEY key = nullptr;
    LONG code = RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                KEY_SET_VALUE | kView, nullptr, &key, nullptr);
    if (code != ERROR_SUCCESS) {
        std::fprintf(stderr, "QALVO32Register: cannot write HKEY_LOCAL_MACHINE\\%s: %s\n", path.c_str(),
                     Error_text(code).c_str());
        return 1;
    }
    // The logger offers ISO 15765 and CAN; the other protocols of J2534-1 are 0.
    struct Protocol {
        const char* name;
        DWORD offered;
    };
    const Protocol protocols[] = {{"CAN", 1},          {"ISO15765", 1},     {"J1850PWM", 0},
                                  {"J1850VPW", 0},     {"ISO9141", 0},      {"ISO14230", 0},
                                  {"SCI_A_ENGINE", 0}, {"SCI_A_TRANS", 0},  {"SCI_B_ENGINE", 0},
                                  {"SCI_B_TRANS", 0}};
    bool ok = Set_text(key, "Name", "QALVO32") && Set_text(key, "Vendor", "Qalvo LLC") &&
              Set_text(key, "FunctionLibrary", full) && Set_text(key, "ConfigApplication", "") &&
              Set_text(key, "APIVersion", "04.04") && Set_text(key, "ProductVersion", qalvo::kLibraryVersion);
    for (const Protocol& p : protocols)
        ok = ok && Set_number(key, p.name, p.offered);
    RegCloseKey(key);
    if (!ok) {
        std::fprintf(stderr, "QALVO32Register: cannot write the values of HKEY_LOCAL_MACHINE\\%s\n", path.c_str());
        return 1;
    }
    std::printf("registered %s as HKEY_LOCAL_MACHINE\\%s (%d-bit hosts)\n", full, path.c_str(),
                sizeof(void*) == 8 ? 64 : 32);
    return 0;
}

int Unregister()
{
    HKEY base = nullptr;
    LONG code = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kBase, 0, KEY_ALL_ACCESS | kView, &base);
    if (code == ERROR_SUCCESS) {
        code = RegDeleteKeyA(base, kDevice);
        RegCloseKey(base);
    }
    if (code == ERROR_FILE_NOT_FOUND) {
        std::printf("nothing to remove: HKEY_LOCAL_MACHINE\\%s\\%s was not registered\n", kBase, kDevice);
        return 0;
    }
    if (code != ERROR_SUCCESS) {
        std::fprintf(stderr, "QALVO32Register: cannot remove HKEY_LOCAL_MACHINE\\%s\\%s: %s\n", kBase, kDevice,
                     Error_text(code).c_str());
        return 1;
    }
    std::printf("removed HKEY_LOCAL_MACHINE\\%s\\%s\n", kBase, kDevice);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    bool remove = false;
    std::string dll;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "/u" || arg == "-u")
            remove = true;
        else if (dll.empty() && arg[0] != '/' && arg[0] != '-')
            dll = arg;
        else {
            std::fprintf(stderr, "usage: QALVO32Register [/u] [DLL]\n");
            return 1;
        }
    }
    if (remove)
        return Unregister();
    return Register(dll.empty() ? Beside_this_program("QALVO32.dll") : dll);
}
