#include "livedata/LiveLogFile.h"

#include "platform/LowFile.h"

#include <cstdio>
#include <sys/stat.h>

namespace qalvo {

namespace {

bool pathExists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

} // namespace

std::string generatedLogName(const std::tm& local, const std::string& folder)
{
    int number = local.tm_hour * 100 + local.tm_min;
    for (;;) {
        char name[32];
        std::snprintf(name, sizeof name, "%d%c%02d%04d.qrd", (local.tm_year + 1900) % 10, 'A' + local.tm_mon,
                      local.tm_mday, number);
        if (!pathExists(JoinPath(folder, name)) || number >= 99999)
            return name;
        ++number;
    }
}

std::string mode01LogColumns(const std::vector<int>& enabledPids)
{
    std::string out;
    char cell[16];
    for (int pid : enabledPids) {
        std::snprintf(cell, sizeof cell, ",%04X", static_cast<unsigned>(pid));
        out += cell;
    }
    return out;
}

std::string configLogColumns(const std::vector<std::string>& deviceCodes, const std::vector<int>& errorCount)
{
    std::string out;
    for (size_t i = 0; i < deviceCodes.size(); ++i)
        if (i >= errorCount.size() || errorCount[i] != 10)
            out += "," + deviceCodes[i];
    return out;
}

std::string rawCanLogColumns()
{
    return ",CANID,CANMSG";
}

std::string liveLogHeader(const std::string& columns, const std::tm& start, const std::string& protocol,
                          const SupportWords& pidSupport)
{
    // The log is a Windows text file: every line feed goes out as CR LF.
    std::string out = "dT" + columns + "\r\n";
    char line[96];
    std::snprintf(line, sizeof line, "TIME: %d/%d/%02d %d:%02d:%02d\r\n", start.tm_mon + 1, start.tm_mday,
                  start.tm_year + 1900, start.tm_hour, start.tm_min, start.tm_sec);
    out += line;
    out += "PROT: " + protocol + "\r\n";
    for (unsigned k = 0; k < 8; ++k) {
        std::snprintf(line, sizeof line, "SUP %X0: %u\r\n", 2 * k, pidSupport[k]);
        out += line;
    }
    return out;
}

bool LiveLogFile::open(const std::string& path, uint64_t nowMs)
{
    close();
    fd_ = LowOpenTruncate(path);
    if (fd_ < 0)
        return false;
    path_ = path;
    startMs_ = nowMs;
    return true;
}

int64_t LiveLogFile::sinceStart(uint64_t nowMs) const
{
    return nowMs > startMs_ ? static_cast<int64_t>(nowMs - startMs_) : 0;
}

bool LiveLogFile::write(const std::string& text)
{
    std::string utf8;
    utf8.reserve(text.size());
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            utf8 += c;
        } else {
            utf8 += static_cast<char>(0xC0 | (b >> 6));
            utf8 += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return LowWrite(fd_, utf8);
}

void LiveLogFile::close()
{
    if (fd_ >= 0)
        LowClose(fd_);
    fd_ = -1;
}

std::string compatReport(const std::vector<std::string>& scanResults)
{
    std::string out;
    for (const std::string& r : scanResults)
        out += r + "\r";
    return out;
}

bool writeCompatReport(const std::string& path, const std::vector<std::string>& scanResults)
{
    const int fd = LowOpenTruncate(path);
    if (fd < 0)
        return false;
    const bool ok = LowWrite(fd, compatReport(scanResults));
    LowClose(fd);
    return ok;
}

} // namespace qalvo
