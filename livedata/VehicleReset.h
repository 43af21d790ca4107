#pragma once
// The connection sequence of "Reset": the adapter put into a known state, an
// ECU must answer PID $00; then the protocol, reply headers on, and the
// supported mode $01 PIDs and mode $06 tests. Also the names of the tests.
#include "livedata/VehicleRequests.h"

#include <functional>
#include <string>
#include <vector>

namespace qalvo {

struct ResetResult {
    bool ok = false;
    std::string failureMessage;  // shown when not ok
    int protocolNumber = 0;
    std::string protocolText;    // status field 1
    SupportWords pidSupport{};
    SupportWords tidSupport{};
    // Support answers that could not be read: the lists may lack their PIDs
    // and tests, and the user is told which lines they were.
    std::vector<std::string> unreadableLines;
};

// What Reset says after it read support answers that it could not read.
std::string unreadableSupportMessage(const std::vector<std::string>& lines);

// Progress steps 2 to 20 of 21 with their messages.
using ResetProgress = std::function<void(int step, const std::string& message)>;

constexpr int kResetProgressMaximum = 21;

ResetResult resetVehicle(VehicleRequests& requests, const ResetProgress& progress = {});

// The protocol name of an ATDP reply: its first line from its seventh character.
std::string protocolTextOf(const std::string& reply);

// The name of a mode $06 test.
std::string getTIDdesc(int tid);
// The supported test ids in list order (word by word, bit 31 down to bit 1).
std::vector<int> supportedTids(const SupportWords& tidSupport);

} // namespace qalvo
