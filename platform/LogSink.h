#pragma once
// Where a piece of code that is built into more than one program writes its
// trace lines: the main program's trace log or the library's error log.
#include <string>

namespace qalvo {

class LogSink {
public:
    virtual ~LogSink() = default;
    // Appends `text` unchanged; the caller supplies its own line ends.
    virtual void Write(const std::string& text) = 0;
};

} // namespace qalvo
