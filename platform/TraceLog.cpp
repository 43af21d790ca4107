/*
 * Keeps one trace file per process, opened at the first write and emptied in the SavePath folder;
 * a failed open leaves kNoFile, ignored by LowWrite, and is not retried until Close_tracelog.
 */
#include "platform/TraceLog.h"

#include "platform/LowFile.h"
#include "platform/Registry.h"

namespace qalvo {

namespace {
int traceFd = kNoFile;
bool traceOpenTried = false;
} // namespace

void Write_tracelog(const std::string& text)
{
    if (traceFd == kNoFile && !traceOpenTried) {
        traceOpenTried = true;
        traceFd = LowOpenTruncate(JoinPath(Get_registry_value("SavePath"), "tracelog.txt"));
    }
    LowWrite(traceFd, text);
}

void Close_tracelog()
{
    LowClose(traceFd);
    traceFd = kNoFile;
    traceOpenTried = false;
}

} // namespace qalvo
