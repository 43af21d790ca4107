#pragma once
// The kinds of recorded file, told by the extension in any letter case, as
// both the window and the command line tell them.
#include <cctype>
#include <string>

namespace qalvo {

enum class FileKind { Record, Accelerometer, TextLog, Other };

// "QRD", "ACC", "LOG" in any case; anything else is Other.
inline FileKind FileKindOf(const std::string& extension)
{
    std::string e = extension;
    for (char& c : e)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    if (e == "QRD")
        return FileKind::Record;
    if (e == "ACC")
        return FileKind::Accelerometer;
    if (e == "LOG")
        return FileKind::TextLog;
    return FileKind::Other;
}

// The name of a recorded file's CSV output, from its base name and
// extension: base + ".csv", "ACC.csv" or "LOG.csv" by kind, so that the
// three files of one trip give three outputs; empty for any other kind.
inline std::string OutputNameOf(const std::string& base, const std::string& extension)
{
    switch (FileKindOf(extension)) {
    case FileKind::Record: return base + ".csv";
    case FileKind::Accelerometer: return base + "ACC.csv";
    case FileKind::TextLog: return base + "LOG.csv";
    case FileKind::Other: break;
    }
    return std::string();
}

} // namespace qalvo
