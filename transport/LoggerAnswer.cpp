#include "transport/LoggerAnswer.h"

#include <cctype>

namespace qalvo {

namespace {

bool Is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '>' || c == '%';
}

std::size_t Digits_from(const std::string& line, std::size_t at)
{
    std::size_t end = at;
    while (end < line.size() && std::isdigit(static_cast<unsigned char>(line[end])))
        ++end;
    return end - at;
}

// "12.6V": digits, a decimal point, digits and V. Digits alone are no
// voltage: a request's echo ("020101") or a snapshot of unconnected inputs
// ("000...0") would read as thousands of volts.
bool Is_voltage(const std::string& line)
{
    const std::size_t whole = Digits_from(line, 0);
    if (whole == 0 || whole >= line.size() || line[whole] != '.')
        return false;
    const std::size_t fraction = Digits_from(line, whole + 1);
    const std::size_t v = whole + 1 + fraction;
    return fraction > 0 && v + 1 == line.size() && (line[v] == 'V' || line[v] == 'v');
}

// The answer to the resync command: a protocol number, "A" first while the
// logger may search ("6", "A6").
bool Is_protocol_number(const std::string& line)
{
    if (line.size() == 2 && line[0] != 'A')
        return false;
    return (line.size() == 1 || line.size() == 2) && std::isxdigit(static_cast<unsigned char>(line.back()));
}

std::vector<std::string> Words(const std::string& line)
{
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t begin = line.find_first_not_of(" \t", at);
        if (begin == std::string::npos)
            break;
        std::size_t end = line.find_first_of(" \t", begin);
        if (end == std::string::npos)
            end = line.size();
        words.push_back(line.substr(begin, end - begin));
        at = end;
    }
    return words;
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

const char* const kResyncCommand = "ATDPN\r";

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
    if (kind == AnswerKind::Resync)
        return Is_protocol_number(line);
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
        return !line.empty() && line != "OK" && !Is_voltage(line) && !Is_protocol_number(line);
    case AnswerKind::Resync:
        break;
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

bool Is_response_pending(const std::string& line)
{
    const std::vector<std::string> words = Words(line);
    // 7F at the start (no header), after the PCI 03, after an 11-bit
    // identifier and the PCI, or after four identifier bytes and the PCI.
    for (std::size_t at : {0u, 1u, 2u, 5u}) {
        if (words.size() < at + 3 || words[at] != "7F" || words[at + 2] != "78" || words[at + 1].size() != 2)
            continue;
        if (at == 0 || words[at - 1] == "03")
            return true;
    }
    return false;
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
