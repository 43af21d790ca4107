// The makers' descriptions of trouble codes that the detail list shows.
// Columns: make index, class (0 P, 1 B, 2 C, 3 U), the low 14 bits, text.
#include "livedata/TroubleCodes.h"

namespace qalvo {

const DtcDescription dtcDescriptionTable[] = {
    {0, 0, 0x0005, "Fuel Shutoff Valve Control Circuit / Open", "", ""},
    {0, 0, 0x0100, "Mass or Volume Air Flow Circuit Malfunction", "", ""},
    {0, 0, 0x0101, "Mass or Volume Air Flow Circuit Range/Performance Problem", "", ""},
    {0, 0, 0x0110, "Intake Air Temperature Circuit Malfunction", "", ""},
    {0, 0, 0x0115, "Engine Coolant Temperature Circuit Malfunction", "", ""},
    {0, 0, 0x0120, "Throttle Position Sensor Circuit Malfunction", "", ""},
    {0, 0, 0x0130, "O2 Sensor Circuit Malfunction (Bank 1 Sensor 1)", "", ""},
    {0, 0, 0x0133, "O2 Sensor Circuit Slow Response (Bank 1 Sensor 1)", "", ""},
    {0, 0, 0x0171, "System Too Lean (Bank 1)", "", ""},
    {0, 0, 0x0172, "System Too Rich (Bank 1)", "", ""},
    {0, 0, 0x01AB, "Fuel Injector Circuit Range/Performance (Cylinder 11)", "", ""},
    {0, 0, 0x0300, "Random/Multiple Cylinder Misfire Detected", "", ""},
    {0, 0, 0x0301, "Cylinder 1 Misfire Detected", "", ""},
    {0, 0, 0x0420, "Catalyst System Efficiency Below Threshold (Bank 1)", "", ""},
    {0, 0, 0x0440, "Evaporative Emission Control System Malfunction", "", ""},
    {0, 0, 0x0500, "Vehicle Speed Sensor Malfunction", "", ""},
    {0, 0, 0x0700, "Transmission Control System Malfunction", "", ""},
    {0, 3, 0x0100, "Lost Communication With ECM/PCM", "", ""},
    {6, 0, 0x1000, "OBD Systems Readiness Test Not Complete", "", ""},
    {6, 0, 0x0133, "Heated Oxygen Sensor Slow Response (Bank 1 Sensor 1)", "", ""},
    {7, 1, 0x2435, "Drivers Seat Belt Buckle Switch Resistance out of Range", "", ""},
    {7, 0, 0x0133, "HO2S Slow Response Bank 1 Sensor 1", "", ""},
    {22, 0, 0x1133, "Air Fuel Ratio Sensor Circuit Response Malfunction (Bank 1 Sensor 1)", "", ""},
    {25, 0, 0x1626, "Data Bus Drive Missing Command From M/T", "", ""},
    {kDtcTableEnd, 0, 0, "", "", ""},
};

} // namespace qalvo
