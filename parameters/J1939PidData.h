#pragma once
// The J1939 parameters (records of mode -3, the PID being the PGN) with the
// source address of the node whose messages are meant, 00 to FE, or FF for
// every node. The address travels in three forms:
//   record index  bits 0-23 the record, bits 24-31 the source address SA;
//   record key    the file key with its top byte set to SA - 1 (mod 256), so
//                 SA 00 keeps the file key's FF and "all" (FF) becomes FE;
//   device code   "P" SA PGN: PFF00F004 is PGN F004 from any node.
// Each chooser (the table's own one and every readout chooser window, by its
// control key) has its own source-address text, which its view keeps here.
#include "parameters/PidData.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qalvo {

class J1939PidData : public PidData {
public:
    // The control key of the table's own chooser in the device-setup window.
    static constexpr int64_t kTableChooserKey = -1;
    static const char* const kDefaultSourceText;  // "FF (00-FE, FF all)"

    J1939PidData(const std::string& fileName, int tableType, bool quiet);
    explicit J1939PidData(int unused);
    ~J1939PidData() override;

    // The text before the first blank, without a leading "0x", read as one
    // hexadecimal number of 00 to FF; false for anything else.
    static bool parseSourceAddress(const std::string& text, unsigned& sa);
    // PGN of a 29-bit identifier: data page bits and PDU format, plus the PDU
    // specific byte only for PDU2 formats (PF F0 and above).
    static uint32_t pgnOfIdentifier(uint64_t identifier);
    static int64_t maskedIndex(int64_t index) { return index & 0xFFFFFF; }
    static unsigned sourceOf(int64_t index) { return unsigned((uint64_t(index) >> 24) & 0xFF); }

    // The source-address text of a chooser; kDefaultSourceText until set.
    void setSourceText(int64_t controlKey, const std::string& text);
    std::string sourceText(int64_t controlKey) const;
    // Forgets the text of a chooser window that closed.
    void forgetSource(int64_t controlKey);
    // True when the chooser's text names a source address; otherwise shows
    // one message and gives false.
    bool checkSource(int64_t controlKey) const;

    std::string deviceCode(int64_t index) const override;
    std::string shortName(int64_t index) const override;
    int pidNumber(int64_t index) const override;
    std::string displayName(int64_t index, int withUnits) const override;
    std::string displayNameUnits(int64_t index) const override;
    std::unique_ptr<Decode> makeDecoder(int64_t index) const override;
    // The decoders of every record of the identifier's PGN (one raw decoder
    // when none has it); the table keeps them.
    DecodeList decodersForAddress(uint64_t rawAddress) override;
    std::string csvHeader(int64_t index) const override;
    std::string rawHeader(uint64_t rawAddress) const override;
    std::string processData(int64_t index, const std::string& reply, const std::vector<int32_t>& positions,
                            uint64_t mask, const std::string& decodeSpec, DecodeFlags flags) const override;
    std::string decodeValue(int64_t index, const std::string& reply, DecodeFlags flags) const override;
    std::string definitionLine(int64_t index) const override;
    std::vector<int> yearsOf(int64_t index) const override;
    std::vector<std::string> modelsOf(int64_t index) const override;
    // The record bits of the index with the chooser's source address; all
    // bits set when the chooser's text names none (see checkSource).
    uint64_t adjustCode(int64_t controlKey, uint64_t index) const override;
    // The key of the record with the index's source address; index -1 finds
    // the record by its texts as the base does.
    uint64_t codeAt(int64_t index, const std::string& deviceCode, const std::string& name) const override;
    uint64_t codeAtWithSource(int64_t controlKey, int64_t index, const std::string& deviceCode,
                              const std::string& name) const override;
    int64_t indexOfCode(const std::string& code) const override;
    // The base choice with the source address of the table's own chooser;
    // an invalid source text is refused with a message.
    std::vector<int64_t> selectedIndexes(const ChooserChoice& choice) const override;

private:
    std::map<int64_t, std::string> sourceTexts_;
    std::map<uint32_t, std::vector<std::unique_ptr<Decode>>> decoders_;  // by PGN
};

} // namespace qalvo
