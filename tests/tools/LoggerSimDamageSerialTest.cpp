// Damaged answers of the simulated logger: the adapter's notes, stray bytes,
// random bytes and damaged stream frames, only in the answers to the
// requests named.

#include "tests/tools/SimFixture.h"
#include "tools/logger-sim/LoggerFrame.h"
#include "tools/logger-sim/ReplyDamage.h"

#include <set>

namespace qalvo::test {
namespace {

using sim::ReplyDamage;

class LoggerSimDamage : public SimFixture {
protected:
  void SetUp() override {
    start();
    quiet();
    ASSERT_EQ(ask("ATH1"), "OK\r\r>");
  }
};

TEST_F(LoggerSimDamage, NotesAndStrayBytesGoIntoTheFirstDataLineOfTheRequestsNamed) {
  ReplyDamage d;
  d.requests = {"03"};
  d.note = "<DATA ERROR";
  sim->setReplyDamage(d);
  EXPECT_EQ(ask("03"), "7E8 06 43 02 01 33 01 AB <DATA ERROR\r7E9 04 43 01 07 00\r\r>");
  EXPECT_EQ(ask("07"), "7E8 04 47 01 03 00\r7E9 02 47 00\r\r>");
  EXPECT_EQ(ask("ATI"), "ELM327 v1.3 compatible\r\r>");
  d.note.clear();
  d.stray = "\xFF";
  d.requests.clear();
  sim->setReplyDamage(d);
  EXPECT_EQ(ask("010D"), "7E8 03 41 0D \xFF" "32\r7E9 03 41 0D 32\r\r>");
}

TEST_F(LoggerSimDamage, RandomBytesAndDamagedFramesVaryButKeepTheAnswersEnd) {
  ReplyDamage d;
  d.randomBytes = 4;
  d.seed = 7;
  sim->setReplyDamage(d);
  const std::string whole = "7E8 06 43 02 01 33 01 AB\r7E9 04 43 01 07 00\r\r>";
  std::set<std::string> seen;
  for (int i = 0; i < 5; ++i) {
    const std::string a = ask("03");
    ASSERT_TRUE(endsWith(a, "\r\r>")) << a;
    EXPECT_GT(a.size(), whole.size());
    EXPECT_LE(a.size(), whole.size() + 4);
    seen.insert(a);
  }
  EXPECT_GT(seen.size(), 1u);

  // A damaged stream frame keeps its layout and fails its check.
  std::mt19937 random(3);
  for (int i = 0; i < 50; ++i) {
    const std::string f = sim::damagedStreamFrame(random);
    const auto command = static_cast<uint8_t>(f[0]);
    EXPECT_TRUE(command >= 0xE0 && command <= 0xE9);
    const size_t lengthAt = (static_cast<uint8_t>(f[1]) & 0x80) ? 3 : 5;
    EXPECT_EQ(f.size(), lengthAt + 1 + (command & 1 ? 4 : 2) + static_cast<uint8_t>(f[lengthAt]) + 1);
    EXPECT_NE(sim::LoggerFrame::checkByte(f), 0);
  }
}

}  // namespace
}  // namespace qalvo::test
