#pragma once
// A DBC text shaped like a car's powertrain bus, for the conversion bench:
// 143 messages (32 with extended identifiers) carrying 1,315 signals in
// Motorola byte order, most of them one or eight bits wide, a few signed or
// scaled, a value table on about one signal in ten, and each message's cycle
// time (10 ms to 1 s) as its GenMsgCycleTime attribute.
#include <algorithm>
#include <cstdint>
#include <string>

namespace qalvo::bench {

inline std::string VehicleDbc()
{
    constexpr int kMessages = 143, kSignals = 1315;
    static const int kCounts[] = {4, 9, 14, 6, 12, 10};
    static const int kWidths[] = {1, 8, 1, 2, 1, 8, 3, 1, 16, 1, 4, 8, 1, 2, 1, 8, 1, 3, 4, 8, 1, 2, 16, 1, 8, 6, 1, 32};
    static const int kCycles[] = {100, 20, 50, 100, 10, 200, 50, 100, 20, 1000, 100, 50, 500, 100, 20, 200};
    static const char* const kScales[] = {"(0.1,0)", "(0.01,-67.67)", "(0.5,0)", "(2,0)", "(0.25,-40)"};
    std::string text = "VERSION \"\"\n\nNS_ :\n\tCM_\n\tBA_DEF_\n\tBA_\n\tVAL_\n\nBS_:\n\nBU_: ECM TCM ABS BCM GW\n\n";
    std::string attributes = "BA_DEF_ BO_ \"GenMsgCycleTime\" INT 0 10000;\n";
    std::string tables;
    int made = 0;
    for (int m = 0; m < kMessages; ++m) {
        const bool extended = m % 9 == 2 || m % 9 == 6;
        const uint64_t id = extended ? (0x18FF0000u | uint64_t(m) << 4) | 0x80000000u : 0xA0u + uint64_t(m) * 13;
        const int count = m + 1 == kMessages ? kSignals - made : kCounts[m % 6];
        text += "BO_ " + std::to_string(id) + " MSG" + std::to_string(m) + "_" + (extended ? "EXT" : "STD") +
                ": 8 ECM\n";
        // Fields follow each other from the top bit of byte 0, each signal
        // leaving at least a bit for every one after it.
        for (int k = 0, top = 0; k < count; ++k, ++made) {
            const int length = std::max(1, std::min(kWidths[made % 28], 64 - top - (count - k - 1)));
            const int startBit = 8 * (top / 8) + 7 - top % 8;
            top += length;
            const std::string name = "S" + std::to_string(m) + "_" + std::to_string(k) + (k % 3 ? "_STATUS" : "_VALUE");
            text += " SG_ " + name + " : " + std::to_string(startBit) + "|" + std::to_string(length) + "@0" +
                    (length >= 8 && made % 9 == 4 ? "-" : "+") + " " + (made % 13 == 5 ? kScales[made % 5] : "(1,0)") +
                    " [0|0] \"" + (made % 13 == 5 ? "u" : "") + "\" GW\n";
            if (made % 10 == 3 && length <= 4)
                tables += "VAL_ " + std::to_string(id) + " " + name + " 3 \"Error\" 2 \"Fault\" 1 \"On\" 0 \"Off\" ;\n";
        }
        text += "\n";
        attributes += "BA_ \"GenMsgCycleTime\" BO_ " + std::to_string(id) + " " + std::to_string(kCycles[m % 16]) + ";\n";
    }
    return text + attributes + tables;
}

} // namespace qalvo::bench
