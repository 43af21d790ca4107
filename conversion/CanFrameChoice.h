#pragma once
// What the CAN message chooser decides, without its window: the identifiers
// of a file sorted by record type and identifier, which of each
// identifier's messages are chosen, and the columns the choice makes. The
// dialog (SelectCanFrame) shows its lists and passes the user's selections in.
#include "conversion/ColumnTable.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qalvo {

class OBDData;

class CanFrameChoice {
public:
    enum class OkResult { Accept, Warned, Close };

    struct MessageRow {
        std::string name;
        bool selected = false;
    };

    static const char* const kEmptyWarning;  // "Please select at least one message to be processed"
    static const char* const kSizeError;     // "Size Error"

    CanFrameChoice(OBDData& registry, const SeenIdentifiers& seen);

    size_t size() const { return types.size(); }
    // "CAN1 %03llX - %llu" and the like, one per identifier.
    std::vector<std::string> identifierLines() const;
    static std::string IdentifierLine(uint8_t type, uint64_t identifier, uint64_t count);
    // True when an identifier of bus 1, 2 or 3 is listed.
    bool hasBus(int bus) const;
    // The type the registry decodes an identifier by: 16 less under J1939.
    uint8_t lookupType(size_t row) const;

    // The message list for these selected identifier rows (ascending); a
    // message listed for the first time starts chosen.
    std::vector<MessageRow> listMessages(const std::vector<size_t>& selectedIds);
    // Takes the chosen message rows into each listed identifier's flags.
    // "Size Error" for an identifier whose rows do not match its flags.
    void takeMessageSelection(const std::vector<size_t>& selectedMessages);
    // Forgets every flag (after a database change or a J1939 switch).
    void reset();
    void toggleJ1939() { useJ1939 = !useJ1939; }
    // OK pressed: accept when a message is chosen, else warn once, then close.
    OkResult ok(bool anyMessageSelected);
    // Appends one column per selected identifier that keeps a decoder.
    void writeBack(const std::vector<size_t>& selectedIds, bool ignoreRawCan, ColumnTable& columns) const;

    std::vector<uint8_t> types;
    std::vector<uint64_t> identifiers;
    std::vector<uint64_t> counts;
    std::vector<std::vector<bool>> messageFlags;
    std::vector<int64_t> firstRow;
    std::vector<int64_t> lastRow;
    bool useJ1939 = false;
    bool warnedEmpty = false;

private:
    std::vector<std::string> namesOf(size_t row) const;

    OBDData& registry_;
};

} // namespace qalvo
