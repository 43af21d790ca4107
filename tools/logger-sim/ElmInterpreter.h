#pragma once

// The logger's command interpreter: one command line in, the bytes it sends
// back out (echo, answer lines, prompt), with the settings an ELM327-style
// interpreter keeps. Sessions that go on after the answer (CAN monitor,
// framed stream) are run by LoggerSim; this class only names them.

#include "tools/logger-sim/LoggerSim.h"
#include "tools/logger-sim/Vehicle.h"

#include <string>
#include <vector>

namespace qalvo::sim {

class ElmInterpreter {
public:
  struct Result {
    std::string output;                    // echo, answer and (unless a session starts) the prompt
    SessionMode session = SessionMode::Text;  // the session the command starts
    // Output from `at` on (a line start) goes out `ms` later than the part
    // before it (a slow adapter, an ECU's "response pending"); by `at`.
    struct Hold {
      std::size_t at;
      int ms;
    };
    std::vector<Hold> holds;
    int heldMs() const;  // all holds together
  };

  ElmSettings settings;

  // line: as received, without its CR. current: the session running when it
  // arrived (a line ends the CAN monitor; "exit" ends any session).
  Result command(const std::string& line, Vehicle& vehicle, SessionMode current);

  // Line end as the settings want it (CR, or CR LF with ATL1).
  std::string eol() const { return settings.linefeeds ? "\r\n" : "\r"; }
  // The 40 hexadecimal digits of an analog snapshot.
  static std::string snapshotDigits(const Vehicle& vehicle);
  // One CAN monitor line (without its end) for a frame seen at timeMs.
  static std::string monitorLine(const BusFrame& frame, std::uint32_t timeMs);
  static const char* protocolName(int protocol);
  static std::string identity() { return "ELM327 v1.3 compatible"; }

private:
  std::vector<std::string> request(const std::string& digits, Vehicle& vehicle);
  std::vector<std::string> atCommand(const std::string& cmd, const Vehicle& vehicle);
  std::string finish(const std::vector<std::string>& lines) const;

  // Pauses that request() asks for: before answer line `line`, `ms`.
  struct Pause {
    std::size_t line;
    int ms;
  };
  std::vector<Pause> pauses_;
};

}  // namespace qalvo::sim
