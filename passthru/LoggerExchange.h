#pragma once
// The exchange with the logger: one command at a time, each reading its own
// answer up to the prompt within its time-out. It owns the timing of the
// text dialogue:
// - input left over from before a command is not its answer: whole lines go
//   to the caller's `leftover` sink (the CAN monitor's bus lines) or are
//   dropped;
// - an answer that comes after its command's time-out is dropped when it
//   arrives (the logger answers in order), and so is an answer that does not
//   fit the command (transport/LoggerAnswer.h);
// - the lines of the command's own answer are handed on as they arrive, each
//   with the time it arrived;
// - while it waits for the logger, the library's lock is free (`Unlocked`).
// It also remembers the set-up the logger holds, so that a set-up command
// goes out only when it changes something. One caller at a time: the one
// that holds the turn on the line.
#include "platform/LogSink.h"
#include "transport/IO_Link.h"
#include "transport/LoggerAnswer.h"

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <string>

namespace qalvo {

class LoggerExchange {
public:
    using Clock = std::chrono::steady_clock;
    // Runs its argument with the library's lock released.
    using Unlocked = std::function<void(const std::function<void()>&)>;
    // A line of text (without its line end and outer blanks) and when it arrived.
    using LineSink = std::function<void(const std::string& line, Clock::time_point arrived)>;

    enum class End { Answered, Timeout, PortFailed };
    struct Answer {
        End end = End::Timeout;
        std::string text;       // the answer as it came, its prompt last when answered
        Clock::time_point sent; // when the command went to the logger
        bool answered() const { return end == End::Answered; }
    };

    // How long a command waits for its own answer.
    static constexpr std::chrono::milliseconds kBudget{2000};
    // How long the answer of a command that timed out is still known for one.
    static constexpr std::chrono::milliseconds kLateLimit{6000};
    // Longest answer kept: a logger that sends more without a prompt has lost it.
    static constexpr std::size_t kLongestAnswer = 65536;

    LoggerExchange(IO_Link& link, LogSink& log, Unlocked unlocked);

    // Sends `command` and reads its own answer. `onLine` gets each line of
    // it as it arrives (for kind Monitor the answer ends at its OK line and
    // the bus lines stay in the link). `leftover` gets the whole lines that
    // were waiting before the command went out; without it they are dropped.
    Answer Command(const std::string& command, AnswerKind kind, const LineSink& onLine = {},
                   const LineSink& leftover = {});
    // A set-up command for `setting` ("protocol", "header", ...), sent only
    // when the logger does not hold it already: answered at once then.
    Answer Set(const std::string& setting, const std::string& command);
    // The logger's set-up is unknown from now on.
    void Forget_settings() { settings_.clear(); }

    // When the last command went to the logger.
    Clock::time_point Last_sent() const { return sent_; }

private:
    enum class Chunk { Open, Mine, Late, Unfit };
    struct Owed {
        Clock::time_point until;
        AnswerKind kind;
    };
    void Expire_owed();
    void Take_leftover(const LineSink& leftover);
    Chunk Decide(AnswerKind kind, const std::string& line);
    Chunk Decide_bare(AnswerKind kind);
    void Log_answer(const std::string& text, const char* end);

    IO_Link& link_;
    LogSink& log_;
    Unlocked unlocked_;
    std::deque<Owed> owed_; // answers still to come, oldest first
    std::map<std::string, std::string> settings_;
    Clock::time_point sent_;
};

} // namespace qalvo
