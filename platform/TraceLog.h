#pragma once
// "tracelog.txt": raw text of the serial traffic, emptied at the first write
// of each run and appended to for the rest of it.
#include "platform/LogSink.h"

#include <string>

namespace qalvo {

// Appends `text` unchanged (no line end is added).
void Write_tracelog(const std::string& text);
// Closes the file; the next write starts a new, empty trace log.
void Close_tracelog();

class TraceLogSink : public LogSink {
public:
    void Write(const std::string& text) override { Write_tracelog(text); }
};

} // namespace qalvo
