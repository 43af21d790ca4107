#include "passthru/LoggerExchange.h"

#include "transport/SerialLink.h"

#include <algorithm>

namespace qalvo {

namespace {

// How long one wait for input lasts before the deadlines are looked at again.
constexpr std::chrono::milliseconds kWaitSlice{50};
constexpr std::size_t kShown = 300;

bool Ends_answer(const std::string& piece)
{
    return !piece.empty() && (piece.back() == '>' || piece.back() == '%');
}

// The log's form of logger text: CR as a line break, cut when long.
std::string Shown(const std::string& text)
{
    std::string shown;
    for (char c : text.substr(0, kShown))
        shown += c == '\r' ? '\n' : c;
    if (text.size() > kShown)
        shown += "...";
    return shown;
}

} // namespace

LoggerExchange::LoggerExchange(IO_Link& link, LogSink& log, Unlocked unlocked, Now now)
    : link_(link), log_(log), unlocked_(std::move(unlocked)), now_(now ? std::move(now) : Now(Clock::now))
{
}

void LoggerExchange::Take_leftover(const LineSink& leftover)
{
    link_.Fill();
    std::string piece, dropped;
    Clock::time_point arrived;
    while (link_.Take_line(piece, true, &arrived)) {
        const std::string line = Answer_line(piece);
        if (leftover && !line.empty())
            leftover(line, arrived);
        else
            dropped += piece;
    }
    // A line begun but not ended is dropped too, unless it may be the start
    // of a missing answer (the resync drops it with the rest) or a bus line.
    if (synced_ && !leftover && link_.Buffered() > 0) {
        dropped += "[" + std::to_string(link_.Buffered()) + " bytes without a line end]";
        link_.Drop(link_.Buffered());
    }
    if (!dropped.empty())
        log_.Write("Dropped left-over input: " + Shown(dropped) + "\n");
}

bool LoggerExchange::Is_recent_echo(const std::string& line) const
{
    return std::any_of(recent_.begin(), recent_.end(), [&](const std::string& c) { return Is_echo(line, c); });
}

void LoggerExchange::Log_answer(const std::string& text, const char* end)
{
    log_.Write("Get_line called: " + Shown(text) + end);
}

LoggerExchange::Answer LoggerExchange::Command(const std::string& command, AnswerKind kind, const LineSink& onLine,
                                               const LineSink& leftover)
{
    Take_leftover(leftover);
    // A session's end (0x1A) may come while a monitor streams: it is no
    // command the resync could precede. The next command resyncs instead.
    if (!synced_ && kind != AnswerKind::EndSession) {
        Answer resync = Exchange(kResyncCommand, AnswerKind::Resync, {});
        if (!resync.answered()) {
            resync.text.clear();
            resync.begun = false;
            return resync;
        }
        synced_ = true;
        log_.Write("Back in step with the logger\n");
    }
    return Exchange(command, kind, onLine);
}

LoggerExchange::Answer LoggerExchange::Exchange(const std::string& command, AnswerKind kind, const LineSink& onLine)
{
    Answer answer;
    recent_.push_back(command);
    if (recent_.size() > kRecentCommands)
        recent_.pop_front();
    // Stamped before the write: the time never lags the real send.
    answer.sent = sent_ = now_();
    link_.Put_line(command);
    if (link_.Failure() != 0) {
        answer.end = End::PortFailed;
        return answer;
    }
    auto soft = answer.sent + kBudget;
    Chunk chunk = Chunk::Open;
    std::string text, piece;
    Clock::time_point arrived;
    bool progressed = true;
    for (;;) {
        while (link_.Take_line(piece, true, &arrived)) {
            const std::string line = Answer_line(piece);
            if (chunk == Chunk::Open && !line.empty() && Is_recent_echo(line))
                continue;
            if (chunk == Chunk::Open && !line.empty())
                chunk = Opens_answer(kind, line) ? Chunk::Mine : Chunk::Unfit;
            if (chunk == Chunk::Open && Ends_answer(piece))
                chunk = May_be_bare(kind) ? Chunk::Mine : Chunk::Unfit;
            text += piece;
            // The resync's answer is known by its form alone: each line
            // before it is stale, whatever it is (bus lines too).
            if (kind == AnswerKind::Resync && chunk == Chunk::Unfit && !Ends_answer(piece))
                chunk = Chunk::Open;
            if (chunk == Chunk::Mine && !line.empty()) {
                answer.begun = true;
                if (kind == AnswerKind::Request && Is_response_pending(line)) {
                    soft = std::max(soft, now_() + kResponsePending);
                    log_.Write("Response pending: " + line + "\n");
                }
                if (onLine)
                    onLine(line, arrived);
                // A session's last bus lines went to the sink: the answer is
                // its prompt, however busy the bus.
                if (kind == AnswerKind::EndSession && onLine && !Ends_answer(piece))
                    text.resize(text.size() - piece.size());
                // The monitor's bus lines that follow are no part of its answer.
                if (kind == AnswerKind::Monitor) {
                    answer.end = End::Answered;
                    answer.text = text;
                    Log_answer(text, " [Got answer]\n");
                    return answer;
                }
            }
            if (!Ends_answer(piece))
                continue;
            if (chunk == Chunk::Mine) {
                answer.end = End::Answered;
                answer.text = text;
                Log_answer(text, " [Got prompt]\n");
                return answer;
            }
            log_.Write((kind == AnswerKind::Resync ? "Dropped a late answer: "
                                                   : "Dropped an answer that is not the one to " +
                                                         Answer_line(command) + ": ") +
                       Shown(text) + "\n");
            chunk = Chunk::Open;
            text.clear();
        }
        if (!Wait_more(soft, text.size(), progressed, answer.end))
            break;
    }
    answer.text = chunk == Chunk::Mine ? text : std::string();
    if (answer.end == End::Timeout) {
        Log_answer(text, " [Got timeout]\n");
        // Its answer may still come, indistinguishable from the next one's;
        // the set-up the command would have made is uncertain.
        synced_ = false;
        Forget_settings();
    }
    return answer;
}

bool LoggerExchange::Wait_more(Clock::time_point soft, std::size_t answerSize, bool& progressed, End& end)
{
    const auto now = now_();
    if (link_.Failure() != 0) {
        end = End::PortFailed;
        return false;
    }
    // A silent logger ends the wait at the budget; one that keeps talking
    // without a prompt, a little later.
    const auto hard = soft + std::chrono::milliseconds(kReaderGraceMs);
    if (now > hard || (now > soft && !progressed) || answerSize > kLongestAnswer) {
        end = End::Timeout;
        return false;
    }
    const std::size_t before = link_.Buffered();
    const auto left = std::chrono::ceil<std::chrono::milliseconds>((now < soft ? soft : hard) - now);
    const auto slice = std::clamp(left, std::chrono::milliseconds(1), kWaitSlice);
    unlocked_([&] {
        link_.Wait_input(static_cast<uint32_t>(slice.count()));
        link_.Fill();
    });
    progressed = link_.Buffered() > before;
    return true;
}

LoggerExchange::Answer LoggerExchange::Set(const std::string& setting, const std::string& command)
{
    auto held = settings_.find(setting);
    if (held != settings_.end() && held->second == command) {
        Answer answer;
        answer.end = End::Answered;
        answer.sent = now_();
        answer.text = "OK\r\r>";
        return answer;
    }
    Answer answer = Command(command, AnswerKind::Setting);
    if (answer.answered() && answer.text.find("OK") != std::string::npos && answer.text.find('?') == std::string::npos)
        settings_[setting] = command;
    else
        settings_.erase(setting);
    return answer;
}

} // namespace qalvo
