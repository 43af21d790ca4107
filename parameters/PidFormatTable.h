#pragma once
// OBD-II mode $01 values straight from the logger's text replies: the table of
// known PIDs with their formatters, the reply splitter and check, and the
// vehicle make names.
#include <cstdint>
#include <string>
#include <vector>

namespace qalvo {

// Turns one reply line ("41 0C 1A F8") into the value text for the PID.
using PidFormatter = std::string (*)(int pid, const std::string& line);

struct PidFormatEntry {
    int32_t pid;          // mode $01 PID; 0 only in the terminator row
    const char* mnemonic; // short name shown for the PID
    int32_t dataBytes;    // data bytes a reply for this PID must carry
    PidFormatter formatter;
};

constexpr int kPidFormatRows = 76; // 75 PIDs and the terminator
extern const PidFormatEntry pidFormatTable[kPidFormatRows];

// 1 for metric units, 0 for imperial (the start value). The live scan tool
// changes it; the formatters read it at every call.
extern uint8_t metricUnits;

// The row of the PID, or -1 (PID 0, the terminator, is never found).
int findPidRow(int pid);

// Cuts a reply at CR characters (no empty lines) and drops the ">" prompts.
std::vector<std::string> splitResponseLines(const std::string& reply);

// "OK" when the line is a well-formed reply to PID $00 with four bytes; the
// line itself when it is no such reply; else the "Error: " text.
std::string checkSupportedPids(const std::string& line);

// The vehicle make of the index ("Generic" ... "None"), else "Unknown".
std::string MakeName(unsigned index);

} // namespace qalvo
