#include "transport/LoggerAnswer.h"

#include <cctype>

namespace qalvo {

namespace {

bool Is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '>' || c == '%';
}

// "12.6V", "12.6", "9V": digits, one decimal point, an optional V.
bool Is_voltage(const std::string& line)
{
    std::size_t at = 0, digits = 0, points = 0;
    for (; at < line.size(); ++at) {
        const char c = line[at];
        if (std::isdigit(static_cast<unsigned char>(c)))
            ++digits;
        else if (c == '.' && points == 0)
            ++points;
        else
            break;
    }
    if (at < line.size() && (line[at] == 'V' || line[at] == 'v'))
        ++at;
    return digits > 0 && at == line.size();
}

bool Starts_with_digits(const std::string& line, std::size_t count)
{
    if (line.size() < count)
        return false;
    for (std::size_t k = 0; k < count; ++k)
        if (!std::isxdigit(static_cast<unsigned char>(line[k])))
            return false;
    return true;
}

} // namespace

std::string Answer_line(const std::string& text)
{
    std::size_t begin = 0, end = text.size();
    while (begin < end && Is_blank(text[begin]))
        ++begin;
    while (end > begin && Is_blank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

bool Opens_answer(AnswerKind kind, const std::string& line)
{
    if (!line.empty() && line[0] == '?')
        return true;
    switch (kind) {
    case AnswerKind::Setting:
    case AnswerKind::Monitor:
        return line == "OK";
    case AnswerKind::Text:
    case AnswerKind::EndSession:
        return !line.empty();
    case AnswerKind::Voltage:
        return Is_voltage(line);
    case AnswerKind::Snapshot:
        return Starts_with_digits(line, 40);
    case AnswerKind::Request:
        return !line.empty() && line != "OK" && !Is_voltage(line);
    }
    return false;
}

bool May_be_bare(AnswerKind kind)
{
    return kind == AnswerKind::EndSession;
}

bool Is_echo(const std::string& line, const std::string& command)
{
    return !line.empty() && line == Answer_line(command);
}

bool Answer_fits(AnswerKind kind, const std::string& command, const std::string& answer)
{
    std::size_t begin = 0;
    bool echoSeen = false;
    while (begin < answer.size()) {
        std::size_t end = answer.find_first_of("\r\n", begin);
        if (end == std::string::npos)
            end = answer.size();
        const std::string line = Answer_line(answer.substr(begin, end - begin));
        begin = end + 1;
        if (line.empty())
            continue;
        if (!echoSeen && Is_echo(line, command)) {
            echoSeen = true;
            continue;
        }
        return Opens_answer(kind, line);
    }
    return May_be_bare(kind);
}

} // namespace qalvo
