#pragma once

// A scripted drive: how the vehicle's speed changes over time, and the engine
// values that follow from it. Recordings sample it at the times the logger
// asks; plain data, so a test can write a drive of its own in a few lines.

#include "tools/logger-sim/Vehicle.h"

#include <cstdint>
#include <vector>

namespace qalvo::sim {

struct DrivePoint {
  double seconds = 0;
  double speedKmh = 0;
};

// The vehicle at one moment of the drive.
struct DriveState {
  double speedKmh = 0;
  double rpm = 0;
  double throttlePercent = 0;
  double loadPercent = 0;
};

struct Drive {
  // In time order; the speed runs in a straight line from point to point and
  // holds the last point's value after it.
  std::vector<DrivePoint> points;
  double idleRpm = 800;

  // Three minutes: idling, pulling away to 50 km/h in town, slowing to 30,
  // out onto a road at 100 km/h, braking to a stop and idling again.
  static Drive standard();

  double seconds() const;  // the time of the last point
  DriveState at(double seconds) const;

  // The mode $01 data bytes (after the PID) of the values the drive moves,
  // scaled as SAE J1979 scales them: 04 load, 0C engine speed, 0D vehicle
  // speed, 11 throttle. Empty for any other PID.
  Bytes pidData(std::uint8_t pid, double seconds) const;
};

}  // namespace qalvo::sim
