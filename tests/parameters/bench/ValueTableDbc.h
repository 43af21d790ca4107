#pragma once
// A DBC text of `signals` signals each with a value table of its own, the
// shape that costs a loader most per signal: messages of eight signals of
// mixed widths and byte orders, names of real length (many longer than a
// short string holds), and a VAL_ line of two to five entries for every
// signal. About 111 bytes per signal.
#include <cstdint>
#include <string>

namespace qalvo::bench {

inline std::string ValueTableDbc(size_t signals)
{
    static const char* const kStems[] = {"EngineSpeed", "BrakePressFront", "GearLeverPosition", "Yaw",
                                         "DoorStatusDriver", "ThrottleAngle", "SteerTorque", "Mode"};
    static const char* const kTexts[] = {"Off", "On", "Error", "Not Available"};
    const size_t messages = (signals + 7) / 8;
    std::string text = "VERSION \"\"\n\nNS_ :\n\tVAL_\n\nBS_:\n\nBU_: ECU GW\n\n";
    text.reserve(signals * 120 + 200);
    // Standard identifiers first, then extended ones with their flag.
    auto id = [](size_t m) {
        return std::to_string(m < 0x700 ? 0x100 + m : (0x18000000u + m) | 0x80000000u);
    };
    auto name = [](size_t s) { return std::string(kStems[s % 8]) + "_" + std::to_string(s); };
    for (size_t m = 0, made = 0; m < messages; ++m) {
        text += "BO_ " + id(m) + " Msg_" + std::to_string(m) + ": 8 ECU\n";
        for (size_t k = 0; k < 8 && made < signals; ++k, ++made) {
            const bool intel = m % 2 == 0;
            const std::string start = std::to_string(intel ? 8 * k : 8 * k + 7);
            text += " SG_ " + name(made) + " : " + start + "|8@" + (intel ? "1" : "0") + (k == 3 ? "-" : "+") +
                    " (1,0) [0|0] \"\" GW\n";
        }
        text += "\n";
    }
    for (size_t s = 0; s < signals; ++s) {
        text += "VAL_ " + id(s / 8) + " " + name(s);
        for (size_t v = 2 + s % 3; v-- > 0;)
            text += " " + std::to_string(v) + " \"" + kTexts[v] + "\"";
        text += " ;\n";
    }
    return text;
}

} // namespace qalvo::bench
