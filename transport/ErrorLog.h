#pragma once
// "errorlog.txt": the pass-through library's trace file. The first write of
// the process creates (or empties) it in the current folder and writes the
// banner; later writes go to that same file, whatever the current folder
// becomes. While a device is open the log is written in blocks (at least
// each second, and at its close); a run of texts that a host repeats
// without news (empty reads) is written once with its count when the run
// ends; and the file never grows past its limit: beyond it, the log
// starts afresh and the older one is kept as "errorlog.old.txt".
#include "platform/LogSink.h"

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>

namespace qalvo {

// The pass-through library's version: what PassThruReadVersion reports, the
// registration's ProductVersion and the log's banner.
#define QALVO32_VERSION "0.4b"
constexpr const char* kLibraryVersion = QALVO32_VERSION;

extern const char* const kErrorLogBanner;
// The size at which the log starts afresh.
constexpr std::size_t kErrorLogLimit = 16u << 20;

// Appends `text` unchanged (ending a run); the bytes taken, or -1 when the
// log is not open. Safe to call from several threads; each text is written
// whole.
int Write_errorlog(const std::string& text);

// A text that the host may repeat many times in a row without news: a run
// of such texts, one text or a short cycle of them (an empty read and the
// question why), is written once with its count when another text comes or
// the log is flushed.
void Write_errorlog_repeat(const std::string& text);

// Ends a run and writes out everything that waits.
void Flush_errorlog();

// Makes the log's state (the file opens at the first write). What is made
// before it lasts longer at the end of the process: callers whose end
// writes to the log make it first.
bool Make_errorlog();

// The size limit (tests make it small).
void Set_errorlog_limit(std::size_t bytes);

class ErrorLogSink : public LogSink {
public:
    void Write(const std::string& text) override { Write_errorlog(text); }
};

// While one exists the log is written in blocks: its thread writes out what
// waits each second, and its end writes out the rest.
class ErrorLogFlusher {
public:
    ErrorLogFlusher();
    ~ErrorLogFlusher();
    ErrorLogFlusher(const ErrorLogFlusher&) = delete;
    ErrorLogFlusher& operator=(const ErrorLogFlusher&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace qalvo
