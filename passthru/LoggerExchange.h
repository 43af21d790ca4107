#pragma once
// The exchange with the logger: one command at a time, each reading its own
// answer up to the prompt within its time-out. It owns the timing of the
// text dialogue:
// - input left over from before a command is not its answer: whole lines go
//   to the caller's `leftover` sink (the CAN monitor's bus lines) or are
//   dropped;
// - an answer that does not fit the command (transport/LoggerAnswer.h) is
//   dropped, and so is the echo of any recent command;
// - once a command's answer went missing (its time-out passed), the
//   dialogue is out of step: an answer that comes later cannot be told from
//   the next command's of the same kind. The next command is therefore
//   preceded by the resync command, whose answer no other has: whatever
//   comes before that answer is stale and dropped;
// - an ECU's "response pending" line gives a request the time the ECU asks
//   for (P2*) from that line on;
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
    // The clock the deadlines run on (tests give a clock of their own).
    using Now = std::function<Clock::time_point()>;

    enum class End { Answered, Timeout, PortFailed };
    struct Answer {
        End end = End::Timeout;
        std::string text;       // the answer's lines as they came (no echo), its prompt last when answered
        Clock::time_point sent; // when the command went to the logger
        bool begun = false;     // a line of the command's own answer came (it reached the logger)
        bool answered() const { return end == End::Answered; }
    };

    // How long a command waits for its own answer.
    static constexpr std::chrono::milliseconds kBudget{2000};
    // How long a request waits after each "response pending" line.
    static constexpr std::chrono::milliseconds kResponsePending{5000};
    // Longest answer kept: a logger that sends more without a prompt has lost it.
    static constexpr std::size_t kLongestAnswer = 65536;
    // Commands whose echo is recognised (a logger reset mid-session echoes).
    static constexpr std::size_t kRecentCommands = 8;

    LoggerExchange(IO_Link& link, LogSink& log, Unlocked unlocked, Now now = {});

    // Sends `command` and reads its own answer. `onLine` gets each line of
    // it as it arrives (for kind Monitor the answer ends at its OK line and
    // the bus lines stay in the link). `leftover` gets the whole lines that
    // were waiting before the command went out; without it they are dropped.
    // Out of step, the resync goes first; when it is not answered, the
    // command is not sent (the answer's `begun` is false, its end Timeout).
    Answer Command(const std::string& command, AnswerKind kind, const LineSink& onLine = {},
                   const LineSink& leftover = {});
    // A set-up command for `setting` ("protocol", "header", ...), sent only
    // when the logger does not hold it already: answered at once then.
    Answer Set(const std::string& setting, const std::string& command);
    // The logger's set-up is unknown from now on.
    void Forget_settings() { settings_.clear(); }

    // When the last command went to the logger.
    Clock::time_point Last_sent() const { return sent_; }
    // False while an answer that went missing may still come.
    bool In_step() const { return synced_; }

private:
    enum class Chunk { Open, Mine, Unfit };
    void Take_leftover(const LineSink& leftover);
    bool Is_recent_echo(const std::string& line) const;
    Answer Exchange(const std::string& command, AnswerKind kind, const LineSink& onLine);
    // Waits one slice for more of an answer whose first deadline is `soft`;
    // false, with `end` set, when the wait is over.
    bool Wait_more(Clock::time_point soft, std::size_t answerSize, bool& progressed, End& end);
    void Log_answer(const std::string& text, const char* end);

    IO_Link& link_;
    LogSink& log_;
    Unlocked unlocked_;
    Now now_;
    std::deque<std::string> recent_; // the last commands sent, as their echo would read
    std::map<std::string, std::string> settings_;
    Clock::time_point sent_;
    bool synced_ = true;
};

} // namespace qalvo
