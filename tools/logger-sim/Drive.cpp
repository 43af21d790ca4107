#include "tools/logger-sim/Drive.h"

#include <algorithm>
#include <cmath>

namespace qalvo::sim {

namespace {

// Vehicle speed per 1000 rpm in each gear; the driver takes the highest gear
// that keeps the engine at 1500 rpm or more.
constexpr double gearKmhPer1000[] = {7, 13, 20, 28, 36};
constexpr double shiftDownRpm = 1500;

std::uint8_t byteOf(double v) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

}  // namespace

Drive Drive::standard() {
  Drive d;
  d.points = {{0, 0},    {4, 0},     {19, 50},  {50, 50},  {60, 30}, {70, 30},
              {90, 100}, {130, 100}, {150, 60}, {170, 0}, {180, 0}};
  return d;
}

double Drive::seconds() const { return points.empty() ? 0 : points.back().seconds; }

DriveState Drive::at(double t) const {
  DriveState s;
  double slope = 0;  // km/h per second
  if (!points.empty()) {
    s.speedKmh = t < points.front().seconds ? points.front().speedKmh : points.back().speedKmh;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
      const DrivePoint& a = points[i];
      const DrivePoint& b = points[i + 1];
      if (t >= a.seconds && t < b.seconds) {
        slope = (b.speedKmh - a.speedKmh) / (b.seconds - a.seconds);
        s.speedKmh = a.speedKmh + slope * (t - a.seconds);
        break;
      }
    }
  }
  double rpm = s.speedKmh * 1000 / gearKmhPer1000[0];
  for (double ratio : gearKmhPer1000) {
    const double inGear = s.speedKmh * 1000 / ratio;
    if (inGear < shiftDownRpm) break;
    rpm = inGear;
  }
  s.rpm = std::max(idleRpm, rpm);
  // Pressing the pedal to speed up and to hold speed against the air; off
  // the pedal while slowing down and when standing.
  if (slope >= 0 && s.speedKmh > 0.5) s.throttlePercent = std::min(100.0, 5 + 0.25 * s.speedKmh + 12 * slope);
  s.loadPercent = std::min(100.0, 18 + 0.75 * s.throttlePercent);
  return s;
}

Bytes Drive::pidData(std::uint8_t pid, double t) const {
  const DriveState s = at(t);
  switch (pid) {
  case 0x04: return {byteOf(s.loadPercent * 255 / 100)};
  case 0x0C: {
    const long quarters = std::clamp(std::lround(s.rpm * 4), 0L, 0xFFFFL);
    return {static_cast<std::uint8_t>(quarters >> 8), static_cast<std::uint8_t>(quarters)};
  }
  case 0x0D: return {byteOf(s.speedKmh)};
  case 0x11: return {byteOf(s.throttlePercent * 255 / 100)};
  default: return {};
  }
}

}  // namespace qalvo::sim
