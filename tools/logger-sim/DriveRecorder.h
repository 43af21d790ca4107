#pragma once

// What the logger writes to its card while the scripted vehicle drives: a
// recorded file (".qrd") with the file version, the VIN and the configuration
// it records by, then the mode $01 replies of its ECUs, asked in turn at a
// fixed rate, and the frames of its CAN buses, each at its period.
//
//   qalvo::sim::RecordingOptions options;
//   options.durationMs = 60000;
//   options.pids = {0x0C, 0x0D};
//   qalvo::sim::DriveRecorder recorder(qalvo::sim::Vehicle::standard(),
//                                      qalvo::sim::Drive::standard(), options);
//   recorder.writeFile("drive.qrd", &error);

#include "tools/logger-sim/Drive.h"
#include "tools/logger-sim/Vehicle.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qalvo::sim {

struct RecordingOptions {
  int durationMs = 0;     // 0: as long as the drive
  int obdPeriodMs = 500;  // the logger asks every PID once per period
  // Mode $01 PIDs the logger is configured for, asked in this order. An ECU
  // answers those it has; a PID no ECU has is asked and never answered.
  std::vector<std::uint8_t> pids = {0x04, 0x05, 0x0C, 0x0D, 0x11};
  // Which of the vehicle's bus frames are recorded: every frame on buses 1
  // to 3 (channels 0 to 2), or only those with the identifiers listed.
  bool everyCanFrame = true;
  std::vector<std::uint32_t> canIds;
  bool packed = false;  // bit-packed after the configuration record
};

class DriveRecorder {
public:
  DriveRecorder(Vehicle vehicle, Drive drive, RecordingOptions options = {});

  // The configuration text the recording embeds: the parameter codes of the
  // configured PIDs (table M01) and CAN identifiers (tables C01 to C03),
  // separated by "|", as the second line of "config.txt" holds them.
  std::string configuration() const;
  // The whole file. Throws std::invalid_argument on options it cannot record
  // (a period or duration below 1 ms).
  Bytes bytes() const;
  // Writes bytes() to path; false with the reason in *error.
  bool writeFile(const std::string& path, std::string* error = nullptr) const;

private:
  Vehicle vehicle_;
  Drive drive_;
  RecordingOptions options_;

  int durationMs() const;
  std::vector<const BusFrame*> recordedFrames() const;
  // The address the logger records a reply of this ECU under.
  std::uint32_t responderAddress(const Ecu& ecu) const;
};

}  // namespace qalvo::sim
