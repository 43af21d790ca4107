/*
 * Answers fixed questions about the record format using only its constants and the record itself,
 * with no state kept between calls. layoutOf tells a reader how wide a record's length and
 * identifier fields are, timeStep decodes the time field, and the remaining helpers interpret the
 * data of OBD reply, info and configuration records.
 */
#include "conversion/RecordedDataFile.h"

#include <cctype>

namespace qalvo {

RecordedDataFile::Layout RecordedDataFile::layoutOf(uint8_t type)
{
    // An unknown type byte yields a default Layout with valid false, which callers can treat as
    // damage.
    switch (type) {
    case kLoggerRecord:
    case kLoggerRecord2:
    case kSensorSample:
        return {true, 1, 1, 0xFF};
    case kConfiguration:
        return {true, 2, 0, 0};
    case kInfo:
        return {true, 2, 1, 0xFF};
    case kCan1Standard:
    case kCan2Standard:
    case kCan3Standard:
        return {true, 1, 2, 0x7FF};
    case kCan1Extended:
    case kCan2Extended:
    case kCan3Extended:
        return {true, 1, 4, 0x1FFFFFFF};
    case kObdReply:
        return {true, 2, 4, 0xFFFFFFFF};
    default:
        return {};
    }
}

uint32_t RecordedDataFile::timeStep(uint16_t t, uint16_t low)
{
    // A 2-byte field keeps its low 15 bits, so t = 0x8005 gives step 5; otherwise t = 0x0001 and
    // low = 0x0002 give 65538.
    if (timeFieldWidth(t) == 2)
        return t & 0x7FFFu;
    if (t == 0xFFFF)
        return 0;
    return (uint32_t(t) << 16) | low;
}

uint32_t RecordedDataFile::replyKey(const uint8_t* data, uint32_t length, uint32_t& keyLength)
{
    // The first data byte picks the key width: 0x62 gives 3 bytes, 0x63 gives 4, and anything
    // else, including empty data, gives 2.
    uint32_t want = 2;
    if (length > 0 && data[0] == 0x62)
        want = 3;
    else if (length > 0 && data[0] == 0x63)
        want = 4;
    uint32_t key = 0;
    for (uint32_t i = 0; i < want; ++i)
        key = (key << 8) | (i < length ? data[i] : 0);
    // With length 1 and data {0x41}, the key is 0x4100 and keyLength is 1.
    keyLength = want < length ? want : length;
    return key;
}

bool RecordedDataFile::startsPacking(const DataRecord& r)
{
    // The length test comes first, so data[0] is never read from an empty record.
    return r.valid && r.type == kInfo && r.identifier == kInfoPacking && r.length >= 1 && r.data[0] == 1;
}

std::vector<std::string> RecordedDataFile::configurationItems(const DataRecord& r)
{
    std::vector<std::string> items;
    std::string item;
    for (uint32_t i = 0; i < r.length; ++i) {
        const char c = static_cast<char>(r.data[i]);
        if (c == '\0' || c == '\n')
            break;
        // Empty items are dropped, so "a||b" yields {"a", "b"}.
        if (c == '|') {
            if (!item.empty())
                items.push_back(item);
            item.clear();
        } else {
            item += c;
        }
    }
    if (!item.empty())
        items.push_back(item);
    return items;
}

std::string RecordedDataFile::text(const DataRecord& r)
{
    return std::string(reinterpret_cast<const char*>(r.data), r.length);
}

bool RecordedDataFile::isRecordFileName(const std::string& path)
{
    // Names shorter than the four-character extension can never match.
    if (path.size() < 4)
        return false;
    std::string ext = path.substr(path.size() - 4);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".qrd";
}

} // namespace qalvo
