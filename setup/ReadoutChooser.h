#pragma once
// The logic of the readout chooser window: every parameter of the
// registry's current table, one row per model year and model it applies to,
// narrowed by year, model and a description pattern, sorted by up to five
// keys, and inserted into the device-setup rows. The chooser pins the table
// that was current when it opened, so other windows moving the registry's
// cursor do not change what it lists or inserts.
#include "parameters/ParameterLists.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qalvo {

class OBDData;

struct ReadoutRow {
    int32_t year = 0;      // 0: all years
    std::string model;     // a name starting with "ALL": all models
    int32_t index = 0;     // record index in the table (low 32 bits)
    std::string description;
    std::string deviceCode;
    std::string shortName;
};

// The filters of the window; an empty year or model text: no such combo.
struct ReadoutFilter {
    std::string searchPattern = "*";  // "*" + search text + "*"
    std::string year;
    std::string model;
    bool filterAll = true;  // "Filter out commands with ALL:"
};

class ReadoutChooser {
public:
    // Sort keys: 1 year, 2 model, 3 device code, 4 short name, 5 description.
    using SortOrder = std::array<int, 5>;

    // Draws the next control key and lists the current table of `obd`.
    explicit ReadoutChooser(OBDData& obd);

    const std::vector<ReadoutRow>& rows() const { return rows_; }
    bool yearsVary() const { return yearsVary_; }
    bool modelsVary() const { return modelsVary_; }
    bool shortNamesVary() const { return shortNamesVary_; }
    int64_t controlKey() const { return controlKey_; }
    int64_t tableEntry() const { return entry_; }
    const SortOrder& sortOrder() const { return sortOrder_; }

    // "ALL" and the years / models of the table, for the two combos.
    std::vector<std::string> yearChoices() const { return yearChoices_; }
    std::vector<std::string> modelChoices() const { return modelChoices_; }

    // The row positions to list under the filter, in row order.
    std::vector<size_t> filtered(const ReadoutFilter& filter) const;
    bool matches(const ReadoutRow& row, const ReadoutFilter& filter) const;

    // The sort key of a visible column (the columns that exist, left to right).
    int columnKey(int column) const;
    // A click on a column: its key first, its direction reversed.
    void clickColumn(int column);
    // <0, 0, >0 by the sort order.
    int compareRows(size_t a, size_t b) const;

    // Inserts the rows at these positions, in this order, from `position`
    // on; the J1939 source address of this chooser is applied. False (one
    // message) when the source address is refused; nothing is inserted then.
    bool insert(const std::vector<size_t>& rowPositions, long position, ParameterLists& lists);

    static std::string yearText(int32_t year);
    // '*' any run of characters, '?' any one character; exact otherwise.
    static bool wildcardMatch(const std::string& text, const std::string& pattern);
    // Equal up to and including the last letter of the longer text.
    static bool modelsMatch(const std::string& a, const std::string& b);

private:
    OBDData& obd_;
    int64_t entry_ = 0;
    int64_t controlKey_ = 0;
    std::vector<ReadoutRow> rows_;
    std::vector<std::string> yearChoices_, modelChoices_;
    bool yearsVary_ = false, modelsVary_ = false, shortNamesVary_ = false;
    SortOrder sortOrder_{{1, 2, 3, 4, 5}};
};

// Program-wide counter of readout chooser windows; each takes its control key from it.
extern int64_t chooserKeyCounter;

} // namespace qalvo
