#pragma once

#include "tests/tools/PtyClient.h"
#include "tools/logger-sim/LoggerSim.h"

#include <gtest/gtest.h>

#include <memory>

namespace qalvo::test {

inline bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A simulator with one raw client on its pseudo-terminal.
class SimFixture : public ::testing::Test {
protected:
  void start(sim::Vehicle vehicle = sim::Vehicle::standard()) {
    if (sim) sim->stop();
    client.reset();
    sim = std::make_unique<sim::LoggerSim>(std::move(vehicle));
    std::string error;
    ASSERT_TRUE(sim->start(&error)) << error;
    client = std::make_unique<PtyClient>(sim->slavePath());
    ASSERT_TRUE(client->isOpen());
  }
  void TearDown() override {
    client.reset();
    if (sim) sim->stop();
  }
  std::string ask(const std::string& command, PtyClient::ms timeout = PtyClient::kWait) {
    return client->ask(command, timeout);
  }
  // Echo off, a fixed protocol: answers without echo or "SEARCHING...".
  void quiet(const std::string& protocol = "6") {
    ASSERT_EQ(ask("ATE0"), "ATE0\rOK\r\r>");
    ASSERT_EQ(ask("ATSP" + protocol), "OK\r\r>");
  }

  std::unique_ptr<sim::LoggerSim> sim;
  std::unique_ptr<PtyClient> client;
};

}  // namespace qalvo::test
