#include "setup/LiveSelection.h"

#include "parameters/OBDData.h"

#include <algorithm>
#include <stdexcept>

namespace qalvo {

LiveSelection LiveSelection::fromRows(const ConfigList& rows, OBDData& obd)
{
    LiveSelection s;
    for (const ConfigRow& row : rows.rows()) {
        const std::string& code = row.deviceCode;
        if (obd.isSettingCode(code))
            continue;
        if (std::find(s.deviceCodes.begin(), s.deviceCodes.end(), code) == s.deviceCodes.end())
            s.deviceCodes.push_back(code);
    }
    for (const ConfigRow& row : rows.rows()) {
        s.pcodes.push_back(row.pcode);
        if (!obd.selectCode(row.pcode))
            continue;
        try {
            s.rows.push_back(LiveRow{obd.currentDeviceCode(), obd.currentDisplayName(0), row.pcode});
        } catch (const std::exception&) {
            // Left out like a code that no longer resolves.
        }
    }
    for (const std::string& code : s.deviceCodes)
        s.pcodeGroups.push_back(obd.tripCodes(code, s.pcodes));
    return s;
}

} // namespace qalvo
