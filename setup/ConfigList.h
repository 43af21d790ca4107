#pragma once
// The device-setup window's three row-aligned lists as one ordered list of
// rows: the device code with its description (the visible list), the display
// name and the parameter code. The window mirrors it in its list controls;
// the operations here decide what moves where and which row is selected
// afterwards.
#include "parameters/ParameterLists.h"

#include <string>
#include <vector>

namespace qalvo {

struct ConfigRow {
    std::string deviceCode;   // visible column 0
    std::string description;  // visible column 1
    std::string name;         // hidden name list
    std::string pcode;        // hidden parameter-code list

    bool operator==(const ConfigRow& o) const
    {
        return deviceCode == o.deviceCode && description == o.description && name == o.name && pcode == o.pcode;
    }
};

class ConfigList : public ParameterLists {
public:
    ConfigList() = default;
    explicit ConfigList(std::vector<ConfigRow> rows) : rows_(std::move(rows)) {}

    const std::vector<ConfigRow>& rows() const { return rows_; }
    long count() const { return long(rows_.size()); }
    const ConfigRow& at(long row) const { return rows_.at(size_t(row)); }

    // A row at `position`, clamped to 0 .. count.
    void insertRow(long position, const std::string& deviceCode, const std::string& name,
                   const std::string& pcode) override;
    void insert(long position, ConfigRow row);
    void append(ConfigRow row) { insert(count(), std::move(row)); }
    void clear() { rows_.clear(); }

    // Each returns the row to select afterwards, or -1 when nothing changed
    // (no such row, or nowhere to move) or nothing is left to select.
    long moveUp(long row);
    long moveDown(long row);
    long remove(long row);

    // Whether "Up" and "Down" apply to the selected row (-1: none).
    bool canMoveUp(long selected) const { return selected >= 1 && selected < count(); }
    bool canMoveDown(long selected) const { return selected >= 0 && selected + 1 < count(); }

private:
    std::vector<ConfigRow> rows_;
};

} // namespace qalvo
