#pragma once
// A CAN message chooser for tests: takes every message of every identifier,
// or refuses when told to.
#include "conversion/CanFrameChoice.h"
#include "conversion/ColumnTable.h"

#include <vector>

namespace qalvo::test {

struct AcceptAllChooser : CanFrameChooser {
    OBDData& obd;
    bool answer = true;
    int shown = 0;
    explicit AcceptAllChooser(OBDData& o) : obd(o) {}
    bool chooseColumns(const SeenIdentifiers& seen, ColumnTable& columns) override
    {
        ++shown;
        if (!answer)
            return false;
        CanFrameChoice choice(obd, seen);
        std::vector<size_t> all;
        for (size_t i = 0; i < choice.size(); ++i)
            all.push_back(i);
        choice.listMessages(all);
        choice.writeBack(all, false, columns);
        return true;
    }
};

} // namespace qalvo::test
