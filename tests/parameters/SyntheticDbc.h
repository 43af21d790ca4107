#pragma once
// A DBC text of about `signals` signals laid out as real files are: messages
// of eight one-byte signals (each message has its own counter and checksum,
// so those names repeat), comments, attributes, and a value table for a
// quarter of the signals. About 100 bytes per signal.
#include <cstdint>
#include <string>

namespace qalvo::test {

inline std::string SyntheticDbc(size_t signals)
{
    const size_t messages = (signals + 7) / 8;
    std::string text = "VERSION \"\"\n\nNS_ :\n\tCM_\n\tBA_DEF_\n\tVAL_\n\nBS_:\n\nBU_: ECU GW\n\n";
    text.reserve(signals * 110 + 200);
    // Distinct identifiers in no particular order; extended ones carry their flag.
    auto id = [](size_t m) {
        const uint64_t raw = m * 2654435761u % 0x1FFFFFFF;
        return std::to_string(raw > 0x7FF ? raw | 0x80000000u : raw);
    };
    size_t made = 0;
    for (size_t m = 0; m < messages; ++m) {
        text += "BO_ " + id(m) + " Message_" + std::to_string(m) + ": 8 ECU\n";
        for (size_t s = 0; s < 8 && made < signals; ++s, ++made) {
            const std::string name = s == 6 ? "COUNTER" : s == 7 ? "CHECKSUM" : "Signal_" + std::to_string(made);
            text += " SG_ " + name + " : " + std::to_string(8 * s) + "|8@1+ (0.5,-10) [-10|117.5] \"km/h\" GW\n";
        }
        text += "\n";
    }
    for (size_t m = 0; m < messages; ++m)
        text += "CM_ BO_ " + id(m) + " \"Message " + std::to_string(m) + " of the synthetic bus\";\n";
    for (size_t m = 0; m < messages; ++m)
        text += "BA_ \"GenMsgCycleTime\" BO_ " + id(m) + " 100;\n";
    for (size_t m = 0; m < messages; ++m)
        for (size_t s = 0; s < 2 && 8 * m + s < signals; ++s)
            text += "VAL_ " + id(m) + " Signal_" + std::to_string(8 * m + s) + " 2 \"Error\" 1 \"On\" 0 \"Off\" ;\n";
    return text;
}

} // namespace qalvo::test
