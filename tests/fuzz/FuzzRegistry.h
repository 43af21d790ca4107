#pragma once
// The table registry of a fuzz target, made once per process (building it
// deciphers every table): the tables of QALVO_DATA_DIR, settings of its own
// in the current folder, and a small CAN database on each bus, so that
// database codes and fingerprints have something to match.
#include "parameters/OBDData.h"
#include "tests/fuzz/ScratchFiles.h"
#include "tests/parameters/SyntheticDbc.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace qalvo::test {

inline OBDData& FuzzRegistry()
{
    static OBDData& registry = []() -> OBDData& {
        // Settings in the scratch folder: a database load remembers its file
        // there, and nothing of the user's settings is read.
        useScratchSettings();
        static OBDData obd = [] {
            try {
                return OBDData(true);
            } catch (int code) {
                std::fprintf(stderr, "the tables did not load (%d): is QALVO_DATA_DIR set?\n", code);
                std::abort();
            }
        }();
        writeScratchFile(scratchPath("bus1.dbc"), SyntheticDbc(16));
        writeScratchFile(scratchPath("bus2.dbc"), SyntheticDbc(24));
        if (obd.loadCan1Database(scratchPath("bus1.dbc"), true) != 0 ||
            obd.loadCan2Database(scratchPath("bus2.dbc"), true) != 0) {
            std::fprintf(stderr, "the CAN databases did not load\n");
            std::abort();
        }
        return obd;
    }();
    return registry;
}

} // namespace qalvo::test
