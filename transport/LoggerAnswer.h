#pragma once
// What the logger's answer to a command looks like. A command waits for its
// own answer: an answer that belongs to an earlier command (one that came
// after its time-out) or the bare prompt a session leaves behind must never
// be taken for it. The first line of an answer's content decides.
#include <string>
#include <vector>

namespace qalvo {

enum class AnswerKind {
    Setting,    // AT set-up commands: "OK", or "?" when refused
    Text,       // any text ("exit", "obdecho", ATWS)
    Voltage,    // ATRV: volts by their form, "12.6V"
    Snapshot,   // "snap": the 40 hexadecimal digits of the analog inputs
    Request,    // a request or frame line: frames, "NO DATA" and the like; never "OK" nor volts
    EndSession, // the byte 0x1A: what the session still sent, then the prompt; may be bare
    Monitor,    // "canecho": its "OK" line; the bus lines follow in place of the prompt
    Resync,     // the command that brings the dialogue back in step (Resync_command): the
                // protocol number, "6" or "A6", a form no other answer has
};

// The command whose answer no other command's answer can be taken for: sent
// after an answer went missing, everything before its answer is stale.
extern const char* const kResyncCommand;

// A line of an answer without blanks at its ends, its line end or the prompt.
std::string Answer_line(const std::string& text);

// True when `line` (not blank, not an echo) can open an answer of this kind.
// A "?" opens any answer but a resync's: the logger refused the command.
bool Opens_answer(AnswerKind kind, const std::string& line);

// True when an answer of this kind may be a bare prompt, without any line.
bool May_be_bare(AnswerKind kind);

// True when `line` is the echo of `command` (sent with its CR).
bool Is_echo(const std::string& line, const std::string& command);

// True for an ECU's "response pending" frame (7F, the service, 78), with or
// without the identifier and PCI in front: the real answer is still to come.
bool Is_response_pending(const std::string& line);

// The whole answer (lines up to and including the prompt) fits its command:
// its first line that is neither blank nor the echo opens an answer of this
// kind, or it is bare and may be.
bool Answer_fits(AnswerKind kind, const std::string& command, const std::string& answer);

} // namespace qalvo
