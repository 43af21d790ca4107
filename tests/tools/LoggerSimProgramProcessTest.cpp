// qalvo-logger-sim as a program: prints its port, answers on it, stops on a signal.

#include "tests/support/TestFiles.h"
#include "tests/tools/PtyClient.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>

// Spawns the logger simulator program as a child with its standard output and error on pipes, then
// drives it as a user would: the first output line names a pseudo-terminal that answers ELM-style
// commands, SIGTERM and SIGINT end it with status 0, SIGUSR1 hangs up the terminal but leaves the
// process running, and bad files or options end it with status 1 or 2. Program owns the child and
// both read ends; its destructor kills and reaps a child whose pid is still set, so wait clears
// pid once it has reaped the child. readFrom and wait both poll against a deadline, so a hung
// child fails the test instead of blocking it.
extern char** environ;

namespace qalvo::test {
namespace {

using ms = PtyClient::ms;

struct Program {
  pid_t pid = -1;
  int out = -1;
  int err = -1;

  // A failed pipe or spawn leaves pid at -1, which the tests assert on. The child gets the write
  // ends as descriptors 1 and 2 and closes its copies of the read ends.
  explicit Program(const std::vector<std::string>& args) {
    int o[2], e[2];
    if (pipe(o) != 0 || pipe(e) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, o[1], 1);
    posix_spawn_file_actions_adddup2(&actions, e[1], 2);
    posix_spawn_file_actions_addclose(&actions, o[0]);
    posix_spawn_file_actions_addclose(&actions, e[0]);
    // argv[0] is the program path, followed by the test's arguments and a closing nullptr; the
    // char pointers point into all, which stays alive until posix_spawn returns.
    std::vector<std::string> all{QALVO_LOGGER_SIM_PROGRAM};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(o[1]);
    ::close(e[1]);
    // The parent closed its write ends just above, so a read on out or err sees end of file once
    // the child has closed its copies.
    out = o[0];
    err = e[0];
  }
  // Kills and reaps a child that is still running, so a failed assertion leaves no process behind.
  ~Program() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (out >= 0) ::close(out);
    if (err >= 0) ::close(err);
  }
  // Reads a descriptor until end of file or the line end, bounded (generously:
  // a sanitizer build starts slowly on a busy machine).
  static std::string readFrom(int fd, bool lineOnly, ms timeout = ms(30000)) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Each poll waits at most 50 ms, so the deadline is checked often. The loop reads one byte at
    // a time, so a line-only read never takes bytes after the newline out of the pipe. A read of 0
    // (end of file) or an error ends the loop.
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char c;
      if (::read(fd, &c, 1) != 1) break;
      got += c;
      if (lineOnly && c == '\n') break;
    }
    return got;
  }
  // Exit status, or -1 when it did not end in time.
  int wait(ms timeout = ms(30000)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      // A child killed by a signal reports 128 plus the signal number, as a shell does: SIGKILL
      // (9) gives 137. pid is cleared so the destructor does not signal a reaped process.
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      ::poll(nullptr, 0, 20);
    }
    // pid stays set here, so the destructor still kills the child.
    return -1;
  }
};

TEST(LoggerSimProgram, PrintsItsPortAndAnswersUntilTerminated) {
  Program p({});
  ASSERT_GT(p.pid, 0);
  std::string line = Program::readFrom(p.out, true);
  ASSERT_FALSE(line.empty());
  // A line without its newline means the deadline passed before the program printed its port.
  ASSERT_EQ(line.back(), '\n');
  line.pop_back();
  // rfind with position 0 tests for a prefix.
  EXPECT_EQ(line.rfind("/dev/pts/", 0), 0u) << line;
  {
    // The client is scoped so the port is closed before the program is told to end.
    PtyClient client(line);
    ASSERT_TRUE(client.isOpen());
    EXPECT_EQ(client.ask("ATI"), "ATI\rELM327 v1.3 compatible\r\r>");
    EXPECT_EQ(client.ask("ATRV"), "ATRV\r12.6V\r\r>");
  }
  kill(p.pid, SIGTERM);
  EXPECT_EQ(p.wait(), 0);
}

TEST(LoggerSimProgram, Sigusr1UnplugsTheLogger) {
  const char* source = std::getenv("QALVO_SOURCE_DIR");
  // The source directory comes from the environment that CTest sets.
  ASSERT_NE(source, nullptr) << "run through CTest";
  Program p({"--vehicle", std::string(source) + "/tools/logger-sim/vehicles/busy-bus.txt"});
  std::string path = Program::readFrom(p.out, true);
  ASSERT_FALSE(path.empty());
  path.pop_back();
  PtyClient client(path);
  EXPECT_EQ(client.ask("ATI"), "ATI\rELM327 v1.3 compatible\r\r>");
  kill(p.pid, SIGUSR1);
  client.readFor(ms(10000));  // ends at the hang-up
  EXPECT_TRUE(client.hungUp());
  // Unplugged, not ended: the program goes on until it is told to end.
  EXPECT_EQ(p.wait(ms(200)), -1);
  kill(p.pid, SIGTERM);
  EXPECT_EQ(p.wait(), 0);
}

TEST(LoggerSimProgram, VehicleFileAndTranscriptFile) {
  TempDir dir;
  WriteFile(dir / "car.txt", "protocol 8\nbattery 11.9\necu 7E8 10\npid 0D 32\n");
  Program p({"--vehicle", dir / "car.txt", "--transcript", dir / "log.txt"});
  std::string path = Program::readFrom(p.out, true);
  ASSERT_FALSE(path.empty());
  path.pop_back();
  {
    PtyClient client(path);
    EXPECT_EQ(client.ask("ATE0"), "ATE0\rOK\r\r>");
    // The vehicle speaks protocol 8, so the first request searches and ATDPN then reports it as
    // automatic, A8.
    EXPECT_EQ(client.ask("010D"), "SEARCHING...\r41 0D 32\r\r>");
    EXPECT_EQ(client.ask("ATDPN"), "A8\r\r>");
    EXPECT_EQ(client.ask("ATRV"), "11.9V\r\r>");
  }
  kill(p.pid, SIGINT);
  EXPECT_EQ(p.wait(), 0);
  const std::string log = ReadFile(dir / "log.txt");
  // In the transcript, a host line starts with "> " and an answer with "< ". Carriage returns are
  // written as the two characters backslash and r, and each entry ends in a newline.
  EXPECT_NE(log.find("> ATDPN\\r\n< A8\\r\\r>\n"), std::string::npos) << log;
}

TEST(LoggerSimProgram, BadArgumentsAndFiles) {
  TempDir dir;
  WriteFile(dir / "bad.txt", "ecu 7E8 10\nwheel 4\n");
  {
    Program p({"--vehicle", dir / "bad.txt"});
    EXPECT_EQ(p.wait(), 1);
    // The child has already exited, so end of file comes at once and the short timeouts only bound
    // a failure.
    EXPECT_EQ(Program::readFrom(p.out, false, ms(500)), "");
    EXPECT_NE(Program::readFrom(p.err, false, ms(500)).find("bad.txt: line 2: unknown keyword \"wheel\""),
              std::string::npos);
  }
  {
    Program p({"--vehicle", dir / "missing.txt"});
    EXPECT_EQ(p.wait(), 1);
  }
  {
    Program p({"--frobnicate"});
    EXPECT_EQ(p.wait(), 2);
    EXPECT_NE(Program::readFrom(p.err, false, ms(500)).find("usage:"), std::string::npos);
  }
}

}  // namespace
}  // namespace qalvo::test
