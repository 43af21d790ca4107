#pragma once
// "debuglog.txt": a tracer of nested, named scopes. Scopes and lines carry a
// level; two limits decide what is written. The file is appended to across
// runs, each run framed by a header and a footer.
#include <cstdint>
#include <string>
#include <vector>

namespace qalvo {

class DebugLog {
public:
    DebugLog();
    explicit DebugLog(int scopeLimit);
    DebugLog(int scopeLimit, int lineLimit);
    virtual ~DebugLog();
    DebugLog(const DebugLog&) = delete;
    DebugLog& operator=(const DebugLog&) = delete;

    // Opens a scope and returns its code, which Write and Stop pass back.
    std::string Start(const std::string& name, int level);
    void Write(const std::string& code, const std::string& text, int level);
    void Stop(const std::string& code);
    // Closes the scopes inside the scope of `code` that were never stopped.
    // False (after one warning line) when no open scope has that code.
    bool UnwindTo(const std::string& code);
    // Writes the footer and closes the file.
    void Close();
    void WriteLine(const std::string& text);

    int scopeLimit() const { return scopeLimit_; }
    int lineLimit() const { return lineLimit_; }
    size_t depth() const { return codes_.size(); }
    bool active() const { return active_; }

    static const char* const kFileName;

private:
    void writeHeader();
    void pop();

    int scopeLimit_;
    int lineLimit_;
    int fd_;
    bool openTried_ = false;
    bool active_;
    std::vector<uint32_t> lineCounts_;
    std::vector<int32_t> levels_;
    std::vector<std::string> codes_;
    std::vector<std::string> names_;
};

// The program's one debug log; null until start-up creates it.
extern DebugLog* debugLog;

} // namespace qalvo
