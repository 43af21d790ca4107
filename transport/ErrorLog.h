#pragma once
// "errorlog.txt": the pass-through library's trace file. The first write of
// the process creates (or empties) it in the current folder and writes the
// banner; it stays open to the end of the process.
#include "platform/LogSink.h"

#include <string>

namespace qalvo {

extern const char* const kErrorLogBanner;

// Appends `text` unchanged; the bytes written, or -1 when the log is not open.
// Safe to call from several threads; each text is written whole.
int Write_errorlog(const std::string& text);

class ErrorLogSink : public LogSink {
public:
    void Write(const std::string& text) override { Write_errorlog(text); }
};

} // namespace qalvo
