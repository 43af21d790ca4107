// Connecting and disconnecting the tray program: discovery against a
// simulated logger, the manual port choice, and the failures.
#include "shell/TrayConnection.h"

#include "transport/IO_Module.h"
#include "tests/support/RecordingDialogs.h"
#include "tests/support/TestFiles.h"
#include "tests/transport/FakeEnumerator.h"
#include "tools/logger-sim/LoggerSim.h"
#include "transport/J2534Device.h"

#include <gtest/gtest.h>

using namespace qalvo;
using qalvo::test::FakeEnumerator;
using qalvo::test::RecordingDialogs;

namespace {

// Each test gets a running simulator and a device record whose discovery sees only the fake
// enumerator; RecordingDialogs records every question instead of showing it.
class TrayConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(sim.start(&error)) << error;
        enumerator = std::make_shared<FakeEnumerator>();
        DeviceBuild build = MainDeviceBuild();
        build.enumerator = enumerator;
        record = std::make_unique<J2534Device>(std::move(build));
    }
    void TearDown() override
    {
        // A new TrayConnection on the same record disconnects whatever a test left open before the
        // simulator stops; a Disconnect with nothing open does nothing more, as the manual-choice
        // test shows.
        if (record)
            TrayConnection(*record).Disconnect();
        sim.stop();
    }
    void loggerAttached()
    {
        enumerator->devices = {{"Qalvo LLC", "Qalvo Logger (pts)", sim.slavePath()}};
    }
    TrayConnection connection(std::vector<std::string> ports)
    {
        // The lambda keeps its own copy of `ports` and serves as the list offered when discovery
        // finds nothing.
        return TrayConnection(*record, [ports] { return ports; });
    }

    qalvo::test::TestSettings settings;  // the trace log goes to its SavePath
    sim::LoggerSim sim;
    std::shared_ptr<FakeEnumerator> enumerator;
    std::unique_ptr<J2534Device> record;
    RecordingDialogs dialogs;
};

} // namespace

TEST_F(TrayConnectionTest, DiscoveryConnectsDisconnectsAndConnectsAgain)
{
    loggerAttached();
    TrayConnection tray = connection({});
    EXPECT_EQ(tray.Tooltip(), "Qalvo Software");
    EXPECT_EQ(tray.MenuLabel(), "Connect to Device");

    // Toggle returns true when it ends connected and false when it ends disconnected.
    ASSERT_TRUE(tray.Toggle());
    EXPECT_TRUE(deviceConnected);
    ASSERT_NE(serialLink, nullptr);
    EXPECT_EQ(serialLink, record->Link()) << "the record owns what the windows use";
    EXPECT_EQ(tray.Tooltip(), "Qalvo Software - connected on " + sim.slavePath());
    EXPECT_EQ(tray.MenuLabel(), "Connected to Device");
    // A real exchange through `serialLink`: the simulator's reply to ATI includes its '>' prompt.
    serialLink->Put_line("ATI\r");
    EXPECT_NE(serialLink->Get_line(256, 2000).find('>'), std::string::npos);

    EXPECT_FALSE(tray.Toggle());
    EXPECT_FALSE(deviceConnected);
    EXPECT_EQ(serialLink, nullptr);
    EXPECT_EQ(record->Link(), nullptr);
    EXPECT_EQ(tray.Tooltip(), "Qalvo Software");

    // A second connect after the disconnect has to work just as the first did.
    ASSERT_TRUE(tray.Toggle());
    serialLink->Put_line("ATI\r");
    EXPECT_NE(serialLink->Get_line(256, 2000).find('>'), std::string::npos);
    for (const auto& r : dialogs.records)
        ADD_FAILURE() << r.kind << ": " << r.caption << ": " << r.text;
}

TEST_F(TrayConnectionTest, ManualChoiceOpensTheChosenPort)
{
    // The enumerator is empty, so discovery fails and the port question is asked; the queued
    // choice 1 picks the simulator's path.
    TrayConnection tray = connection({"ttyS0", sim.slavePath()});
    dialogs.choices_.push_back(1);
    ASSERT_TRUE(tray.Connect());
    ASSERT_EQ(dialogs.records.size(), 1u);
    EXPECT_EQ(dialogs.records[0].kind, "choose");
    EXPECT_EQ(dialogs.records[0].text, "What COM port should be used?");
    EXPECT_EQ(dialogs.records[0].caption, "Select USB COM Port");
    EXPECT_EQ(dialogs.lastChoices, (std::vector<std::string>{"ttyS0", sim.slavePath()}));
    EXPECT_EQ(tray.Tooltip(), "Qalvo Software - connected on " + sim.slavePath());
    EXPECT_EQ(serialLink, record->Link());

    tray.Disconnect();
    tray.Disconnect();  // once is enough; the second finds nothing to free
    EXPECT_EQ(record->Link(), nullptr);
}

TEST_F(TrayConnectionTest, FailuresLeaveItDisconnected)
{
    // No port at all: the discovery's own reason.
    EXPECT_FALSE(connection({}).Connect());
    // With no ports at all, the only dialog is the discovery's message.
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.records[0].text, "Unable to find Qalvo device");
    EXPECT_EQ(dialogs.records[0].caption, "Message");

    // Cancelled choice: nothing more.
    dialogs.records.clear();
    // No choice is queued, so the choice ends cancelled and no message follows.
    EXPECT_FALSE(connection({"ttyACM0"}).Connect());
    EXPECT_EQ(dialogs.count("choose"), 1u);
    EXPECT_EQ(dialogs.count("message"), 0u);

    // A port that does not open.
    dialogs.records.clear();
    dialogs.choices_.push_back(0);
    // Choice 0 picks the only port, which cannot open. The failure message is records[1] because
    // records[0] is the choice.
    EXPECT_FALSE(connection({"/nonexistent/ttyQ9"}).Connect());
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.records[1].text, std::string(kPortOpenFailed));
    EXPECT_EQ(dialogs.records[1].caption, "Error!");

    EXPECT_FALSE(deviceConnected);
    EXPECT_EQ(serialLink, nullptr);
    EXPECT_EQ(record->Link(), nullptr);
}

TEST(ConnectablePorts, ExtraPortsFromTheEnvironment)
{
    const std::vector<std::string> system = ConnectablePorts();
    {
        // ':' separates entries. The empty entry and "relative" are dropped, and the two absolute
        // paths are appended after the system ports in the order given.
        qalvo::test::ScopedEnv env("QALVO_EXTRA_PORTS", "/dev/pts/7::relative:/tmp/sim port");
        std::vector<std::string> expected = system;
        expected.push_back("/dev/pts/7");
        expected.push_back("/tmp/sim port");
        EXPECT_EQ(ConnectablePorts(), expected);
    }
    // An empty value adds nothing to the system ports.
    qalvo::test::ScopedEnv empty("QALVO_EXTRA_PORTS", "");
    EXPECT_EQ(ConnectablePorts(), system);
}
