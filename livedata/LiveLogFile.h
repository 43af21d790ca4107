#pragma once
// The live log file (text lines in a file with the extension "qrd") and the
// compatibility report "compat.txt".
//
// The live log: "dT" and the page's columns, the start time, the protocol
// and the support words, then one data line per update or polling cycle;
// each data line begins with dT, the milliseconds since the log started.
#include "livedata/VehicleRequests.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace qalvo {

// "6L102025.qrd" for 10 December 2026 at 20:25: last digit of the year,
// 'A' + month, day, hour x 100 + minute; the number is raised until no file
// of that name is in `folder`.
std::string generatedLogName(const std::tm& local, const std::string& folder);

// The column items after "dT" for each page that logs.
std::string mode01LogColumns(const std::vector<int>& enabledPids);
std::string configLogColumns(const std::vector<std::string>& deviceCodes, const std::vector<int>& errorCount);
std::string rawCanLogColumns();

// The header lines as they reach the disk (each ended by CR LF).
std::string liveLogHeader(const std::string& columns, const std::tm& start, const std::string& protocol,
                          const SupportWords& pidSupport);

class LiveLogFile {
public:
    LiveLogFile() = default;
    ~LiveLogFile() { close(); }
    LiveLogFile(const LiveLogFile&) = delete;
    LiveLogFile& operator=(const LiveLogFile&) = delete;

    // Opens (creating or emptying) the file; false when it cannot be created.
    // `nowMs` (the process clock) is the log's time 0.
    bool open(const std::string& path, uint64_t nowMs = 0);
    bool isOpen() const { return fd_ >= 0; }
    // The "dT" column of a data line: milliseconds since the log started.
    int64_t sinceStart(uint64_t nowMs) const;
    // Writes the text, our 8-bit text (a degree sign is the byte 0xB0) as
    // UTF-8, so that the log reads as text on this desktop.
    bool write(const std::string& text);
    void close();
    const std::string& path() const { return path_; }

private:
    int fd_ = -1;
    std::string path_;
    uint64_t startMs_ = 0;
};

// Each scan result ("%x,%x,%s") followed by a carriage return.
std::string compatReport(const std::vector<std::string>& scanResults);
// Creates (or overwrites) the report; false when the file cannot be created.
bool writeCompatReport(const std::string& path, const std::vector<std::string>& scanResults);

} // namespace qalvo
