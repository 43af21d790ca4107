#pragma once
// The settings of a fuzz run: a settings file in the scratch folder (the
// current folder, which run-target.sh sets) whose SavePath is that folder, so
// that the trace log stays there and no user's settings are read. Each call
// also closes the trace log, which the next write starts anew: it then holds
// one run's trace, not the whole session's.
#include "platform/TraceLog.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace qalvo::test {

inline void useScratchSettings()
{
    static const bool written = [] {
        std::ofstream("settings.ini") << "[Qalvo Suite]\nSavePath=.\n";
        char cwd[4096];
        if (::getcwd(cwd, sizeof cwd))
            ::setenv("QALVO_SUITE_CONFIG", (std::string(cwd) + "/settings.ini").c_str(), 1);
        return true;
    }();
    (void)written;
    Close_tracelog();
}

} // namespace qalvo::test
