// Lumtar's display of received bytes: the first bytes choose the terminal
// settings (receive line end, emulation, text or hex view, hex layout,
// display throttle, packet sizes); the rest is read as commands, each
// followed by a packet: queue the packet as the port's reader does, switch
// between the text and hex views, run the display tick, reset the counters.
// Each tick hands the queued packets to the terminal page and runs the
// raw-data view's tick, as the window's timer does.
// Checked: the counters count every packet and byte handed on since their
// reset; the terminal page keeps its size and its cursor on it; the raw-data
// view keeps at most its number of lines, none holding a line end or longer
// than kMaxLineLength. While it shows text, the view holds the text handed to
// it in order (byte 0 and line ends dropped), going on from its last line,
// with a new line for each line end: one for each CR, LF, CR LF or LF CR,
// two where the display split a pair between the pieces it formats (ticks,
// and kDisplayChunk characters), and one where a line reaches kMaxLineLength.
// While it shows hex, its dump lines hold every byte received, in order, and
// the line it showed last before the switch stays. The changes the window
// applies to its text control, applied to a copy of the text, give the
// view's lines joined.
#include "terminal/TerminalSession.h"
#include "tests/fuzz/FuzzSeeds.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>

using namespace qalvo;

// The input: a byte of settings (bits 0-1 receive line end, 2 no emulation,
// 3 start in hex, 4-5 display throttle), a byte of layout (bits 0-1 hex
// format, 2 line length, 3-4 packet scale, 5-6 how often each packet
// arrives in a row), then commands, each followed by its packet: the
// command's low five bits give the packet's length less one in units of the
// scale, 0x80 switches the view first, 0x20 resets the counters first, 0x40
// runs a tick after the packet.
std::vector<std::string> fuzzSeeds()
{
    auto packet = [](int flags, const std::string& bytes) {
        return std::string(1, static_cast<char>(flags | static_cast<int>(bytes.size() - 1))) + bytes;
    };
    return {
        std::string("\x00\x00", 2) + packet(0x40, "ATZ\r\r") + packet(0xC0, "ELM327\r\r>") + packet(0x40, "0100\r"),
        std::string("\x12\x05", 2) + packet(0x40, "OK\r\n>\x1b[2J") + packet(0xC0, std::string("A\0B\r", 4)) +
            packet(0x00, "OK\r") + packet(0x40, "\n>"),
        std::string("\x06\x0A", 2) + packet(0x40, "0123456789ABCDEF!") + packet(0x20, std::string(1, '\0')) +
            packet(0xC0, "\n\r\n"),
        std::string("\x31\x68", 2) + packet(0x1F, std::string(256, '\r')) + packet(0x9F, std::string(256, '\n')),
        std::string("\x22\x00", 2) + packet(0x40, "\x1b[5;200Hx\r\n") + packet(0x80, "\x1b") + packet(0x40, "A\r\n\n\rB"),
        // Far right and far down, as full-screen programs move.
        std::string("\x01\x00", 2) + packet(0x40, "AB\x1b[999CZ\x1b[99BY\x1b[K\r\n"),
    };
}

namespace {

// What one run of the view in one form was handed, and how the view looked
// when it began.
struct Stretch {
    bool hex = false;
    size_t startSize = 0;
    std::string startLine;
    std::string shown;  // the characters the terminal handed to the view
    std::string fed;    // the bytes received
    // Where the display began formatting a piece of the text (counted in the
    // text without byte 0): at each tick, and every kDisplayChunk characters.
    std::vector<size_t> cuts;
    size_t keptSize = 0;  // the text without byte 0 formatted so far
};

bool isLineEnd(char c) { return c == '\r' || c == '\n'; }

// The text view's lines for the text without byte 0 behind `lead`
// characters of the line it goes on: CR, LF, CR LF and LF CR end a line; a
// pair split between two pieces that the display formatted ends two; a full
// line goes on in the next.
std::vector<std::string> textLines(const std::string& kept, const std::vector<size_t>& cuts, size_t lead)
{
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < kept.size(); ++i) {
        if (!isLineEnd(kept[i])) {
            if (lines.back().size() + (lines.size() == 1 ? lead : 0) >= kMaxLineLength)
                lines.emplace_back();
            lines.back() += kept[i];
            continue;
        }
        const bool cut = std::binary_search(cuts.begin(), cuts.end(), i + 1);
        if (!cut && i + 1 < kept.size() && isLineEnd(kept[i + 1]) && kept[i + 1] != kept[i])
            ++i;
        lines.emplace_back();
    }
    return lines;
}

std::string withoutByteZero(const std::string& text)
{
    std::string out;
    std::copy_if(text.begin(), text.end(), std::back_inserter(out), [](char c) { return c != 0; });
    return out;
}

char hexDigit(unsigned v) { return "0123456789ABCDEF"[v & 15]; }

// A dump line holding `bytes` in `layout`.
void checkDumpLine(const std::string& line, const std::string& bytes, const HexLayout& layout)
{
    FUZZ_CHECK(line.size() == static_cast<size_t>(layout.LineLength()), "a dump line has its length");
    for (int c = 0; c < layout.bytesPerLine; ++c) {
        const size_t at = static_cast<size_t>(c / layout.bytesPerGroup + 2 * c);
        const size_t textAt = static_cast<size_t>(layout.HexPart() + 2 + c);
        if (static_cast<size_t>(c) >= bytes.size()) {
            FUZZ_CHECK(line[at] == ' ' && line[at + 1] == ' ' && line[textAt] == ' ', "a dump line ends blank");
            continue;
        }
        const unsigned char b = static_cast<unsigned char>(bytes[static_cast<size_t>(c)]);
        FUZZ_CHECK(line[at] == hexDigit(b >> 4) && line[at + 1] == hexDigit(b), "the dump shows the byte");
        const bool dot = b == 0 || b == ' ' || (b >= 0x09 && b <= 0x0D);
        FUZZ_CHECK(line[textAt] == (dot ? '.' : static_cast<char>(b)), "the text column shows the byte");
    }
}

// The last of `lines` (as many as the view keeps) are the dump of `bytes`.
void checkDump(const LineList& view, size_t count, const std::string& bytes, const HexLayout& layout)
{
    const size_t per = static_cast<size_t>(layout.bytesPerLine);
    const size_t lines = (bytes.size() + per - 1) / per;
    const size_t kept = std::min(lines, count);
    for (size_t k = 0; k < kept; ++k) {
        const size_t line = lines - kept + k;
        checkDumpLine(view[view.size() - kept + k], bytes.substr(line * per, per), layout);
    }
}

// The view at the end of a stretch, with everything handed to it shown.
void checkStretch(const Stretch& s, const LineList& view, const HexLayout& layout)
{
    const bool hadLine = s.startSize > 0;
    if (s.hex) {
        FUZZ_CHECK(s.shown == s.fed, "the hex view is handed every byte received");
        if (s.shown.empty()) {
            FUZZ_CHECK(view.size() == s.startSize && (!hadLine || view.back() == s.startLine), "nothing shown, nothing changed");
            return;
        }
        const size_t per = static_cast<size_t>(layout.bytesPerLine);
        const size_t lines = (s.shown.size() + per - 1) / per;
        // An empty last line is taken by the dump; any other line stays above it.
        const size_t before = hadLine ? (s.startLine.empty() ? s.startSize - 1 : s.startSize) : 0;
        FUZZ_CHECK(view.size() == std::min(before + lines, kMaxDisplayLines), "the dump's lines follow the view's");
        checkDump(view, view.size(), s.shown, layout);
        if (hadLine && !s.startLine.empty() && before + lines <= kMaxDisplayLines)
            FUZZ_CHECK(view[before - 1] == s.startLine, "switching to hex keeps the last line");
        return;
    }
    const std::string kept = withoutByteZero(s.shown);
    if (kept.empty()) {
        FUZZ_CHECK(view.size() == s.startSize && (!hadLine || view.back() == s.startLine), "nothing shown, nothing changed");
        return;
    }
    // The first line goes on from the view's last line; of the others, the
    // view keeps as many as it can.
    const std::vector<std::string> lines = textLines(kept, s.cuts, hadLine ? s.startLine.size() : 0);
    const size_t before = hadLine ? s.startSize - 1 : 0;
    FUZZ_CHECK(view.size() == std::min(before + lines.size(), kMaxDisplayLines),
               "the text view gains a line a line end: " + std::to_string(view.size()) + " lines for " +
                   std::to_string(before + lines.size()));
    const size_t shownLines = std::min(lines.size(), view.size());
    for (size_t k = 0; k < shownLines; ++k) {
        const size_t line = lines.size() - shownLines + k;
        const std::string want = line == 0 && hadLine ? s.startLine + lines[0] : lines[line];
        FUZZ_CHECK(view[view.size() - shownLines + k] == want, "the text view shows line " + std::to_string(line));
    }
}

void checkLimits(const TerminalSession& session)
{
    const ComTerminal& t = session.Terminal;
    FUZZ_CHECK(t.Screen().size() == static_cast<size_t>(t.Rows()), "the terminal page keeps its rows");
    for (const std::string& row : t.Screen())
        FUZZ_CHECK(row.size() == static_cast<size_t>(t.Columns()), "the terminal page keeps its columns");
    FUZZ_CHECK(t.CursorRow() >= 0 && t.CursorRow() < t.Rows(), "the cursor stays on a row");
    FUZZ_CHECK(t.CursorColumn() >= 0 && t.CursorColumn() <= t.Columns(), "the cursor stays on the page");
    FUZZ_CHECK(session.Rx.RawLines.size() <= kMaxDisplayLines, "the view keeps at most its lines");
    FUZZ_CHECK(session.Rx.DisplayLines.size() <= kMaxDisplayLines, "the staged lines are bounded");
    for (const std::string& line : session.Rx.RawLines) {
        FUZZ_CHECK(line.find_first_of("\r\n") == std::string::npos, "no line holds a line end");
        FUZZ_CHECK(line.size() <= kMaxLineLength, "no line is longer than the limit");
    }
}

std::string joined(const LineList& lines)
{
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i)
        text += (i ? "\n" : "") + lines[i];
    return text;
}

// Applies the view's changes to `text` as the window does to its control.
// `knownLength`: the text is where the display left it (false only for the
// first change after the session was reset behind the display's back).
void applyViewChange(std::string& text, ReceiveDisplay& rx, bool knownLength)
{
    const RawViewChange change = rx.TakeViewChange();
    if (knownLength)
        FUZZ_CHECK(change.LengthBefore == text.size(), "the view's length is the one the display expects");
    if (change.Reset || change.LengthBefore != text.size()) {
        text = joined(rx.RawLines);
    } else {
        FUZZ_CHECK(change.FrontRemoved + change.TailRemoved <= text.size(), "the view loses no more than it has");
        text.erase(0, change.FrontRemoved);
        text.erase(text.size() - change.TailRemoved);
        text += change.Appended;
    }
    FUZZ_CHECK(text.size() == change.LengthAfter, "the view's new length");
    FUZZ_CHECK(text == joined(rx.RawLines), "the changed view shows the display's lines");
}

// Brings the session back to its state when made: one session serves every
// run, since mapping its 1 MB capture buffer anew costs more than a run.
void startFresh(TerminalSession& session, const std::function<void(char)>& toDisplay)
{
    if (session.Rx.HexDisplay())
        session.HexToolButtonClick(false);
    session.Terminal = ComTerminal();
    session.Terminal.OnChar = toDisplay;
    ReceiveDisplay& rx = session.Rx;
    rx.NewLineToolButtonClick();  // no dump line in the view
    rx.RawLines.clear();
    rx.CapturedLines.clear();
    rx.DisplayLines.clear();
    rx.HexState = ShowAsHexControlStruct();
    rx.RxLength = rx.PrevRxLength = 0;
    rx.PendingDisplay = false;
    rx.SpeedButton1Click();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    static TerminalSession session;
    static const std::function<void(char)> toDisplay = session.Terminal.OnChar;
    startFresh(session, toDisplay);
    const uint8_t mode = data[0], layoutByte = data[1];
    const LineEnd lineEnds[] = {LineEnd::CR, LineEnd::LF, LineEnd::CRLF, LineEnd::CR};
    session.Terminal.ReceiveLineEnd = lineEnds[mode & 3];
    session.Terminal.Emulation = mode & 4 ? TerminalEmulation::None : TerminalEmulation::VT100;
    const int32_t throttles[] = {1024, 1, 64, kRxBufferSize};
    session.Rx.DisplayUpdateChunk = throttles[(mode >> 4) & 3];
    session.Rx.HexFormatComboChange((layoutByte & 3) % 3);
    session.Rx.HexDisplayLengthComboChange((layoutByte >> 2) & 1);
    const HexLayout layout = session.Rx.Layout();
    const size_t scales[] = {1, 8, 64, 512};
    const size_t scale = scales[(layoutByte >> 3) & 3];
    // Many lines from a short input, to reach the view's limits.
    const int repeats[] = {1, 1, 4, 64};
    const int repeat = repeats[(layoutByte >> 5) & 3];

    Stretch stretch;
    session.Terminal.OnChar = [&](char c) {
        stretch.shown += c;
        toDisplay(c);
    };
    auto beginStretch = [&](bool hex) {
        stretch = Stretch();
        stretch.hex = hex;
        stretch.startSize = session.Rx.RawLines.size();
        if (stretch.startSize)
            stretch.startLine = session.Rx.RawLines.back();
    };
    std::vector<std::string> queued;
    size_t queuedBytes = 0;
    std::string viewText;
    bool viewKnown = false;
    // Counted as the timer hands them on, since the last reset.
    uint32_t packets = 0, bytes = 0;
    size_t lastSize = 0;
    // The window's timer: what the port read goes to the terminal page, then
    // the view's tick.
    auto tick = [&] {
        const size_t from = stretch.shown.size();
        for (const std::string& packet : queued) {
            session.Rx.CountPackets(packet);
            session.Terminal.PutString(packet);
            ++packets;
            bytes += static_cast<uint32_t>(packet.size());
            lastSize = packet.size();
        }
        queued.clear();
        queuedBytes = 0;
        if (!stretch.hex) {
            const size_t count = static_cast<size_t>(
                std::count_if(stretch.shown.begin() + static_cast<long>(from), stretch.shown.end(), [](char c) { return c != 0; }));
            for (size_t piece = 0; piece < count; piece += kDisplayChunk)
                stretch.cuts.push_back(stretch.keptSize + piece);
            stretch.keptSize += count;
        }
        session.ProcessBufferTimerTimer();
        checkLimits(session);
        applyViewChange(viewText, session.Rx, viewKnown);
        viewKnown = true;
    };
    if (mode & 8)
        session.HexToolButtonClick(true);
    beginStretch(session.Rx.HexDisplay());

    for (size_t at = 2; at < size;) {
        const uint8_t command = data[at++];
        if (command & 0x80) {
            tick();
            const bool hex = !session.Rx.HexDisplay();
            session.HexToolButtonClick(hex);
            checkLimits(session);
            applyViewChange(viewText, session.Rx, viewKnown);
            checkStretch(stretch, session.Rx.RawLines, layout);
            beginStretch(hex);
        }
        if (command & 0x20) {
            session.Rx.SpeedButton1Click();
            packets = bytes = 0;
            lastSize = 0;
        }
        const size_t length = std::min(((command & 0x1F) + 1u) * scale, size - at);
        // The reader queues at most 4096 bytes a read; the timer comes round
        // long before a tick's capture buffer could overflow.
        for (int r = 0; r < repeat; ++r)
            for (size_t from = 0; from < length; from += 4096) {
                if (queuedBytes >= kRxBufferSize / 2)
                    tick();
                const std::string packet(reinterpret_cast<const char*>(data + at + from),
                                         std::min<size_t>(4096, length - from));
                queued.push_back(packet);
                queuedBytes += packet.size();
                stretch.fed += packet;
            }
        at += length;
        if (command & 0x40)
            tick();
    }
    // A tick for what is queued, then two idle ticks: a burst held back shows by then.
    for (int i = 0; i < 3; ++i)
        tick();
    checkStretch(stretch, session.Rx.RawLines, layout);
    FUZZ_CHECK(session.Rx.RxCountText() == std::to_string(packets), "every packet is counted");
    FUZZ_CHECK(session.Rx.RxBytesText() == std::to_string(bytes), "every byte is counted");
    FUZZ_CHECK(session.Rx.RxSizeText() == std::to_string(lastSize), "the last packet's size");
    // The hex view of a selection shows every byte of it.
    const std::string selection(reinterpret_cast<const char*>(data), std::min<size_t>(size, 200));
    const LineList hexView = session.Rx.ToHexLines(selection);
    const size_t per = static_cast<size_t>(layout.bytesPerLine);
    FUZZ_CHECK(hexView.size() == (selection.size() + per - 1) / per, "a selection's dump has a line per line's bytes");
    checkDump(hexView, hexView.size(), selection, layout);
    session.Terminal.OnChar = toDisplay;
    return 0;
}
