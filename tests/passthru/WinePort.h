#pragma once
// The tests that run Windows programs under wine: a simulated logger that
// the wine prefix (WINEPREFIX) knows as COM5.
#include "tools/logger-sim/LoggerSim.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace qalvo::test {

class WinePort : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* prefix = std::getenv("WINEPREFIX");
        ASSERT_NE(prefix, nullptr);
        std::string error;
        ASSERT_TRUE(sim.start(&error)) << error;
        // The prefix's COM5 is the simulator's pseudo-terminal.
        com5 = std::string(prefix) + "/dosdevices/com5";
        unlink(com5.c_str());
        ASSERT_EQ(symlink(sim.slavePath().c_str(), com5.c_str()), 0);
    }
    void TearDown() override
    {
        if (!com5.empty())
            unlink(com5.c_str());
        sim.stop();
    }

    sim::LoggerSim sim{sim::Vehicle::standard()};
    std::string com5;
};

} // namespace qalvo::test
