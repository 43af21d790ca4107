#pragma once
// The byte format of the logger's recorded files ("*.qrd"): a headless
// sequence of records, zero bytes allowed between them, numbers big-endian.
// This class holds what the format fixes; RecordScanner reads it.
#include "conversion/DataRecord.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qalvo {

class RecordedDataFile {
public:
    // Record types.
    static constexpr uint8_t kLoggerRecord = 0x01;
    static constexpr uint8_t kConfiguration = 0x02;
    static constexpr uint8_t kSensorSample = 0x03;
    static constexpr uint8_t kInfo = 0x05;
    static constexpr uint8_t kLoggerRecord2 = 0xDF;
    static constexpr uint8_t kCan1Standard = 0xE0;
    static constexpr uint8_t kCan1Extended = 0xE1;
    static constexpr uint8_t kCan2Standard = 0xE2;
    static constexpr uint8_t kCan2Extended = 0xE3;
    static constexpr uint8_t kCan3Standard = 0xE4;
    static constexpr uint8_t kCan3Extended = 0xE5;
    static constexpr uint8_t kObdReply = 0xFF;

    // Identifiers of info records.
    static constexpr uint64_t kInfoVersion = 0;
    static constexpr uint64_t kInfoVin = 1;
    static constexpr uint64_t kInfoPacking = 6;
    static constexpr unsigned kNewestVersion = 2;

    struct Layout {
        bool valid = false;
        uint8_t lengthWidth = 0;      // 1 or 2
        uint8_t identifierWidth = 0;  // 0, 1, 2 or 4
        uint64_t identifierMask = 0;
    };
    static Layout layoutOf(uint8_t type);
    static bool isCanFrame(uint8_t type) { return type >= kCan1Standard && type <= kCan3Extended; }

    // The time field from its first two bytes `t`: its width (2 or 4) and,
    // with `low` the next two bytes of a 4-byte field, the step.
    static unsigned timeFieldWidth(uint16_t t) { return (t & 0x8000) && t != 0xFFFF ? 2 : 4; }
    static uint32_t timeStep(uint16_t t, uint16_t low);

    // The reply key of an OBD reply's data and how many bytes it takes. A
    // reply shorter than its key counts only the bytes it has (missing ones
    // as 0) and leaves no payload.
    static uint32_t replyKey(const uint8_t* data, uint32_t length, uint32_t& keyLength);

    // True for a packing switch: info record 6 whose first data byte is 1.
    static bool startsPacking(const DataRecord& r);
    // The items of a configuration record: its text up to the first NUL or
    // line feed, split at "|".
    static std::vector<std::string> configurationItems(const DataRecord& r);
    // Whether the data of a configuration record reads as its text of items:
    // up to the first NUL or line feed (or the data's end), printable
    // characters, some of them other than "|" and blanks. Anything else is
    // damage that happens to begin with the configuration's type byte.
    // `byteAt(i)` gives data byte i of `length`.
    template <class ByteAt>
    static bool isConfigurationText(ByteAt byteAt, uint64_t length)
    {
        bool item = false;
        for (uint64_t i = 0; i < length; ++i) {
            const uint8_t c = byteAt(i);
            if (c == '\0' || c == '\n')
                break;
            if ((c < 0x20 || c > 0x7E) && c != '\r' && c != '\t')
                return false;
            item = item || (c != '|' && c != ' ' && c != '\r' && c != '\t');
        }
        return item;
    }
    // The data of a record as text (the VIN of info record 1).
    static std::string text(const DataRecord& r);

    // "*.qrd" in any letter case.
    static bool isRecordFileName(const std::string& path);
};

} // namespace qalvo
