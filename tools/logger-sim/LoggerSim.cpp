#include "tools/logger-sim/LoggerSim.h"

#include "tools/logger-sim/ElmInterpreter.h"
#include "tools/logger-sim/LoggerFrame.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace qalvo::sim {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

constexpr std::size_t maxLine = 65536;                  // longer command lines are cut (and answered "?")
constexpr std::size_t transcriptLimit = 8u << 20;       // an endless session must not eat the memory
constexpr std::size_t backlogLimit = 64u << 10;         // stream output waiting for a reader
constexpr auto streamLead = milliseconds(100);          // first stream frame after "passthru"
constexpr auto streamQuiet = milliseconds(1000);        // the stream pauses this long after a text command
constexpr auto busyAnswerLead = milliseconds(3);        // a busy bus: the ECUs' time to answer
constexpr auto busyLineGap = milliseconds(1);           // a busy bus: between the lines of an answer

bool setRaw(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return false;
  cfmakeraw(&t);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return tcsetattr(fd, TCSANOW, &t) == 0;
}

std::string escaped(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (char ch : bytes) {
    auto c = static_cast<unsigned char>(ch);
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (c == '\\') out += "\\\\";
    else if (c < 0x20 || c >= 0x7F) {
      out += "\\x";
      out += digits[c >> 4];
      out += digits[c & 15];
    } else out += ch;
  }
  return out;
}

std::string entryLine(const TranscriptEntry& e) {
  return (e.direction == Direction::FromHost ? "> " : "< ") + escaped(e.bytes) + "\n";
}

}  // namespace

struct LoggerSim::Impl {
  struct Out {
    std::string bytes;
    Clock::time_point due;
  };

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  Vehicle vehicle;
  Faults faults;
  ReplyDamage damage;
  std::mt19937 damageRandom;
  StreamCounts streamCounts;
  ElmInterpreter elm;
  SessionMode mode = SessionMode::Text;

  int master = -1;
  int slave = -1;
  int wake[2] = {-1, -1};
  std::string path;
  std::thread thread;
  bool stopping = false;
  bool running = false;

  std::string line;
  std::deque<Out> out;
  std::size_t backlog = 0;  // bytes in out
  // Answer pieces on a busy bus wait here for their time, so that stream
  // frames due before them go out first.
  std::deque<Out> held;

  std::vector<TranscriptEntry> transcript;
  std::size_t transcriptBytes = 0;
  std::vector<std::string> commands;
  std::ofstream file;

  Clock::time_point sessionStart;
  Clock::time_point busStart;  // the bus's frames run on their periods from here, watched or not
  std::vector<Clock::time_point> frameDue;
  Clock::time_point quietUntil;
  std::string endlessText;

  void poke() {
    if (wake[1] >= 0) {
      char c = 1;
      [[maybe_unused]] auto n = ::write(wake[1], &c, 1);
    }
  }

  void record(Direction d, std::string bytes) {
    TranscriptEntry e{d, std::move(bytes), Clock::now()};
    if (file.is_open()) file << entryLine(e) << std::flush;
    if (transcriptBytes >= transcriptLimit) return;
    transcriptBytes += e.bytes.size();
    transcript.push_back(std::move(e));
  }

  void queue(std::string bytes, Clock::time_point due) {
    if (bytes.empty()) return;
    backlog += bytes.size();
    out.push_back({std::move(bytes), due});
  }

  // An answer of the text dialogue, with the faults that touch it; from
  // each hold's place on (a line start) it goes out the hold's time later.
  void queueAnswer(const std::string& text, Clock::time_point now, std::vector<ElmInterpreter::Result::Hold> holds = {}) {
    if (!holds.empty() && holds.front().at < text.size()) {
      const auto hold = holds.front();
      holds.erase(holds.begin());
      for (auto& h : holds) h.at -= std::min(h.at, hold.at);
      queueAnswer(text.substr(0, hold.at), now);
      const std::string garbage = faults.garbage;
      faults.garbage.clear();  // once per answer
      queueAnswer(text.substr(hold.at), now + milliseconds(hold.ms), holds);
      faults.garbage = garbage;
      return;
    }
    std::string bytes = text;
    if (faults.highBitBytes) {
      std::string marked;
      bool lineStart = true;
      for (char c : bytes) {
        if (lineStart && c != '\n') marked += '\xB0';
        marked += c;
        lineStart = c == '\r' || c == '\n';
      }
      bytes = marked;
    }
    bytes = faults.garbage + bytes;
    auto due = now + milliseconds(faults.replyDelayMs);
    if (faults.byteDelayMs > 0) {
      for (char c : bytes) {
        queue(std::string(1, c), due);
        due += milliseconds(faults.byteDelayMs);
      }
    } else {
      queue(bytes, due);
    }
  }

  // An answer given while a busy bus streams: each line (and the prompt)
  // goes out on its own, after the ECUs' time to answer.
  void holdAnswer(const std::string& text, Clock::time_point now) {
    auto due = now + milliseconds(faults.replyDelayMs) + busyAnswerLead;
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find_first_of("\r>", start);
      end = end == std::string::npos ? text.size() : end + 1;
      held.push_back({text.substr(start, end - start), due});
      due += busyLineGap;
      start = end;
    }
  }


  void startFrames(Clock::time_point now, Clock::duration lead) {
    sessionStart = now;
    frameDue.assign(vehicle.busFrames.size(), now + lead);
  }

  // The monitor shows the bus as it runs: each frame at its next slot, none
  // of those it missed while the monitor was off.
  void watchBus(Clock::time_point now) {
    sessionStart = now;
    frameDue.resize(vehicle.busFrames.size());
    for (std::size_t i = 0; i < frameDue.size(); ++i) {
      const Clock::duration period = milliseconds(std::max(1, vehicle.busFrames[i].periodMs));
      frameDue[i] = busStart + ((std::max(now, busStart) - busStart + period - Clock::duration(1)) / period) * period;
    }
  }

  void endSession() {
    // Whatever of the session has not gone out yet is dropped.
    if (mode == SessionMode::Endless || mode == SessionMode::CanMonitor || mode == SessionMode::Passthru) {
      out.clear();
      backlog = 0;
    }
    mode = SessionMode::Text;
  }

  void handleLine(const std::string& received, Clock::time_point now) {
    commands.push_back(received);
    changed.notify_all();
    if (faults.silent) return;
    const SessionMode before = mode;
    if (before == SessionMode::Endless || before == SessionMode::CanMonitor) endSession();
    auto result = elm.command(received, vehicle, mode);
    if (damage.any()) {
      // The damage falls on the answer after the first hold (a slow adapter's
      // echo stays whole); later holds keep their delays, clamped to the
      // damaged text's length since their places in it cannot be told.
      const std::size_t first = result.holds.empty() ? 0 : result.holds.front().at;
      const std::size_t from = first < result.output.size() ? first : 0;
      result.output = result.output.substr(0, from) + damageAnswer(received, result.output.substr(from), damage,
                                                                   before == SessionMode::Passthru, damageRandom);
      for (auto& h : result.holds) h.at = std::min(h.at, result.output.size());
    }
    if (faults.endless) {
      std::string text = result.output;
      if (!text.empty() && text.back() == '>') text.pop_back();
      if (text.empty()) text = elm.eol();
      endlessText = text;
      mode = SessionMode::Endless;
      queueAnswer(text, now);
      return;
    }
    if (vehicle.busyBus && before == SessionMode::Passthru && result.session == SessionMode::Passthru) {
      holdAnswer(result.output, now);
      return;
    }
    // A session's output follows its answer, which the reply delay holds back too.
    const auto answered = now + milliseconds(faults.replyDelayMs);
    if (before == SessionMode::Passthru) quietUntil = answered + streamQuiet + milliseconds(result.heldMs());
    queueAnswer(result.output, now, result.holds);
    // The monitor's lines follow its two answer lines at once.
    if (result.session == SessionMode::CanMonitor) watchBus(answered);
    if (result.session == SessionMode::Passthru && before != SessionMode::Passthru) startFrames(answered, streamLead);
    mode = result.session;
  }

  void handleInput(const char* data, std::size_t n, Clock::time_point now) {
    record(Direction::FromHost, std::string(data, n));
    for (std::size_t i = 0; i < n; ++i) {
      const char c = data[i];
      if (c == '\x1A') {
        commands.push_back("\x1A");
        changed.notify_all();
        line.clear();
        if (mode != SessionMode::Text && mode != SessionMode::HungUp) {
          endSession();
          if (!faults.silent) queueAnswer(elm.eol() + ">", now);
        }
      } else if (c == '\r') {
        handleLine(line, now);
        line.clear();
      } else if (c == '\n') {
        // The interpreter ignores line feeds.
      } else if (line.size() < maxLine) {
        line += c;
      }
    }
  }

  // Session output that is due: monitor lines, stream frames, endless text.
  void produce(Clock::time_point now) {
    if (faults.silent || master < 0) return;
    // Held answer pieces go out in bus time among the frames, not in the
    // order this thread happens to wake up: a late wake-up must not bunch
    // an answer's lines together.
    while (!held.empty() && held.front().due <= now) {
      produceFrames(held.front().due, now);
      queue(std::move(held.front().bytes), now);
      held.pop_front();
    }
    produceFrames(now, now);
    if (mode == SessionMode::Endless && backlog < 4096) {
      std::string chunk;
      while (chunk.size() < 4096) chunk += endlessText;
      queue(chunk, now);
    }
  }

  // The bus frames due up to `upTo`, in the order of their times also when
  // this thread woke up late and catches up on several periods.
  void produceFrames(Clock::time_point upTo, Clock::time_point now) {
    if (mode != SessionMode::CanMonitor && mode != SessionMode::Passthru) return;
    const bool quiet = mode == SessionMode::Passthru && upTo < quietUntil;
    const std::size_t count = std::min(frameDue.size(), vehicle.busFrames.size());
    for (;;) {
      std::size_t next = count;
      for (std::size_t i = 0; i < count; ++i)
        if (frameDue[i] <= upTo && (next == count || frameDue[i] < frameDue[next])) next = i;
      if (next == count) return;
      const BusFrame& f = vehicle.busFrames[next];
      const auto at = frameDue[next];
      frameDue[next] += milliseconds(std::max(1, f.periodMs));
      if (quiet) continue;
      if (backlog > backlogLimit) {  // a real bus does not wait either
        if (mode == SessionMode::Passthru) ++streamCounts.dropped;
        continue;
      }
      queue(busFrameBytes(f, static_cast<std::uint32_t>(
                                 std::chrono::duration_cast<milliseconds>(at - sessionStart).count())),
            now);
      if (mode == SessionMode::Passthru) ++streamCounts.sent;
    }
  }

  // One bus frame as the session shows it: a monitor line or a stream frame.
  std::string busFrameBytes(const BusFrame& f, std::uint32_t ms) const {
    if (mode == SessionMode::CanMonitor) return ElmInterpreter::monitorLine(f, ms) + elm.eol();
    LoggerFrame frame;
    frame.command = static_cast<std::uint8_t>(0xE0 + 2 * std::clamp(f.channel, 0, 4) + (f.extended ? 1 : 0));
    frame.timeMs = ms;
    frame.timeBytes = f.timeBytes == 2 ? 2 : 4;
    frame.id = f.id;
    frame.data.assign(f.data.begin(), f.data.begin() + std::min<std::size_t>(8, f.data.size()));
    std::string bytes = frame.encode();
    if (faults.badChecks) bytes.back() = static_cast<char>(bytes.back() ^ 0x5A);
    if (faults.cutFrames) bytes.resize(bytes.size() - 2);
    return faults.garbage + bytes;
  }

  void flush(Clock::time_point now) {
    while (master >= 0 && !out.empty() && out.front().due <= now) {
      auto& front = out.front();
      const ssize_t n = ::write(master, front.bytes.data(), front.bytes.size());
      if (n <= 0) break;  // full (EAGAIN) or gone; poll tells when to try again
      record(Direction::ToHost, front.bytes.substr(0, static_cast<std::size_t>(n)));
      backlog -= static_cast<std::size_t>(n);
      if (static_cast<std::size_t>(n) < front.bytes.size()) {
        front.bytes.erase(0, static_cast<std::size_t>(n));
        break;
      }
      out.pop_front();
    }
    if (out.empty()) changed.notify_all();
  }

  void run() {
    std::unique_lock<std::mutex> lock(mutex);
    while (!stopping) {
      auto now = Clock::now();
      produce(now);
      flush(now);

      // How long to sleep: until the next due output or frame, or until the
      // pseudo-terminal takes bytes again.
      auto until = now + milliseconds(250);
      bool wantWrite = false;
      if (!out.empty()) {
        if (out.front().due <= now) wantWrite = true;
        else until = std::min(until, out.front().due);
      }
      if ((mode == SessionMode::CanMonitor || mode == SessionMode::Passthru) && !faults.silent) {
        for (auto due : frameDue) until = std::min(until, due);
      }
      if (!held.empty()) until = std::min(until, held.front().due);
      if (mode == SessionMode::Endless && !faults.silent) wantWrite = true;
      const auto waitMs = std::max<long long>(
          0, std::chrono::duration_cast<milliseconds>(until - now).count() + 1);

      pollfd fds[2] = {{wake[0], POLLIN, 0}, {master, static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0)), 0}};
      const int count = master >= 0 ? 2 : 1;
      lock.unlock();
      ::poll(fds, static_cast<nfds_t>(count), static_cast<int>(waitMs));
      lock.lock();
      if (fds[0].revents & POLLIN) {
        char buf[64];
        while (::read(wake[0], buf, sizeof buf) > 0) {
        }
      }
      if (count == 2 && master >= 0 && (fds[1].revents & POLLIN)) {
        char buf[4096];
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n > 0) handleInput(buf, static_cast<std::size_t>(n), Clock::now());
      }
    }
  }

  void closePort() {
    if (master >= 0) ::close(master);
    if (slave >= 0) ::close(slave);
    master = slave = -1;
  }
};

LoggerSim::LoggerSim(Vehicle vehicle) : impl(std::make_unique<Impl>()) { impl->vehicle = std::move(vehicle); }

LoggerSim::~LoggerSim() { stop(); }

bool LoggerSim::start(std::string* error) {
  auto fail = [&](const char* what) {
    if (error) *error = std::string(what) + ": " + std::strerror(errno);
    impl->closePort();
    return false;
  };
  std::lock_guard<std::mutex> lock(impl->mutex);
  if (impl->running) return true;
  impl->master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (impl->master < 0) return fail("posix_openpt");
  if (::grantpt(impl->master) != 0 || ::unlockpt(impl->master) != 0) return fail("grantpt");
  char name[128];
  if (::ptsname_r(impl->master, name, sizeof name) != 0) return fail("ptsname_r");
  impl->path = name;
  // Our own slave descriptor keeps the terminal alive while clients come and
  // go, and lets us switch it to raw mode before anyone opens it.
  impl->slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (impl->slave < 0) return fail("open slave");
  if (!setRaw(impl->slave) || !setRaw(impl->master)) return fail("raw mode");
  ::fcntl(impl->master, F_SETFL, ::fcntl(impl->master, F_GETFL) | O_NONBLOCK);
  ::fcntl(impl->master, F_SETFD, FD_CLOEXEC);
  if (impl->wake[0] < 0 && ::pipe2(impl->wake, O_NONBLOCK | O_CLOEXEC) != 0) return fail("pipe");
  impl->stopping = false;
  impl->running = true;
  impl->busStart = Clock::now();
  impl->mode = SessionMode::Text;
  impl->thread = std::thread([this] { impl->run(); });
  return true;
}

void LoggerSim::stop() {
  {
    std::lock_guard<std::mutex> lock(impl->mutex);
    if (!impl->running) return;
    impl->stopping = true;
    impl->poke();
  }
  impl->thread.join();
  std::lock_guard<std::mutex> lock(impl->mutex);
  impl->running = false;
  impl->closePort();
  for (int& fd : impl->wake) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  impl->changed.notify_all();
}

bool LoggerSim::running() const {
  std::lock_guard<std::mutex> lock(impl->mutex);
  return impl->running;
}

std::string LoggerSim::slavePath() const {
  std::lock_guard<std::mutex> lock(impl->mutex);
  return impl->path;
}

void LoggerSim::setVehicle(Vehicle vehicle) {
  std::lock_guard<std::mutex> lock(impl->mutex);
  impl->vehicle = std::move(vehicle);
  impl->frameDue.resize(impl->vehicle.busFrames.size(), Clock::now());
  impl->poke();
}

Vehicle LoggerSim::vehicle() const {
  std::lock_guard<std::mutex> lock(impl->mutex);
  return impl->vehicle;
}

void LoggerSim::setFaults(Faults faults) {
  std::lock_guard<std::mutex> lock(impl->mutex);
  if (!faults.endless && impl->mode == SessionMode::Endless) impl->endSession();
  impl->faults = std::move(faults);
  impl->poke();
}

Faults LoggerSim::faults() const {
  std::lock_guard<std::mutex> lock(impl->mutex);
  return impl->faults;
}

void LoggerSim::setReplyDamage(ReplyDamage damage) {
  std::lock_guard<std::mutex> lock(impl->mutex);
  impl->damageRandom.seed(damage.seed);
  impl->damage = std::move(damage);
}

StreamCounts LoggerSim::streamCounts() const {
  std::lock_guard<std::mutex> lock(impl->mutex);
  return impl->streamCounts;
}

ElmSettings LoggerSim::settings() const {
  std::lock_guard<std::mutex> lock(impl->mutex);
  return impl->elm.settings;
}

SessionMode LoggerSim::mode() const {
  std::lock_guard<std::mutex> lock(impl->mutex);
  return impl->mode;
}

void LoggerSim::sendRaw(const std::string& bytes) {
  std::lock_guard<std::mutex> lock(impl->mutex);
  impl->queue(bytes, Clock::now());
  impl->poke();
}

void LoggerSim::hangUp() {
  std::lock_guard<std::mutex> lock(impl->mutex);
  impl->closePort();
  impl->out.clear();
  impl->held.clear();
  impl->backlog = 0;
  impl->mode = SessionMode::HungUp;
  impl->poke();
  impl->changed.notify_all();
}

std::vector<TranscriptEntry> LoggerSim::transcript() const {
  std::lock_guard<std::mutex> lock(impl->mutex);
  return impl->transcript;
}

std::string LoggerSim::transcriptText() const {
  std::lock_guard<std::mutex> lock(impl->mutex);
  std::string text;
  for (const auto& e : impl->transcript) text += entryLine(e);
  return text;
}

std::vector<std::string> LoggerSim::commands() const {
  std::lock_guard<std::mutex> lock(impl->mutex);
  return impl->commands;
}

bool LoggerSim::waitForCommands(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(impl->mutex);
  return impl->changed.wait_for(lock, timeout, [&] { return impl->commands.size() >= count; });
}

void LoggerSim::clearTranscript() {
  std::lock_guard<std::mutex> lock(impl->mutex);
  impl->transcript.clear();
  impl->transcriptBytes = 0;
  impl->commands.clear();
}

void LoggerSim::setTranscriptFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(impl->mutex);
  impl->file.close();
  if (!path.empty()) impl->file.open(path, std::ios::out | std::ios::app | std::ios::binary);
}

bool LoggerSim::waitUntilSent(std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(impl->mutex);
  return impl->changed.wait_for(lock, timeout,
                                [&] { return (impl->out.empty() && impl->held.empty()) || impl->master < 0; });
}

}  // namespace qalvo::sim
