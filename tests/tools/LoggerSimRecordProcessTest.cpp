// qalvo-logger-sim --record: writes the recording of its scripted drive, for
// the standard vehicle or one from a vehicle file, and ends.

#include "tests/support/TestFiles.h"
#include "tools/logger-sim/DriveRecorder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/wait.h>

namespace qalvo::test {
namespace {

// Builds in-process the recording that the program is expected to write, from the same recorder
// and standard drive. The case without --seconds expects a duration of 0.
std::string recording(const sim::Vehicle& vehicle, int durationMs, bool packed) {
  sim::RecordingOptions options;
  options.durationMs = durationMs;
  options.packed = packed;
  const sim::Bytes bytes = sim::DriveRecorder(vehicle, sim::Drive::standard(), options).bytes();
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

TEST(LoggerSimRecord, WritesTheScriptedDriveOrRefusesTheArguments) {
  TempDir dir;
  const std::string out = dir / "drive.qrd";
  const std::string vehicleText = "ecu 7E8 10\npid 0C 0B B8\npid 05 50\nframe 100 20 01 02\n";
  WriteFile(dir / "car.txt", vehicleText);
  sim::Vehicle car;
  ASSERT_TRUE(sim::Vehicle::fromText(vehicleText, &car, nullptr));
  struct Case {
    std::string args;
    int status;
    std::string written;  // empty: no file
  };
  // Status 0 cases compare the written file byte for byte. Status 2 covers bad arguments: a zero
  // duration, --seconds without --record, and --record without a path. Status 1 covers an output
  // directory that does not exist.
  const Case cases[] = {
      {"--record " + ShellQuoted(out), 0, recording(sim::Vehicle::standard(), 0, false)},
      {"--record " + ShellQuoted(out) + " --seconds 20 --packed", 0, recording(sim::Vehicle::standard(), 20000, true)},
      {"--vehicle " + ShellQuoted(dir / "car.txt") + " --seconds 5 --record " + ShellQuoted(out), 0,
       recording(car, 5000, false)},
      {"--seconds 0 --record " + ShellQuoted(out), 2, ""},
      {"--seconds 5", 2, ""},
      {"--record", 2, ""},
      {"--record " + ShellQuoted(dir / "missing/drive.qrd"), 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    // Removing the output first keeps a file left by an earlier case from passing this one.
    std::remove(out.c_str());
    // timeout bounds a hung program. Both streams go to out.txt for the failure message, and stdin
    // is /dev/null. A child ended by a signal counts as status -1 below.
    const std::string command = "timeout 20 " + ShellQuoted(QALVO_LOGGER_SIM_PROGRAM) + " " + c.args + " >" +
                                ShellQuoted(dir / "out.txt") + " 2>&1 </dev/null";
    const int raw = std::system(command.c_str());
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, c.status) << ReadFile(dir / "out.txt");
    if (c.written.empty()) {
      EXPECT_FALSE(FileExists(out));
    } else {
      // Comparing with == reports only the message on a mismatch, not the binary contents.
      EXPECT_TRUE(ReadFile(out) == c.written) << "not the recording of this drive";
    }
  }
}

}  // namespace qalvo::test
