#pragma once
// The computed trip values of the registry: interval and total time,
// distance, fuel and economy, and a time stamp. They have no table of their
// own; fixed pseudo parameter codes name them.
#include <cstdint>
#include <string>
#include <vector>

namespace qalvo {

class TripValues {
public:
    static const char* const kIntervalTime;      // hundredths of a second
    static const char* const kTotalTime;
    static const char* const kIntervalTimeMs;    // milliseconds
    static const char* const kTotalTimeMs;
    static const char* const kIntervalDistance;
    static const char* const kTotalDistance;
    static const char* const kIntervalFuel;
    static const char* const kTotalFuel;
    static const char* const kIntervalEconomy;
    static const char* const kTotalEconomy;
    static const char* const kTimeStamp;
    static const char* const kNoParameter;       // "0000000000000000000"

    // The codes that stand for a configuration token ("dT", "dT2", "dD",
    // "dF", "dE", "T"), clearing the accumulators that token starts afresh.
    // False (nothing changed) for any other token.
    bool codesForToken(const std::string& token, std::vector<std::string>& codes);

    // True for the pseudo codes and the no-parameter code.
    static bool isTripCode(const std::string& pcode);
    // The column header of a pseudo code or the no-parameter code; empty for others.
    static std::string header(const std::string& pcode);

    // Appends the value of a pseudo code (and the separator) for one reply,
    // feeding the accumulators. False, nothing appended, for other codes.
    bool format(const std::string& pcode, const std::string& reply, char separator,
                bool withUnits, std::string& out);

    // A vehicle speed (km/h, the speed reading's field) measured over the last interval.
    void feedSpeed(double kmh);
    // An air flow (hundredths of g/s, the air-flow reading's field) measured over the last interval.
    void feedAirFlow(double flow);

    // The accumulators. Each time unit keeps its own running total.
    int32_t intervalTime = 0;     // hundredths of a second; also what distance and fuel use
    int32_t intervalTimeMs = 0;   // milliseconds
    int32_t totalTime = 0;        // hundredths of a second (saturates)
    int32_t totalTimeMs = 0;      // milliseconds
    double intervalDistance = 0;  // hundredths of a mile
    double totalDistance = 0;
    double intervalFuel = 0;      // hundredths of a gallon
    double totalFuel = 0;
};

} // namespace qalvo
