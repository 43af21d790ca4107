#pragma once

// A bare client of the simulator's pseudo-terminal for the tests: raw mode,
// non-blocking descriptor, every read bounded by poll and a deadline.

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace qalvo::test {

class PtyClient {
public:
  using Clock = std::chrono::steady_clock;
  using ms = std::chrono::milliseconds;
  // How long an answer may take by default: generous, as a busy machine may
  // hold the simulator's thread back; a correct answer ends the wait at once.
  static constexpr ms kWait{10000};

  explicit PtyClient(const std::string& path) {
    fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      termios t{};
      tcgetattr(fd, &t);
      cfmakeraw(&t);
      tcsetattr(fd, TCSANOW, &t);
      tcflush(fd, TCIOFLUSH);
    }
  }
  ~PtyClient() { close(); }
  PtyClient(const PtyClient&) = delete;
  PtyClient& operator=(const PtyClient&) = delete;

  bool isOpen() const { return fd >= 0; }
  void close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  // True once the other side hung up (end of file, POLLHUP or an error).
  bool hungUp() const { return hangup; }

  bool send(const std::string& bytes) {
    std::size_t done = 0;
    const auto deadline = Clock::now() + kWait;
    while (done < bytes.size() && Clock::now() < deadline) {
      ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n > 0) done += static_cast<std::size_t>(n);
      else {
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, 50);
      }
    }
    return done == bytes.size();
  }

  // Reads until `stop` has been received or `timeout` has passed.
  // One byte at a time, so nothing past the stop is taken.
  std::string readUntil(char stop, ms timeout = kWait) {
    return readWhile([&](const std::string& got) { return got.empty() || got.back() != stop ? 1 : 0; }, timeout);
  }
  // Reads until n bytes arrived or the time-out.
  std::string readCount(std::size_t n, ms timeout = kWait) {
    return readWhile([&](const std::string& got) { return n - got.size(); }, timeout);
  }
  // Everything that arrives within the time.
  std::string readFor(ms time) {
    return readWhile([](const std::string&) { return std::size_t(4096); }, time);
  }
  // Sends a command line and reads its answer up to the prompt.
  std::string ask(const std::string& command, ms timeout = kWait) {
    send(command + "\r");
    return readUntil('>', timeout);
  }

private:
  // Reads while `more` allows bytes: as many at once as it returns (0 ends).
  template <class More>
  std::string readWhile(More more, ms timeout) {
    std::string got;
    const auto deadline = Clock::now() + timeout;
    for (std::size_t want; (want = std::min<std::size_t>(more(got), 4096)) > 0;) {
      const auto left = std::chrono::duration_cast<ms>(deadline - Clock::now()).count();
      if (left <= 0) break;
      pollfd p{fd, POLLIN, 0};
      int r = ::poll(&p, 1, static_cast<int>(left));
      if (r <= 0) continue;
      if (p.revents & POLLIN) {
        char buf[4096];
        ssize_t n = ::read(fd, buf, want);
        if (n > 0) {
          got.append(buf, static_cast<std::size_t>(n));
          continue;
        }
        if (n == 0 || (n < 0 && errno != EAGAIN)) {
          hangup = true;
          break;
        }
      } else if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
        hangup = true;
        break;
      }
    }
    return got;
  }

  int fd = -1;
  bool hangup = false;
};

}  // namespace qalvo::test
