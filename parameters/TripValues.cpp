/*
 * Produces the computed trip columns of a log row: interval and total time, distance, fuel,
 * economy and a time stamp, each named by a fixed code. codesForToken maps a column token to its
 * codes and resets the totals that belong to it. format then fills one column per call and carries
 * state between calls. The interval time read for one code feeds the totals and the feedSpeed and
 * feedAirFlow conversions. Totals therefore add up correctly only when each interval code is
 * formatted before its total in the same row.
 */
#include "parameters/TripValues.h"

#include "parameters/NumberText.h"

#include <limits>

namespace qalvo {

const char* const TripValues::kIntervalTime = "DT00000000000000001";
const char* const TripValues::kTotalTime = "DT00000000000000002";
const char* const TripValues::kIntervalTimeMs = "DT00000000000000003";
const char* const TripValues::kTotalTimeMs = "DT00000000000000004";
const char* const TripValues::kIntervalDistance = "DD00000000000000001";
const char* const TripValues::kTotalDistance = "DD00000000000000002";
const char* const TripValues::kIntervalFuel = "DF00000000000000001";
const char* const TripValues::kTotalFuel = "DF00000000000000002";
const char* const TripValues::kIntervalEconomy = "DE00000000000000001";
const char* const TripValues::kTotalEconomy = "DE00000000000000002";
const char* const TripValues::kTimeStamp = "TS00000000000000001";
const char* const TripValues::kNoParameter = "0000000000000000000";

namespace {

struct Header {
    const char* code;
    const char* header;
};

// isTripCode and header both search this table, so a code listed here becomes a trip column with
// its header. The two millisecond codes share the headers of the plain time codes.
const Header kHeaders[] = {
    {TripValues::kIntervalTime, "Interval Time (s)"},
    {TripValues::kTotalTime, "Total Time (s)"},
    {TripValues::kIntervalTimeMs, "Interval Time (s)"},
    {TripValues::kTotalTimeMs, "Total Time (s)"},
    {TripValues::kIntervalDistance, "Interval Distance (mi)"},
    {TripValues::kTotalDistance, "Total Distance (mi)"},
    {TripValues::kIntervalFuel, "Interval Fuel Consumption (gal)"},
    {TripValues::kTotalFuel, "Total Fuel Consumption (gal)"},
    {TripValues::kIntervalEconomy, "Instantaneous Economy (MPG)"},
    {TripValues::kTotalEconomy, "Total Economy (MPG)"},
    {TripValues::kTimeStamp, "Time Stamp (s)"},
    {TripValues::kNoParameter, "No PidCode for this Pid"},
};

// A reply that does not read as a number counts as 0.
int32_t readDecimal(const std::string& reply, int width)
{
    // Values beyond the int32 range are clamped rather than wrapped.
    int64_t v = 0;
    if (!scanDecimal(reply, v, width))
        return 0;
    if (v > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return int32_t(v);
}

// Totals saturate at the int32 limits instead of wrapping, so a very long log keeps its largest
// total.
int32_t addClamped(int32_t total, int32_t add)
{
    int64_t sum = int64_t(total) + add;
    if (sum > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (sum < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return int32_t(sum);
}

} // namespace

bool TripValues::codesForToken(const std::string& token, std::vector<std::string>& codes)
{
    // Each token resets only its own totals. "dT2" also clears intervalTime because the
    // millisecond reading sets it. "dE" resets nothing, since economy reads the distance and fuel
    // kept by "dD" and "dF".
    if (token == "dT") {
        intervalTime = 0;
        totalTime = 0;
        codes = {kIntervalTime, kTotalTime};
    } else if (token == "dT2") {
        intervalTime = 0;
        intervalTimeMs = 0;
        totalTimeMs = 0;
        codes = {kIntervalTimeMs, kTotalTimeMs};
    } else if (token == "dD") {
        intervalDistance = 0;
        totalDistance = 0;
        codes = {kIntervalDistance, kTotalDistance};
    } else if (token == "dF") {
        intervalFuel = 0;
        totalFuel = 0;
        codes = {kIntervalFuel, kTotalFuel};
    } else if (token == "dE") {
        codes = {kIntervalEconomy, kTotalEconomy};
    } else if (token == "T") {
        codes = {kTimeStamp};
    } else {
        return false;
    }
    return true;
}

bool TripValues::isTripCode(const std::string& pcode)
{
    for (const auto& h : kHeaders)
        if (pcode == h.code)
            return true;
    return false;
}

std::string TripValues::header(const std::string& pcode)
{
    for (const auto& h : kHeaders)
        if (pcode == h.code)
            return h.header;
    return std::string();
}

bool TripValues::format(const std::string& pcode, const std::string& reply, char separator,
                        bool withUnits, std::string& out)
{
    double shown = 0;
    int decimals = 0;
    const char* unit = "";
    if (pcode == kIntervalTime) {
        // The reply counts hundredths of a second: a reply reading 150 shows 1.50 s and leaves
        // intervalTime at 150 for the total and the feed calls.
        intervalTime = readDecimal(reply, 7);
        shown = intervalTime / 100.0;
        decimals = 2;
        unit = "s";
    } else if (pcode == kTotalTime) {
        totalTime = addClamped(totalTime, intervalTime);
        shown = totalTime / 100.0;
        decimals = 2;
        unit = "s";
    } else if (pcode == kIntervalTimeMs) {
        int32_t ms = readDecimal(reply, 0);
        // Milliseconds are also kept as hundredths so feedSpeed and feedAirFlow work on one scale:
        // 1234 ms gives intervalTime 123 and shows 1.234 s.
        intervalTime = ms / 10;
        intervalTimeMs = ms;
        shown = ms / 1000.0;
        decimals = 3;
        unit = "s";
    } else if (pcode == kTotalTimeMs) {
        totalTimeMs = addClamped(totalTimeMs, intervalTimeMs);
        shown = totalTimeMs / 1000.0;
        decimals = 3;
        unit = "s";
    } else if (pcode == kIntervalDistance) {
        // intervalDistance is set by feedSpeed in hundredths of a mile; it reads 0 until feedSpeed
        // is called.
        shown = intervalDistance / 100.0;
        decimals = 5;
        unit = "mi";
    } else if (pcode == kTotalDistance) {
        totalDistance += intervalDistance;
        shown = totalDistance / 100.0;
        decimals = 5;
        unit = "mi";
    } else if (pcode == kIntervalFuel) {
        shown = intervalFuel / 100.0;
        decimals = 5;
        unit = "gal";
    } else if (pcode == kTotalFuel) {
        totalFuel += intervalFuel;
        shown = totalFuel / 100.0;
        decimals = 5;
        unit = "gal";
    } else if (pcode == kIntervalEconomy) {
        // Distance and fuel share the hundredths scale, so the factor cancels. Fuel at or below
        // 0.0001 shows 1000.00 instead of dividing.
        shown = intervalFuel > 0.0001 ? intervalDistance / intervalFuel : 1000.0;
        decimals = 2;
        unit = "mpg";
    } else if (pcode == kTotalEconomy) {
        shown = totalFuel > 0.0001 ? totalDistance / totalFuel : 1000.0;
        decimals = 2;
        unit = "mpg";
    } else if (pcode == kTimeStamp) {
        shown = readDecimal(reply, 7) / 1000.0;
        decimals = 3;
        unit = "s";
    } else if (pcode == kNoParameter) {
        // The reply passes through unchanged, without units.
        out += reply;
        out += separator;
        return true;
    } else {
        // false tells the caller the code is not a trip code; out is left untouched.
        return false;
    }
    out += formatFixed(shown, decimals);
    if (withUnits) {
        out += ' ';
        out += unit;
    }
    out += separator;
    return true;
}

void TripValues::feedSpeed(double kmh)
{
    // km/h times 0.62137 is mph. Multiplying by intervalTime in hundredths of a second and
    // dividing by 3600 gives hundredths of a mile. Example: 100 km/h over intervalTime 100 gives
    // 1.726, shown as 0.01726 mi.
    intervalDistance = kmh * 0.62137 * intervalTime / 3600;
}

void TripValues::feedAirFlow(double flow)
{
    // The flow is scaled with the current intervalTime into hundredths of a gallon, which format
    // divides by 100. It must follow the interval time reading of the same row.
    intervalFuel = flow * 0.0014308881335556357 * 0.01 * intervalTime / 60;
}

} // namespace qalvo
