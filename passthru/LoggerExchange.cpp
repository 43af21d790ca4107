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

LoggerExchange::LoggerExchange(IO_Link& link, LogSink& log, Unlocked unlocked)
    : link_(link), log_(log), unlocked_(std::move(unlocked))
{
}

void LoggerExchange::Expire_owed()
{
    const auto now = Clock::now();
    while (!owed_.empty() && owed_.front().until < now)
        owed_.pop_front();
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
        // A late answer that ended before this command: no longer to come.
        if (Ends_answer(piece) && !owed_.empty())
            owed_.pop_front();
    }
    // A line begun but not ended is dropped too, unless it may be the start
    // of a late answer (then the rest of it is known for one) or a bus line.
    if (owed_.empty() && !leftover && link_.Buffered() > 0) {
        dropped += "[" + std::to_string(link_.Buffered()) + " bytes without a line end]";
        link_.Drop(link_.Buffered());
    }
    if (!dropped.empty())
        log_.Write("Dropped left-over input: " + Shown(dropped) + "\n");
}

LoggerExchange::Chunk LoggerExchange::Decide(AnswerKind kind, const std::string& line)
{
    Expire_owed();
    if (!owed_.empty() && Opens_answer(owed_.front().kind, line))
        return Chunk::Late;
    if (Opens_answer(kind, line)) {
        // The logger answers in order: what was owed before this answer never comes.
        owed_.clear();
        return Chunk::Mine;
    }
    return Chunk::Unfit;
}

LoggerExchange::Chunk LoggerExchange::Decide_bare(AnswerKind kind)
{
    Expire_owed();
    if (!owed_.empty() && May_be_bare(owed_.front().kind))
        return Chunk::Late;
    if (May_be_bare(kind)) {
        owed_.clear();
        return Chunk::Mine;
    }
    return Chunk::Unfit;
}

void LoggerExchange::Log_answer(const std::string& text, const char* end)
{
    log_.Write("Get_line called: " + Shown(text) + end);
}

LoggerExchange::Answer LoggerExchange::Command(const std::string& command, AnswerKind kind, const LineSink& onLine,
                                               const LineSink& leftover)
{
    Answer answer;
    Expire_owed();
    Take_leftover(leftover);
    link_.Put_line(command);
    answer.sent = sent_ = Clock::now();
    if (link_.Failure() != 0) {
        answer.end = End::PortFailed;
        return answer;
    }
    const auto soft = answer.sent + kBudget;
    const auto hard = soft + std::chrono::milliseconds(kReaderGraceMs);
    Chunk chunk = Chunk::Open;
    bool echoSeen = false;
    std::string text, piece;
    Clock::time_point arrived;
    bool progressed = true;
    for (;;) {
        while (link_.Take_line(piece, true, &arrived)) {
            text += piece;
            const std::string line = Answer_line(piece);
            if (!line.empty()) {
                if (chunk == Chunk::Open && !echoSeen && Is_echo(line, command)) {
                    echoSeen = true;
                    continue;
                }
                if (chunk == Chunk::Open)
                    chunk = Decide(kind, line);
                if (chunk == Chunk::Mine) {
                    if (onLine)
                        onLine(line, arrived);
                    // A session's last bus lines went to the sink: the
                    // answer is its prompt, however busy the bus.
                    if (kind == AnswerKind::EndSession && onLine && !Ends_answer(piece))
                        text.resize(text.size() - piece.size());
                    if (kind == AnswerKind::Monitor) {
                        // The bus lines that follow are no part of it.
                        answer.end = End::Answered;
                        answer.text = text;
                        Log_answer(text, " [Got answer]\n");
                        return answer;
                    }
                }
            }
            if (!Ends_answer(piece))
                continue;
            if (chunk == Chunk::Open)
                chunk = Decide_bare(kind);
            if (chunk == Chunk::Mine) {
                answer.end = End::Answered;
                answer.text = text;
                Log_answer(text, " [Got prompt]\n");
                return answer;
            }
            if (chunk == Chunk::Late) {
                owed_.pop_front();
                log_.Write("Dropped a late answer: " + Shown(text) + "\n");
            } else {
                log_.Write("Dropped an answer that is not the one to " + Answer_line(command) + ": " + Shown(text) +
                           "\n");
            }
            chunk = Chunk::Open;
            echoSeen = false;
            text.clear();
        }
        const auto now = Clock::now();
        if (link_.Failure() != 0) {
            answer.end = End::PortFailed;
            break;
        }
        // A silent logger ends the wait at the budget; one that keeps
        // talking without a prompt, a little later.
        if (now > hard || (now > soft && !progressed) || text.size() > kLongestAnswer) {
            answer.end = End::Timeout;
            break;
        }
        const std::size_t before = link_.Buffered();
        const auto left = std::chrono::ceil<std::chrono::milliseconds>((now < soft ? soft : hard) - now);
        const auto slice = std::clamp(left, std::chrono::milliseconds(1), kWaitSlice);
        unlocked_([&] {
            link_.Wait_input(static_cast<uint32_t>(slice.count()));
            link_.Fill();
        });
        progressed = link_.Buffered() > before;
    }
    answer.text = text;
    if (answer.end == End::Timeout) {
        Log_answer(text, " [Got timeout]\n");
        // Its answer may still come: it is known for one, and the set-up the
        // command would have made is uncertain.
        owed_.push_back({answer.sent + kLateLimit, kind});
        Forget_settings();
    }
    return answer;
}

LoggerExchange::Answer LoggerExchange::Set(const std::string& setting, const std::string& command)
{
    auto held = settings_.find(setting);
    if (held != settings_.end() && held->second == command) {
        Answer answer;
        answer.end = End::Answered;
        answer.sent = Clock::now();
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
