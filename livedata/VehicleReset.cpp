#include "livedata/VehicleReset.h"

#include "livedata/LiveDebugScope.h"
#include "parameters/NumberText.h"
#include "parameters/PidFormatTable.h"

#include <cstdio>

namespace qalvo {

namespace {

void step(const ResetProgress& progress, int value, const std::string& message)
{
    if (progress)
        progress(value, message);
}

void readSupport(VehicleRequests& requests, SupportWords& words, uint32_t base, int firstStep, const char* what,
                 const ResetProgress& progress, std::vector<std::string>& unreadable)
{
    size_t k = 0;
    for (;; ++k) {
        step(progress, firstStep + static_cast<int>(k), what + std::to_string(k));
        words[k] = requests.QuerySupportBits(base + 0x20 * static_cast<uint32_t>(k), &unreadable);
        if (!(words[k] & 1u) || k + 1 >= words.size())
            break;
    }
    for (++k; k < words.size(); ++k) {
        step(progress, firstStep + static_cast<int>(k), what + std::to_string(k));
        words[k] = 0;
    }
}

std::string bankText(const char* prefix, int bank, const char* middle, int sensor)
{
    char text[96];
    std::snprintf(text, sizeof text, "%s%d%s%d", prefix, bank, middle, sensor);
    return text;
}

} // namespace

std::string protocolTextOf(const std::string& reply)
{
    const std::string first = reply.substr(0, reply.find('\r'));
    return first.size() > 6 ? first.substr(6) : std::string();
}

ResetResult resetVehicle(VehicleRequests& requests, const ResetProgress& progress)
{
    ResetResult r;
    auto fail = [&r](const char* what, const std::vector<std::string>& lines) {
        r.failureMessage = std::string(what) + ":\n\n";
        for (const std::string& line : lines)
            r.failureMessage += line + "\n";
        r.failureMessage += "\nPlease check all connections and try again.";
        return r;
    };

    step(progress, 2, "Attempting connection.");
    // Whatever an earlier program left on (headers, echo): the first check
    // reads the bare data lines.
    requests.prepareAdapter();
    const std::vector<std::string> lines = replyLines(requests.FormatRequest(0x0100));
    // A line that is no reply to PID $00 comes back as it is: a bare "OK"
    // from the logger is no answer of the vehicle.
    const bool answered = !lines.empty() && lines.back() != "OK" && checkSupportedPids(lines.back()) == "OK";
    if (!answered)
        return fail("Unable to communicate with vehicle", lines);

    step(progress, 3, "Getting protocol.");
    std::string reply;
    r.protocolNumber = requests.queryProtocol(reply);
    if (r.protocolNumber == 0)
        return fail("Unable to read the vehicle's protocol", replyLines(reply));
    r.protocolText = protocolTextOf(requests.queryProtocolText());
    requests.setHeaders(true);

    readSupport(requests, r.pidSupport, 0x0100, 4, "Getting PID support ", progress, r.unreadableLines);
    readSupport(requests, r.tidSupport, 0x0600, 12, "Getting TID support ", progress, r.unreadableLines);
    step(progress, 20, "Preparing GUI.");
    r.ok = true;
    return r;
}

std::string unreadableSupportMessage(const std::vector<std::string>& lines)
{
    std::string text = "These replies could not be read, so the lists may lack PIDs or tests:\n\n";
    for (const std::string& line : lines)
        text += line + "\n";
    return text + "\nPress Reset to ask again.";
}

std::string getTIDdesc(int t)
{
    LiveDebugScope scope("getTIDdesc", 4);
    if (t >= 0x01 && t <= 0x10)
        return bankText("Oxygen Sensor Monitor Bank ", (t - 1) / 4 + 1, " - Sensor ", (t - 1) % 4 + 1);
    if (t >= 0x21 && t <= 0x24)
        return "Catalyst Monitor Bank " + std::to_string(t - 0x20);
    if (t >= 0x31 && t <= 0x34)
        return "EGR Monitor Bank " + std::to_string(t - 0x30);
    switch (t) {
    case 0x39: return "EVAP Monitor (Cap Off)";
    case 0x3A: return "EVAP Monitor (0.090\")";
    case 0x3B: return "EVAP Monitor (0.040\")";
    case 0x3C: return "EVAP Monitor (0.020\")";
    case 0x3D: return "Purge Flow Monitor";
    case 0xA1: return "Mis-Fire Monitor General Data";
    default: break;
    }
    if (t >= 0x41 && t <= 0x50)
        return bankText("Oxygen Sensor Heater Monitor Bank ", (t - 0x41) / 4 + 1, " - Sensor ", (t - 0x41) % 4 + 1);
    if (t >= 0x61 && t <= 0x64)
        return "Heated Catalyst Monitor Bank " + std::to_string(t - 0x60);
    if (t >= 0x71 && t <= 0x74)
        return "Secondary Air Monitor " + std::to_string(t - 0x70);
    if (t >= 0x81 && t <= 0x84)
        return "Fuel System Monitor Bank " + std::to_string(t - 0x80);
    if (t >= 0xA2 && t <= 0xAD)
        return "Mis-Fire Cylinder " + std::to_string(t - 0xA1) + " Data";
    if (t >= 0xE1 && t <= 0xFF)
        return "Vehicle Manufacturer Defined Data";
    return "Nonstandarized Test Data";
}

std::vector<int> supportedTids(const SupportWords& tidSupport)
{
    std::vector<int> out;
    for (int k = 0; k < 8; ++k)
        for (int bit = 31; bit >= 1; --bit)
            if ((tidSupport[static_cast<size_t>(k)] >> bit) & 1u)
                out.push_back(0x20 * k + 32 - bit);
    return out;
}

} // namespace qalvo
