#pragma once
// What "Update" of a device-setup window opened by the live scan tool hands
// back: the rows of the configurable page and the code arrays its polling
// uses, made from the window's rows.
#include "setup/ConfigList.h"

#include <string>
#include <vector>

namespace qalvo {

class OBDData;

struct LiveRow {
    std::string deviceCode;  // column 0 of the page's list
    std::string name;        // the display name without units (column 1 and the name list)
    std::string pcode;       // the parameter-code list
};

struct LiveSelection {
    std::vector<LiveRow> rows;                          // rows whose parameter code resolves
    std::vector<std::string> deviceCodes;               // distinct device codes, settings left out
    std::vector<std::string> pcodes;                    // every row's parameter code
    std::vector<std::vector<std::string>> pcodeGroups;  // per device code, its parameter codes

    // Made from the device-setup rows in their order. Moves the registry's
    // cursor; resets the trip values that the codes name.
    static LiveSelection fromRows(const ConfigList& rows, OBDData& obd);
};

} // namespace qalvo
