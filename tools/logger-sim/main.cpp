// qalvo-logger-sim: a simulated logger on a pseudo-terminal. Prints the path
// of its port on the first line and answers until SIGINT or SIGTERM.

#include "tools/logger-sim/LoggerSim.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

int usage(int status) {
  std::fprintf(status ? stderr : stdout,
               "usage: qalvo-logger-sim [--vehicle FILE] [--transcript FILE]\n"
               "Answers as the logger does on a pseudo-terminal; prints its path first.\n");
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::string vehicleFile, transcriptFile;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--vehicle" || arg == "--transcript") && i + 1 < argc) {
      (arg == "--vehicle" ? vehicleFile : transcriptFile) = argv[++i];
    } else if (arg == "--help" || arg == "-h") {
      return usage(0);
    } else {
      return usage(2);
    }
  }

  qalvo::sim::Vehicle vehicle = qalvo::sim::Vehicle::standard();
  if (!vehicleFile.empty()) {
    std::ifstream in(vehicleFile, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "qalvo-logger-sim: cannot read %s: %s\n", vehicleFile.c_str(), std::strerror(errno));
      return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();
    std::string error;
    if (!qalvo::sim::Vehicle::fromText(text.str(), &vehicle, &error)) {
      std::fprintf(stderr, "qalvo-logger-sim: %s: %s\n", vehicleFile.c_str(), error.c_str());
      return 1;
    }
  }

  // Block the signals before the simulator's thread starts, so that only
  // sigwait below sees them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  qalvo::sim::LoggerSim sim(vehicle);
  if (!transcriptFile.empty()) sim.setTranscriptFile(transcriptFile);
  std::string error;
  if (!sim.start(&error)) {
    std::fprintf(stderr, "qalvo-logger-sim: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s\n", sim.slavePath().c_str());
  std::fflush(stdout);

  int received = 0;
  sigwait(&signals, &received);
  sim.stop();
  return 0;
}
