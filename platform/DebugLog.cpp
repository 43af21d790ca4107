#include "platform/DebugLog.h"

#include "platform/LowFile.h"
#include "platform/Registry.h"

#include <cstdio>

namespace qalvo {

DebugLog* debugLog = nullptr;
const char* const DebugLog::kFileName = "debuglog.txt";

namespace {
uint32_t scopeSequence = 0;

std::string format(const char* pattern, int number, const std::string& text)
{
    int n = std::snprintf(nullptr, 0, pattern, number, text.c_str());
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    std::snprintf(out.data(), out.size() + 1, pattern, number, text.c_str());
    return out;
}
} // namespace

DebugLog::DebugLog() : DebugLog(0, 0) {}
DebugLog::DebugLog(int scopeLimit) : DebugLog(scopeLimit, 0) {}

DebugLog::DebugLog(int scopeLimit, int lineLimit)
    : scopeLimit_(scopeLimit), lineLimit_(lineLimit), fd_(kNoFile), active_(false)
{
    writeHeader();
}

DebugLog::~DebugLog() = default;

void DebugLog::writeHeader()
{
    WriteLine("============================");
    WriteLine("Program Started");
    WriteLine("Debug Level: " + std::to_string(scopeLimit_) + "-" + std::to_string(lineLimit_));
    WriteLine("****************************");
}

void DebugLog::WriteLine(const std::string& text)
{
    if (fd_ == kNoFile && !openTried_) {
        openTried_ = true; // a folder that cannot be written is not retried line by line
        fd_ = LowOpenAppend(JoinPath(Get_registry_value("SavePath"), kFileName));
    }
    LowWrite(fd_, text + "\n");
}

void DebugLog::Close()
{
    WriteLine("****************************");
    WriteLine("Program Closed");
    WriteLine("Debug Level: " + std::to_string(scopeLimit_) + "-" + std::to_string(lineLimit_));
    WriteLine("============================");
    LowClose(fd_);
    fd_ = kNoFile;
    openTried_ = false;
}

std::string DebugLog::Start(const std::string& name, int level)
{
    levels_.push_back(level);
    names_.push_back(name);
    lineCounts_.push_back(0);
    char numbers[32];
    std::snprintf(numbers, sizeof numbers, "%04x%04x", static_cast<unsigned>(codes_.size() + 1), scopeSequence);
    codes_.push_back(name + numbers);
    ++scopeSequence;
    if (level > scopeLimit_) {
        active_ = false;
    } else {
        WriteLine(format("-Start-%d-- %s ----", static_cast<int>(codes_.size()), name));
        active_ = true;
    }
    return codes_.back();
}

void DebugLog::Write(const std::string& code, const std::string& text, int level)
{
    if (!UnwindTo(code))
        return;
    if (active_ && level <= lineLimit_) {
        WriteLine(format("%4d - %s", static_cast<int>(lineCounts_.back()), text));
        ++lineCounts_.back();
    }
}

void DebugLog::Stop(const std::string& code)
{
    if (!UnwindTo(code))
        return;
    if (active_)
        WriteLine(format("-Stop-%d--- %s ----", static_cast<int>(codes_.size()), names_.back()));
    pop();
    if (codes_.empty())
        active_ = false;
    else if (levels_.back() <= scopeLimit_)
        active_ = true;
}

bool DebugLog::UnwindTo(const std::string& code)
{
    bool open = false;
    for (const std::string& c : codes_)
        open = open || c == code;
    if (!open) {
        // A stray code is a bug of the caller, not a reason to end the program.
        WriteLine("- No open scope has the code ::" + code + ":: ----");
        return false;
    }
    while (codes_.back() != code) {
        WriteLine("- Mismatched codes inCode ::" + code + ":: currentCode ::" + codes_.back() + ":: ----");
        WriteLine(format("-Irregular Stop-%d--- %s ----", static_cast<int>(codes_.size()), names_.back()));
        pop();
    }
    return true;
}

void DebugLog::pop()
{
    lineCounts_.pop_back();
    levels_.pop_back();
    codes_.pop_back();
    names_.pop_back();
}

} // namespace qalvo
