#pragma once
// A debug-log scope of the live scan tool that is closed on every way out of
// the handler that opened it; quiet while the program has no debug log.
#include "platform/DebugLog.h"

#include <string>

namespace qalvo {

class LiveDebugScope {
public:
    LiveDebugScope(const std::string& name, int level)
    {
        if (debugLog)
            code_ = debugLog->Start(name, level);
    }
    ~LiveDebugScope()
    {
        if (debugLog)
            debugLog->Stop(code_);
    }
    LiveDebugScope(const LiveDebugScope&) = delete;
    LiveDebugScope& operator=(const LiveDebugScope&) = delete;

    void write(const std::string& text, int level) const
    {
        if (debugLog)
            debugLog->Write(code_, text, level);
    }

private:
    std::string code_;
};

} // namespace qalvo
