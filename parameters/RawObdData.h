#pragma once
// OBD requests that no table describes: a mode byte and a PID, recorded
// undecoded. There are no records; the request index (also the record key)
// carries the mode in bits 56 to 63 and the PID in the low 32 bits.
#include "parameters/PidData.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qalvo {

class rawObdData : public PidData {
public:
    explicit rawObdData(bool quiet);
    ~rawObdData() override;

    // The index of a request; the mode byte and the PID of an index.
    static int64_t requestIndex(unsigned mode, uint32_t pid);
    static unsigned modeOf(int64_t index) { return unsigned(uint64_t(index) >> 56); }
    static uint32_t pidOf(int64_t index) { return uint32_t(uint64_t(index)); }
    // Largest PID of a mode: 0xFFFF for 0x22, 0xFFFFFF for 0x23, else 0xFF.
    static uint32_t pidLimit(unsigned mode);
    // Mode 01 to FF, PID within its mode's limit, nothing in bits 32 to 55.
    static bool validIndex(int64_t index);

    // Nothing to list: every request is an index.
    std::vector<int64_t> indexes() const override;
    int64_t recordCount() const override;
    std::string deviceCode(int64_t index) const override;
    // "Raw decode for Mode 22 Pid 1234".
    std::string displayName(int64_t index, int withUnits) const override;
    std::string displayNameUnits(int64_t index) const override;
    std::unique_ptr<Decode> makeDecoder(int64_t index) const override;
    DecodeList decodersForAddress(uint64_t rawAddress) override;
    std::string csvHeader(int64_t index) const override;
    std::string rawHeader(uint64_t rawAddress) const override;
    std::string decodeValue(int64_t index, const std::string& reply, DecodeFlags flags) const override;
    std::string decodePlain(int64_t index, const std::string& reply) const override;
    // B000021xx, C0022xxxx, D23xxxxxx, B000001xx, B000006xx, else the mode
    // and the PID as "%02X%06X" (8 characters).
    std::string deviceCodeFor(int mode, int pid) const override;
    // "22\1234\0^1^2^3^4^5^6^7\FFFFFFFFFFFFFFFF\Raw decode for Mode 22 Pid 1234\X".
    std::string definitionLine(int64_t index) const override;
    std::vector<int> yearsOf(int64_t index) const override;
    std::vector<std::string> modelsOf(int64_t index) const override;
    // A non-negative or valid index is the answer; any other (-1) is read
    // back from the device code; -1 when that names no request.
    uint64_t codeAt(int64_t index, const std::string& deviceCode, const std::string& name) const override;
    // The code read as 16 hexadecimal digits; -1 when it names no request.
    int64_t indexOfCode(const std::string& code) const override;
    std::vector<ChooserEntry> chooserEntries() const override;

    // The request typed into the chooser's mode combo and PID box; an
    // unreadable or out-of-range mode or PID is refused with one message and
    // gives an empty list.
    std::vector<int64_t> selectedIndexes(const std::string& modeText, const std::string& pidText) const;
    // The same with the mode and the PID in one text separated by a blank.
    std::vector<int64_t> selectedIndexes(const ChooserChoice& choice) const override;

    // The choices of the mode combo.
    static const std::vector<std::string>& modeChoices();
};

} // namespace qalvo
