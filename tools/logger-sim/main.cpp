// qalvo-logger-sim: a simulated logger on a pseudo-terminal. Prints the path
// of its port on the first line and answers until SIGINT or SIGTERM; SIGUSR1
// unplugs it (the port hangs up). With --record it writes a recorded file of
// the scripted drive instead and ends.

#include "tools/logger-sim/DriveRecorder.h"
#include "tools/logger-sim/LoggerSim.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

int usage(int status) {
  std::fprintf(status ? stderr : stdout,
               "usage: qalvo-logger-sim [--vehicle FILE] [--transcript FILE] [--reply-delay MS]\n"
               "                        [--damage KIND[,KIND...]] [--damage-requests REQ[,REQ...]]\n"
               "       qalvo-logger-sim [--vehicle FILE] --record FILE.qrd [--seconds N] [--packed]\n"
               "Answers as the logger does on a pseudo-terminal; prints its path first;\n"
               "SIGUSR1 unplugs it.\n"
               "--reply-delay holds every answer back MS milliseconds, as a slow logger does.\n"
               "--damage damages the answers to requests (to REQ only, such as 03,010C):\n"
               "data-error, rx-error (the adapter's note after the first line), stray (a\n"
               "byte 0xFF in it), random (1-4 random bytes), frames (1-3 damaged stream\n"
               "frames inside the lines while the stream runs).\n"
               "--record writes what the logger records of a scripted drive (N seconds,\n"
               "default 180) to the file and ends.\n");
  return status;
}

std::vector<std::string> commaList(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');)
    if (!item.empty()) out.push_back(item);
  return out;
}

// The damage named by --damage; false for a word it does not know.
bool damageOf(const std::string& kinds, qalvo::sim::ReplyDamage* damage) {
  for (const std::string& kind : commaList(kinds)) {
    if (kind == "data-error") damage->note = "<DATA ERROR";
    else if (kind == "rx-error") damage->note = "<RX ERROR";
    else if (kind == "stray") damage->stray = "\xFF";
    else if (kind == "random") damage->randomBytes = 4;
    else if (kind == "frames") damage->damagedFrames = 3;
    else return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string vehicleFile, transcriptFile, recordFile;
  qalvo::sim::RecordingOptions recording;
  bool recordingOption = false;
  int replyDelayMs = 0;
  qalvo::sim::ReplyDamage damage;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--vehicle" || arg == "--transcript" || arg == "--record") && i + 1 < argc) {
      (arg == "--vehicle" ? vehicleFile : arg == "--transcript" ? transcriptFile : recordFile) = argv[++i];
    } else if (arg == "--seconds" && i + 1 < argc) {
      char* end = nullptr;
      const long seconds = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || seconds < 1 || seconds > 24 * 3600) return usage(2);
      recording.durationMs = static_cast<int>(seconds * 1000);
      recordingOption = true;
    } else if (arg == "--reply-delay" && i + 1 < argc) {
      char* end = nullptr;
      const long ms = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || ms < 0 || ms > 60000) return usage(2);
      replyDelayMs = static_cast<int>(ms);
    } else if (arg == "--damage" && i + 1 < argc) {
      if (!damageOf(argv[++i], &damage)) return usage(2);
    } else if (arg == "--damage-requests" && i + 1 < argc) {
      damage.requests = commaList(argv[++i]);
    } else if (arg == "--packed") {
      recording.packed = true;
      recordingOption = true;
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

  if (recordingOption && recordFile.empty()) return usage(2);
  if (!recordFile.empty()) {
    qalvo::sim::DriveRecorder recorder(vehicle, qalvo::sim::Drive::standard(), recording);
    std::string error;
    if (!recorder.writeFile(recordFile, &error)) {
      std::fprintf(stderr, "qalvo-logger-sim: %s\n", error.c_str());
      return 1;
    }
    return 0;
  }

  // Block the signals before the simulator's thread starts, so that only
  // sigwait below sees them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  sigaddset(&signals, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  qalvo::sim::LoggerSim sim(vehicle);
  if (!transcriptFile.empty()) sim.setTranscriptFile(transcriptFile);
  qalvo::sim::Faults faults;
  faults.replyDelayMs = replyDelayMs;
  sim.setFaults(faults);
  sim.setReplyDamage(damage);
  std::string error;
  if (!sim.start(&error)) {
    std::fprintf(stderr, "qalvo-logger-sim: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s\n", sim.slavePath().c_str());
  std::fflush(stdout);

  int received = 0;
  while (sigwait(&signals, &received) == 0 && received == SIGUSR1) sim.hangUp();
  sim.stop();
  return 0;
}
