#pragma once

// A simulated logger on the master side of a pseudo-terminal. A client opens
// slavePath() as it would open the logger's serial port and finds the
// ELM327-style text dialogue, the logger's own commands ("passthru", "exit",
// "obdecho", "canecho", "snap") and the framed byte stream, answered from a
// scripted Vehicle. Faults can be switched on at any time.
//
//   qalvo::sim::LoggerSim sim(qalvo::sim::Vehicle::standard());
//   ASSERT_TRUE(sim.start());
//   int fd = open(sim.slavePath().c_str(), O_RDWR | O_NOCTTY);
//   ... write "ATI\r", read up to '>' ...
//   EXPECT_EQ(sim.commands().back(), "ATI");
//   sim.stop();
//
// The simulator runs on a thread of its own; every public operation may be
// called from any thread while it runs.

#include "tools/logger-sim/ReplyDamage.h"
#include "tools/logger-sim/Vehicle.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace qalvo::sim {

// Faults of the link or the logger. They hold until changed.
struct Faults {
  bool silent = false;         // commands are read and answered with nothing
  int replyDelayMs = 0;        // wait before each answer (echo included)
  int byteDelayMs = 0;         // wait between the bytes of each answer
  bool highBitBytes = false;   // a byte 0xB0 before every line of text the logger sends
  std::string garbage;         // sent as it is before each answer and before each stream frame
  bool cutFrames = false;      // stream frames lose their last two bytes (check byte included)
  bool badChecks = false;      // stream frames carry a wrong check byte
  bool endless = false;        // the next command is answered by text lines without end (no prompt)
                               // until the byte 0x1A arrives or the fault is cleared
};

enum class Direction { FromHost, ToHost };

struct TranscriptEntry {
  Direction direction;
  std::string bytes;
  std::chrono::steady_clock::time_point time;
};

// What the logger is doing.
enum class SessionMode {
  Text,        // ELM327-style text dialogue
  Passthru,    // framed byte stream ("passthru"); text commands are still answered
  CanMonitor,  // CAN monitor lines ("canecho")
  Endless,     // the endless-answer fault is running
  HungUp,      // hangUp() closed the port
};

// The frames of the framed stream since the start: those sent, and those
// dropped because nobody read (a bus does not wait).
struct StreamCounts {
  std::uint64_t sent = 0;
  std::uint64_t dropped = 0;
};

// The interpreter's settings, as ATZ, ATWS and ATD reset them.
struct ElmSettings {
  bool echo = true;
  bool headers = false;
  bool spaces = true;
  bool linefeeds = false;
  bool autoFormat = true;          // ATCAF1
  int protocol = 0;                // ATSPn: 0 automatic, 1 to 9, 10 to 12 (A to C)
  bool automatic = true;           // searching allowed (ATSP0, ATSPAn)
  int detectedProtocol = 0;        // protocol found by a search, 0 before
  std::uint32_t header = 0;        // ATSH bytes; 0 = the protocol's default
  bool headerSet = false;
  std::uint8_t canPriority = 0x18; // ATCP: the top byte of a 29-bit identifier
};

class LoggerSim {
public:
  explicit LoggerSim(Vehicle vehicle = Vehicle::standard());
  ~LoggerSim();  // stops
  LoggerSim(const LoggerSim&) = delete;
  LoggerSim& operator=(const LoggerSim&) = delete;

  // Opens the pseudo-terminal (raw mode on both sides; the simulator keeps a
  // slave descriptor of its own open, so clients may come and go) and starts
  // the thread. False with the system's reason in *error when it could not.
  bool start(std::string* error = nullptr);
  // Ends the thread and closes the pseudo-terminal. Safe to call twice.
  void stop();
  bool running() const;

  // The path a client opens, such as /dev/pts/7; empty before start().
  std::string slavePath() const;

  void setVehicle(Vehicle vehicle);
  Vehicle vehicle() const;  // as the simulator holds it now (mode 04 clears codes)
  void setFaults(Faults faults);
  Faults faults() const;
  // Damage done to the answers to requests (see ReplyDamage.h); it holds
  // until changed.
  void setReplyDamage(ReplyDamage damage);
  StreamCounts streamCounts() const;
  ElmSettings settings() const;
  SessionMode mode() const;

  // Queues bytes that go out as they are, after what is already queued
  // (frames of any kind, junk, half answers).
  void sendRaw(const std::string& bytes);
  // Closes the master side at once: the client's reads end (POLLHUP, end of
  // file), its writes fail. The simulator answers nothing more.
  void hangUp();

  // Everything that passed, in order; bytes of one write or read per entry.
  std::vector<TranscriptEntry> transcript() const;
  // The transcript as text: one line per entry, "> " for the host's bytes,
  // "< " for the logger's, with CR, LF and other non-printable bytes escaped
  // (\r, \n, \xNN).
  std::string transcriptText() const;
  // The commands the host sent, in order: each line without its CR, as
  // received (case and blanks kept); the byte 0x1A on its own as "\x1A".
  std::vector<std::string> commands() const;
  // Waits until at least count commands have arrived; false on time-out.
  bool waitForCommands(std::size_t count, std::chrono::milliseconds timeout) const;
  void clearTranscript();  // also forgets the commands
  // Also appends every transcript line to this file (empty: none).
  void setTranscriptFile(const std::string& path);

  // Waits until every queued byte was written to the pseudo-terminal (not
  // counting endless sessions); false on time-out.
  bool waitUntilSent(std::chrono::milliseconds timeout) const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl;
};

}  // namespace qalvo::sim
