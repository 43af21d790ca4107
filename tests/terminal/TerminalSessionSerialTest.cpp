/*
 * Exercises TerminalSession end to end against real pseudo-terminals. Each fixture builds a
 * temporary device tree whose dev/ttyACM0 is a symlink to a pty slave, a rate-limited SlowLine or
 * the logger simulator, and hands that root to the session. Tests act as the window would: they
 * call button handlers, then the DispatchReceived, ProcessBufferTimerTimer and PollSending ticks,
 * and check the bytes that reach the far end and the status strings the session reports.
 * UsbFixture adds a TComponentUSB notifier that is polled after files under dev appear or vanish,
 * so these changes reach USBArrived and USBRemoved. The file tests run settings and configuration
 * files through RecordingDialogs with queued answers, and check which questions are asked and
 * which files are written or left byte for byte.
 */
#include "platform/Dialogs.h"
#include "terminal/TComponentUSB.h"
#include "terminal/TerminalSession.h"
#include "tests/support/PtyPair.h"
#include "tests/support/RecordingDialogs.h"
#include "tests/support/TestFiles.h"
#include "tests/terminal/SlowLine.h"
#include "tools/logger-sim/ElmInterpreter.h"
#include "tools/logger-sim/LoggerSim.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

using namespace qalvo;
using namespace std::chrono_literals;
using qalvo::test::TempDir;

namespace {

// A device tree whose ttyACM0 is a pseudo-terminal.
class SessionFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The dev folder must exist before plugIn, because symlink does not create parent
        // directories.
        qalvo::test::MakeDirs(root / "dev");
        plugIn();
        // Replaces real sleeping with a running total, so a bootloader request returns at once and
        // tests can read how long it would have waited (100 ms in the bootloader test).
        session.Sleep = [this](int ms) { slept += ms; };
        // Keeps every status in the order shown, so tests can index it, for example statuses[1] as
        // the second status after connecting.
        session.OnStatus = [this](const std::string& s) { statuses.push_back(s); };
    }
    // symlink fails if the link already exists, so a second plugIn needs an unplug first. The
    // ASSERT returns only from this helper, not from the calling test.
    void plugIn() { ASSERT_EQ(::symlink(pty.slavePath().c_str(), (root / "dev/ttyACM0").c_str()), 0); }
    // Removes only the link; the pty itself stays open, so it can be plugged in again.
    void unplug() { std::remove((root / "dev/ttyACM0").c_str()); }
    void connect()
    {
        // Connects to whatever port the session names at that moment; the fixture never sets one
        // before the first connect.
        session.ConnectBtnClick();
        ASSERT_TRUE(session.Connected());
    }
    // Runs the GUI thread's side until `want` shows in the raw-data view.
    bool waitForView(const std::string& want)
    {
        // Gives up after three seconds. At 20 ms per pass that is about 150 passes.
        auto until = std::chrono::steady_clock::now() + 3s;
        while (std::chrono::steady_clock::now() < until) {
            // Both ticks run on every pass: received data is handed over first, then the buffer
            // timer fills the raw-data lines that are checked below.
            session.DispatchReceived();
            session.ProcessBufferTimerTimer();
            std::string all;
            // Lines are joined with "\n" so that `want` can span lines. For example, "OK\n>"
            // matches a line "OK" followed by a line starting with ">".
            for (const auto& l : session.Rx.RawLines)
                all += l + "\n";
            if (all.find(want) != std::string::npos)
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    // Declared before session, so the temporary root exists when the session is built with
    // root.path(), and it is destroyed after the session.
    TempDir root;
    // Declared before session, so the session closes its port before the pty pair is torn down.
    qalvo::test::PtyPair pty;
    TerminalSession session {root.path()};
    qalvo::test::RecordingDialogs dialogs;
    std::vector<std::string> statuses;
    int slept = 0;
};

TEST_F(SessionFixture, ConnectsOnlyToAListedPortAndSetsTheControlStates)
{
    // Gives button 0 a caption so it can be enabled once connected. Button 1 keeps its default
    // "N/A" caption.
    session.Config.Buttons[0].Caption = "Reset";
    // ttyACM7 has no node under dev, so the click refuses to open it without throwing and rescans
    // the port list.
    session.Port.Port = "ttyACM7";
    session.ConnectBtnClick();
    EXPECT_FALSE(session.Connected());
    EXPECT_EQ(session.ConnectStatus, "USB ttyACM7 no longer Connected");
    EXPECT_EQ(session.PortList, std::vector<std::string> {"ttyACM0"});
    EXPECT_TRUE(session.States.DisconnectDown);
    EXPECT_TRUE(session.States.ComSetup);
    EXPECT_FALSE(session.States.FunctionButtons[0]);

    // ttyACM0 is in the list, so the same click now opens it.
    session.Port.Port = "ttyACM0";
    connect();
    EXPECT_EQ(session.ConnectStatus, "USB ttyACM0 Connected");
    EXPECT_TRUE(session.States.ConnectDown);
    EXPECT_FALSE(session.States.DisconnectDown);
    EXPECT_FALSE(session.States.ComSetup);
    EXPECT_TRUE(session.States.SendCustom);
    EXPECT_TRUE(session.States.FunctionButtons[0]);
    EXPECT_FALSE(session.States.FunctionButtons[1]);  // "N/A" stays disabled

    session.DisconnectBtnClick();
    EXPECT_FALSE(session.Connected());
    EXPECT_EQ(session.ConnectStatus, "USB ttyACM0 Disconnected");
}

// Bluetooth links and the stable names of USB devices are ports too.
TEST_F(SessionFixture, PortsNamedByPathAreListedAndOpened)
{
    // An empty regular file is enough to be listed as a port; this test never opens it.
    qalvo::test::WriteFile(root / "dev/rfcomm0", "");
    qalvo::test::MakeDirs(root / "dev/serial/by-id");
    const std::string stable = "/dev/serial/by-id/usb-Qalvo_Logger_0042-if00";
    // The stable name is placed under the temporary root, so the absolute name resolves inside it.
    // The list then shows the full path, while the ttyACM and rfcomm names stay bare.
    ASSERT_EQ(::symlink(pty.slavePath().c_str(), (root.path() + stable).c_str()), 0);
    session.ScanPortsBtnClick();
    // Expected order: tty names, then rfcomm names, then the full by-id paths.
    EXPECT_EQ(session.PortList, (std::vector<std::string> {"ttyACM0", "rfcomm0", stable}));
    session.Port.Port = stable;
    connect();
    EXPECT_EQ(session.ConnectStatus, "USB " + stable + " Connected");
    // The C++ literal holds backslash and r, which the session decodes to a carriage return. That
    // is why exactly four bytes arrive.
    session.SendString("ATI\\r");
    EXPECT_EQ(pty.read(4), "ATI\r");
}

TEST_F(SessionFixture, AFailedOpenIsThrownAndLeavesTheStatus)
{
    // A regular file with text in it cannot be set up as a tty. Opening it throws ComPortError,
    // and the status keeps its earlier text.
    qalvo::test::WriteFile(root / "dev/ttyACM1", "not a tty");
    session.Port.Port = "ttyACM1";
    EXPECT_THROW(session.ConnectBtnClick(), ComPortError);
    EXPECT_EQ(session.ConnectStatus, "Not Connected");
}

TEST_F(SessionFixture, SendPathDecodesEscapesAndDropsTextWhileClosed)
{
    // A button with a caption and a command string. The string is decoded only when it is sent.
    session.Config.Buttons[3] = {"Reset", "", "ATZ\\r"};
    session.Config.Buttons[4].String = "ATI\\r";  // its caption is "N/A"
    // Custom strings are decoded the same way: \x02 and \x03 become single control bytes around
    // "hi".
    session.Config.Custom[1] = "\\x02hi\\x03";
    session.Config.Custom[2] = "\\x5C\\x41\\r";
    // Text sent while closed is dropped, not queued. The first read after connecting gets only ATZ
    // from the later click, which also shows that the "N/A" button 4 sent nothing.
    session.FButtonClick(3);  // closed: nothing
    connect();
    session.FButtonClick(4);
    session.FButtonClick(3);
    EXPECT_EQ(pty.read(4), "ATZ\r");
    session.SendCustomBtnClick(1);
    EXPECT_EQ(pty.read(4), "\x02hi\x03");
    session.SendCustomBtnClick(2);
    EXPECT_EQ(pty.read(3), "\x5C\x41\r");  // the made backslash is not read again
    CommandNode* root = session.Config.Menu.Roots()[0].get();
    CommandNode* at = session.Config.Menu.AddChild(root, "AT");
    at->Command = "AT";
    CommandNode* leaf = session.Config.Menu.AddChild(at, "I");
    leaf->Command = "I\\r";
    session.MenuTreeViewDblClick(at);  // has children: sends nothing
    // A leaf sends its own command prefixed by its parent's, giving "ATI\r" from "AT" and "I\r".
    session.MenuTreeViewDblClick(leaf);
    EXPECT_EQ(pty.read(4), "ATI\r");
    // The second argument decides whether the pasted text goes out. Only "p\n" reaches the pty
    // within the 100 ms read.
    session.PasteIntoUserInput("x\\n", false);
    session.PasteIntoUserInput("p\\n", true);
    EXPECT_EQ(pty.readAvailable(100ms), "p\n");
}

TEST_F(SessionFixture, TypedKeysAndTheEscapeCollector)
{
    connect();
    // Each case: the keys typed, the bytes expected out, and what the escape collector still
    // holds.
    struct {
        const char* name;
        std::string keys;
        std::string sent;
        std::string left;  // still collected
    } cases[] = {
        {"plain keys go one by one", "AT\r", "AT\r", ""},
        {"backslash then n", "\\n", "\\n", ""},
        {"two backslashes send one", "\\\\", "\\", ""},
        {"eight hex digits send four bytes", "\\x41424344", "ABCD", ""},
        {"capital X goes out undecoded", "\\X41 ", "\\X41 ", ""},
        {"fewer digits wait", "\\x41", "", "\\x41"},
        {"then a key sends them", "z", "Az", ""},
        {"backslash then digit", "\\4", "\\4", ""},
    };
    // Cases run in order on one session and share the collector. "fewer digits wait" leaves \x41
    // pending, and the next case's z first flushes it as 'A', giving "Az".
    for (const auto& c : cases) {
        // Each key is passed as a one-character string. Every key in these cases returns false.
        for (char k : c.keys)
            EXPECT_FALSE(session.UserInputEditKeyPress(std::string(1, k))) << c.name;
        EXPECT_EQ(pty.readAvailable(100ms), c.sent) << c.name;
        EXPECT_EQ(session.EscapeEntry, c.left) << c.name;
    }
    // The 0x12 control byte returns true and puts nothing on the line.
    EXPECT_TRUE(session.UserInputEditKeyPress("\x12"));
    EXPECT_EQ(pty.readAvailable(50ms), "");
}

// Drives the session through the USB notifier, as the window does.
class UsbFixture : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        // Registers before the handlers are set, so the devices already present are the starting
        // state and not arrivals.
        usb.USBRegister();  // the device folder exists now
        usb.OnUSBArrival = [this](TComponentUSB&) { session.USBArrived(); };
        usb.OnUSBRemove = [this](TComponentUSB&) { session.USBRemoved(); };
    }
    // ttyUSB0 is a plain file that stands for some other device. Poll makes the notifier see it
    // come or go.
    void other(bool present)
    {
        if (present)
            qalvo::test::WriteFile(root / "dev/ttyUSB0", "");
        else
            std::remove((root / "dev/ttyUSB0").c_str());
        usb.Poll();
    }
    // Plugs or unplugs the pty link that is the logger's ttyACM0, then polls so the session hears
    // of it.
    void logger(bool present)
    {
        if (present)
            plugIn();
        else
            unplug();
        usb.Poll();
    }

    // Built after the base fixture's members, so root already exists.
    TComponentUSB usb {root.path()};
};

TEST_F(UsbFixture, AfterABootloaderRequestOnlyThePortComingBackReconnects)
{
    // The bootloader command is decoded like other strings: "boot\r" is five bytes.
    session.Config.Bootloader = "boot\\r";
    connect();
    // Sends the command, sleeps 100 ms through the fake Sleep, then closes the port and sets
    // BootloaderRequested.
    session.BootloaderBtnClick();
    EXPECT_EQ(pty.read(5), "boot\r");
    EXPECT_TRUE(session.BootloaderRequested);
    EXPECT_EQ(slept, 100);
    EXPECT_FALSE(session.Connected());
    ASSERT_GE(statuses.size(), 2u);
    EXPECT_EQ(statuses[1], "Bootloder Requested");
    // The bootloader's own device (or a flasher's) comes while the logger's
    // port is still there: the port stays free for the flasher.
    other(true);
    EXPECT_FALSE(session.Connected());
    EXPECT_EQ(session.ConnectStatus, "USB ttyACM0 Available");
    // The logger's port leaving while closed shows as Removed, not Disconnected.
    logger(false);
    EXPECT_EQ(session.ConnectStatus, "USB ttyACM0 Removed");
    other(false);
    EXPECT_FALSE(session.Connected());
    // Only the logger's own port coming back reopens it after the request.
    logger(true);
    EXPECT_TRUE(session.Connected());
    // "Reconnected" is the second-to-last status, followed by the usual Connected status.
    EXPECT_EQ(statuses[statuses.size() - 2], "USB ttyACM0 Reconnected");
    EXPECT_EQ(session.ConnectStatus, "USB ttyACM0 Connected");
    EXPECT_FALSE(session.BootloaderRequested);
    // Back once: later arrivals leave the user's disconnect alone.
    session.DisconnectBtnClick();
    // The request was used up by the reconnect, so this arrival after a user disconnect leaves the
    // port closed.
    logger(false);
    logger(true);
    EXPECT_FALSE(session.Connected());
    EXPECT_EQ(session.ConnectStatus, "USB ttyACM0 Available");
}

TEST_F(UsbFixture, ThePortLostWhileConnectedIsOpenedAgainWhenItComesBack)
{
    connect();
    // Losing the open port sets WasConnected and PortVanished. These two flags are what make its
    // return reopen it.
    logger(false);
    EXPECT_FALSE(session.Connected());
    EXPECT_TRUE(session.WasConnected);
    EXPECT_TRUE(session.PortVanished);
    EXPECT_EQ(session.ConnectStatus, "USB ttyACM0 Disconnected");
    other(true);  // not the lost port: nothing to open
    EXPECT_FALSE(session.Connected());
    EXPECT_EQ(session.ConnectStatus, "USB ttyACM0 Available");
    // The same name coming back reopens it and clears PortVanished.
    logger(true);
    EXPECT_TRUE(session.Connected());
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "USB ttyACM0 Reconnected"), statuses.end());
    EXPECT_FALSE(session.PortVanished);
    // Another device going away leaves the open port open.
    other(false);
    EXPECT_TRUE(session.Connected());
    EXPECT_EQ(session.ConnectStatus, "USB ttyACM0 Connected");
}

TEST_F(UsbFixture, AfterDisconnectThePortStaysClosedWhateverComesAndGoes)
{
    // Cases run one after another on the same session, so each starts from the state the previous
    // case left.
    struct {
        const char* name;
        std::function<void()> before;  // what happens before the user disconnects
    } cases[] = {
        {"connected", [this] { connect(); }},
        {"lost while connected", [this] { connect(); logger(false); logger(true); logger(false); }},
        {"left for the bootloader", [this] { connect(); session.BootloaderBtnClick(); }},
    };
    for (const auto& c : cases) {
        c.before();
        session.DisconnectBtnClick();
        // A user disconnect forgets any port waiting to be reopened, whichever way it was lost.
        EXPECT_TRUE(session.LostPort.empty()) << c.name;
        // The lost-while-connected case ends with the link removed. plugIn would fail if the link
        // were still there, so it runs only when the link is missing.
        if (!qalvo::test::FileExists(root / "dev/ttyACM0"))
            logger(true);
        other(true);
        other(false);
        // The logger leaving and coming back must not reopen the port once the user has
        // disconnected.
        logger(false);
        logger(true);
        EXPECT_FALSE(session.Connected()) << c.name;
        EXPECT_EQ(session.ConnectStatus, "USB ttyACM0 Available") << c.name;
    }
}

TEST_F(UsbFixture, OnlyTheSamePortIsOpenedAgain)
{
    connect();
    logger(false);
    session.Port.Port = "ttyACM1";  // chosen in the port set-up meanwhile
    // The returning ttyACM0 no longer matches the chosen ttyACM1, so nothing is opened and the
    // status names ttyACM1.
    logger(true);
    EXPECT_FALSE(session.Connected());
    EXPECT_EQ(session.ConnectStatus, "USB ttyACM1 Available");
}

TEST_F(SessionFixture, RemovalStatusesWhileDisconnected)
{
    // No notifier here: the handlers are called directly while ttyACM5 has no node.
    session.Port.Port = "ttyACM5";
    session.USBRemoved();
    EXPECT_EQ(session.ConnectStatus, "USB ttyACM5 Removed");
    session.USBArrived();
    EXPECT_EQ(session.ConnectStatus, "USB ttyACM5 Available");
    // Now ttyACM5 is listed, though it is not a tty.
    qalvo::test::WriteFile(root / "dev/ttyACM5", "not a tty");
    session.USBRemoved();  // listed but closed: it stays closed
    EXPECT_EQ(session.ConnectStatus, "USB ttyACM5 Available");
}

TEST_F(UsbFixture, AnotherDevicesRemovalLeavesTheOpenPortAlone)
{
    // The other device is present before connecting, so its removal is the only event while
    // connected.
    other(true);
    connect();
    // Statuses shown so far. The removal must add none.
    const size_t shown = statuses.size();
    pty.write("before ");
    other(false);
    pty.write("after\r");
    EXPECT_TRUE(session.Connected());
    EXPECT_EQ(statuses.size(), shown);
    // Nothing read before the removal was lost to a close and reopen.
    EXPECT_TRUE(waitForView("before after\n"));
    // A direct write proves the port handle is still the live one.
    session.Port.WriteStr("AT\r");
    EXPECT_EQ(pty.read(3), "AT\r");
}

TEST_F(SessionFixture, ReceivedDataIsCountedAndShownAsTextOrHex)
{
    connect();
    // Nine bytes: "OK", CR LF, the four-byte clear-screen sequence ESC [ 2 J, and ">".
    pty.write("OK\r\n\x1b[2J>");
    ASSERT_TRUE(waitForView("OK\n>"));
    // At least nine, because the total counts every byte read, not just these.
    EXPECT_GE(session.Rx.TotalBytes, 9u);
    // After the clear, ">" is the first thing on the top row.
    EXPECT_EQ(session.Terminal.Screen()[0].substr(0, 1), ">");  // the escape cleared the screen
    // Hex view switches terminal emulation off.
    session.HexToolButtonClick(true);
    EXPECT_EQ(session.Terminal.Emulation, TerminalEmulation::None);
    // The length argument is needed because the literal holds a NUL byte; without it the string
    // would stop after ESC.
    pty.write(std::string("\x1b\0", 2));
    ASSERT_TRUE(waitForView("1B 00 "));
    session.HexToolButtonClick(false);
    EXPECT_EQ(session.Terminal.Emulation, TerminalEmulation::VT100);
}

TEST_F(SessionFixture, LoadingAConfigurationPutsItsLineSettingsIntoEffect)
{
    connect();
    // Loading a file while connected applies its line settings to the open port.
    qalvo::test::WriteFile(root / "fast.lmx", "[Port]\r\nBaudRate=115200\r\n");
    session.LoadConfiguration(root / "fast.lmx");
    EXPECT_EQ(session.Port.Settings.BaudRate, 115200);
    // A rate the port does not take is named, on loading and on connecting.
    qalvo::test::WriteFile(root / "odd.lmx", "[Port]\r\nBaudRate=12345\r\n");
    // Expected text of the refusal, naming the port, the rate and the other line settings.
    const std::string refused =
        "Unable to set up com port ttyACM0: it does not take 12345 baud with 8 data bits, parity None and 1 stop bits";
    try {
        session.LoadConfiguration(root / "odd.lmx");
        ADD_FAILURE() << "12345 baud taken";
    } catch (const ComPortError& e) {
        EXPECT_EQ(e.what(), refused);
    }
    // The file is taken as the configuration in use even though applying its rate threw, and the
    // port stays open.
    EXPECT_EQ(session.ConfigFileName, root / "odd.lmx");
    EXPECT_TRUE(session.Connected());
    session.DisconnectBtnClick();
    try {
        // Connecting again tries the stored rate and throws the same error.
        session.ConnectBtnClick();
        ADD_FAILURE() << "12345 baud taken";
    } catch (const ComPortError& e) {
        EXPECT_EQ(e.what(), refused);
    }
}

// A hang-up is told once, as the failure it is, naming the port: at once
// when it is known, else when the port's thread finds it.
TEST_F(SessionFixture, AWriteOnAHungUpPortIsToldOnce)
{
    connect();
    // The far end hangs up, so the next write fails.
    pty.hangUp();
    std::string error;
    // The failure may be thrown at once by SendString, or later by a PollSending tick once the
    // port's thread finds it.
    try {
        session.SendString("ATI\\r");
    } catch (const ComPortError& e) {
        error = e.what();
    }
    // Polls up to 300 times 10 ms, about three seconds, stopping at the first error.
    for (int i = 0; i < 300 && error.empty(); ++i) {
        try {
            session.PollSending();
        } catch (const ComPortError& e) {
            error = e.what();
        }
        std::this_thread::sleep_for(10ms);
    }
    // The error must begin with this text; more detail may follow.
    EXPECT_EQ(error.find("Error writing to com port ttyACM0: the device was disconnected"), 0u) << error;
    // A second tick must not report the same hang-up again.
    EXPECT_NO_THROW(session.PollSending());
    EXPECT_FALSE(session.Port.Progress().Active());
}

// The session on a device that reads 4,800 bytes a second: 30,000 bytes take
// more than six seconds, far longer than the pty's buffer holds.
class SlowLineSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        qalvo::test::MakeDirs(root / "dev");
        // The slow line's slave stands in as ttyACM0, and the fixture connects before each test.
        ASSERT_EQ(::symlink(line.slavePath().c_str(), (root / "dev/ttyACM0").c_str()), 0);
        session.ConnectBtnClick();
        ASSERT_TRUE(session.Connected());
    }
    // Runs the window's tick until the send is over; the statuses it showed, in order.
    std::vector<std::string> tickUntilSent()
    {
        std::vector<std::string> seen;
        // Caps the wait at 1200 ticks of 100 ms, two minutes. An empty list keeps it going until a
        // first status shows, so a send that has not started yet is not taken as finished.
        for (int i = 0; i < 1200 && (seen.empty() || session.SendActive || session.Port.Progress().Active()); ++i) {
            session.PollSending();
            // Records only changes, so repeated identical statuses collapse into one entry.
            if (!session.SendStatus.empty() && (seen.empty() || seen.back() != session.SendStatus))
                seen.push_back(session.SendStatus);
            std::this_thread::sleep_for(100ms);
        }
        return seen;
    }

    TempDir root;
    // Accepts 4,800 bytes a second.
    qalvo::test::SlowLine line {4800};
    TerminalSession session {root.path()};
    qalvo::test::RecordingDialogs dialogs;
};

TEST_F(SlowLineSession, ALongSendGoesWholeAndInOrderWhileTheWindowGoesOn)
{
    // A 30,000-byte paste. The typed z makes 30,001 in total.
    const std::string paste = qalvo::test::CommandLines(30000);
    session.PasteIntoUserInput(paste, true);
    // Back at once: the port's thread does the waiting.
    EXPECT_TRUE(session.Port.Progress().Active());
    // Typed while the paste goes: it follows the paste.
    session.UserInputEditKeyPress("z");
    const std::vector<std::string> seen = tickUntilSent();
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.front().find("Sending "), 0u) << seen.front();
    // Counts are shown with thousands separators.
    EXPECT_NE(seen.front().find(" of 30,001 bytes"), std::string::npos) << seen.front();
    EXPECT_EQ(seen.back(), "Sent 30,001 bytes");
    // Waits until all 30,001 bytes have reached the slow line.
    ASSERT_TRUE(line.waitFor(30001, 10s)) << line.received();
    // The paste comes first and the typed key after it, with nothing lost or reordered.
    EXPECT_TRUE(line.record() == paste + "z");
    EXPECT_TRUE(dialogs.records.empty());
}

TEST_F(SlowLineSession, StoppingOrDisconnectingDropsWhatHasNotGoneAndSaysHowFarItGot)
{
    const std::string paste = qalvo::test::CommandLines(30000);
    session.SendString(paste);
    // Waits until at least 1,000 bytes are through, so the stop comes mid-send.
    ASSERT_TRUE(line.waitFor(1000, 10s));
    session.StopSending();
    ASSERT_EQ(session.SendStatus.find("Stopped after "), 0u) << session.SendStatus;
    // "Stopped after " is 14 characters. From "Stopped after 1,234 of 30,000 bytes" this takes
    // "1,234", then strips the comma to get 1234.
    std::string count = session.SendStatus.substr(14, session.SendStatus.find(" of ") - 14);
    count.erase(std::remove(count.begin(), count.end(), ','), count.end());
    const size_t sent = std::stoul(count);
    EXPECT_NE(session.SendStatus.find(" of 30,000 bytes"), std::string::npos) << session.SendStatus;
    EXPECT_FALSE(session.SendActive);
    // What went before the stop arrives, and nothing after it.
    line.setRate(1 << 20);
    // After the line has been quiet for 500 ms, the bytes received must equal the count the status
    // reported.
    EXPECT_EQ(line.waitQuiet(500ms, 20s), sent);
    EXPECT_LT(sent, paste.size());
    EXPECT_TRUE(line.record() == paste.substr(0, sent));
    // The next send starts afresh.
    session.SendString("ATZ\\r");
    // The new four-byte send follows straight after the stopped one.
    ASSERT_TRUE(line.waitFor(sent + 4, 5s));
    EXPECT_EQ(line.record().substr(sent), "ATZ\r");

    line.setRate(4800);
    session.SendString(paste);
    session.PollSending();  // a send still going at the second tick is shown
    EXPECT_FALSE(session.SendActive);
    session.PollSending();
    EXPECT_TRUE(session.SendActive);
    // Disconnecting mid-send stops it like StopSending and reports how far it got.
    session.DisconnectBtnClick();
    EXPECT_EQ(session.SendStatus.find("Stopped after "), 0u) << session.SendStatus;
    EXPECT_NE(session.SendStatus.find(" of 30,000 bytes"), std::string::npos) << session.SendStatus;
    EXPECT_TRUE(dialogs.records.empty());
}

TEST(TerminalSessionSim, TalksToTheLoggerSimulator)
{
    qalvo::sim::LoggerSim sim;
    ASSERT_TRUE(sim.start());
    TempDir root;
    qalvo::test::MakeDirs(root / "dev");
    // The simulator's slave stands in as ttyACM0.
    ASSERT_EQ(::symlink(sim.slavePath().c_str(), (root / "dev/ttyACM0").c_str()), 0);
    TerminalSession session(root.path());
    session.ConnectBtnClick();
    ASSERT_TRUE(session.Connected());
    session.Config.Buttons[0] = {"Info", "", "ATI\\r"};
    // Waits for the answer that ends in the count-th prompt.
    auto untilPrompt = [&](long count) {
        // Up to 100 passes of 20 ms, about two seconds.
        for (int i = 0; i < 100; ++i) {
            session.DispatchReceived();
            session.ProcessBufferTimerTimer();
            const auto& lines = session.Rx.RawLines;
            if (!lines.empty() && lines.back() == ">" &&
                std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l[0] == '>'; }) == count)
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    };
    session.FButtonClick(0);
    ASSERT_TRUE(sim.waitForCommands(1, 2s));
    // The simulator records the command without its carriage return.
    EXPECT_EQ(sim.commands().back(), "ATI");
    ASSERT_TRUE(untilPrompt(1));
    EXPECT_GE(session.Rx.PacketCount, 1u);
    session.SendString("ATRV\\r");
    ASSERT_TRUE(untilPrompt(2));
    session.SendString("0100\\r");
    ASSERT_TRUE(untilPrompt(3));
    // The logger ends its lines with CR alone: each answer has rows of its own.
    std::vector<std::string> screen;
    for (const std::string& row : session.Terminal.Screen())
        screen.push_back(row.substr(0, row.find_last_not_of(' ') + 1));
    ASSERT_GE(screen.size(), 10u);
    EXPECT_EQ(screen[0], "ATI");
    EXPECT_EQ(screen[1], qalvo::sim::ElmInterpreter::identity());
    EXPECT_EQ(screen[2], "");
    EXPECT_EQ(screen[3], ">ATRV");
    EXPECT_EQ(screen[4], "12.6V");
    EXPECT_EQ(screen[6], ">0100");
    EXPECT_EQ(screen.back(), "");
    session.DisconnectBtnClick();
    sim.stop();
}

TEST(TerminalSessionFiles, SettingsAndConfigurationAtStartAndClose)
{
    TempDir dir;
    qalvo::test::RecordingDialogs dialogs;
    TerminalSession session(dir.path());
    // The settings file sits in a cfg subfolder, and the default configuration is expected beside
    // it.
    session.SettingsFile = dir / "cfg/lumtar.ini";
    session.LoadSettings();
    EXPECT_EQ(session.ConfigFileName, dir / "cfg/Default.lmx");
    EXPECT_EQ(session.Caption, "Lumtar v0.06 Default Configuration");
    EXPECT_EQ(session.Port.Port, "ttyACM0");
    EXPECT_EQ(session.Terminal.ReceiveLineEnd, LineEnd::CR);
    session.Config.Buttons[0] = {"Reset", "h", "ATZ\\r"};
    session.Port.Settings.BaudRate = 115200;
    session.Port.Port = "ttyUSB2";  // chosen in the port set-up
    session.Terminal.ReceiveLineEnd = LineEnd::CRLF;  // chosen in the terminal set-up
    // The window position and size written at close. The reload reads back Top as 1 and Width as
    // 300.
    session.FormClose(1, 2, 300, 200);
    EXPECT_TRUE(dialogs.records.empty());
    // A fresh session reads back what the first one wrote at close.
    TerminalSession again(dir.path());
    again.SettingsFile = dir / "cfg/lumtar.ini";
    again.LoadSettings();
    EXPECT_EQ(again.Settings.Top, 1);
    EXPECT_EQ(again.Settings.Width, 300);
    EXPECT_EQ(again.Config.Buttons[0].Caption, "Reset");
    EXPECT_EQ(again.Port.Settings.BaudRate, 115200);
    EXPECT_EQ(again.Port.Port, "ttyUSB2");
    EXPECT_EQ(again.Terminal.ReceiveLineEnd, LineEnd::CRLF);
}

TEST(TerminalSessionFiles, AThrottleBelowOneStillLetsTheDisplayFollow)
{
    TempDir dir;
    // A chunk of -1 must be raised to 1, so the display still updates.
    qalvo::test::WriteFile(dir / "lumtar.ini", "[Config]\nDisplayUpdateChunk=-1\n");
    TerminalSession session(dir.path());
    session.SettingsFile = dir / "lumtar.ini";
    session.LoadSettings();
    EXPECT_EQ(session.Rx.DisplayUpdateChunk, 1);
    // Feeds the terminal directly; no port is involved.
    session.Terminal.PutString("OK\r>");
    bool shown = false;
    // Up to three ticks; the tick returns true once it has shown the lines.
    for (int tick = 0; tick < 3 && !shown; ++tick)
        shown = session.ProcessBufferTimerTimer();
    EXPECT_TRUE(shown);
    EXPECT_EQ(session.Rx.RawLines, (LineList {"OK", ">"}));
}

TEST(TerminalSessionFiles, AReadOnlyConfigurationShowsTheErrorAndStillWritesTheSettings)
{
    TempDir dir;
    qalvo::test::RecordingDialogs dialogs;
    // The configuration is made read-only before the session loads it.
    qalvo::test::WriteFile(dir / "ro.lmx", "[Button1]\r\nCaption=One\r\n");
    ::chmod((dir / "ro.lmx").c_str(), 0444);
    qalvo::test::WriteFile(dir / "lumtar.ini", "[Config]\nFileName=ro.lmx\n");
    TerminalSession session(dir.path());
    session.SettingsFile = dir / "lumtar.ini";
    session.LoadSettings();
    // A change forces close to try writing the read-only file.
    session.Config.Buttons[0].Caption = "Changed";
    session.FormClose(5, 6, 700, 500);
    // Exactly one error message. The settings are written anyway, as the Top of 5 read back below
    // shows.
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].find("Error Saving File " + (dir / "ro.lmx") + "\n"), 0u) << dialogs.messages()[0];
    EXPECT_EQ(dialogs.records[0].caption, "Error");
    LumtarSettings s;
    s.Load(dir / "lumtar.ini");
    EXPECT_EQ(s.Top, 5);
}

// A session started on `dir`/first.lmx (LF line ends, as another editor
// leaves them) with the recording dialogs.
class SessionFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        qalvo::test::WriteFile(dir / "first.lmx", kFirst);
        qalvo::test::WriteFile(dir / "lumtar.ini", "[Config]\nFileName=first.lmx\n");
        session.SettingsFile = dir / "lumtar.ini";
        session.LoadSettings();
        // Checks the folder and filter the save dialog is opened with, then returns saveAs. saveAs
        // is empty unless a test sets it.
        session.ChooseSaveFile = [this](const std::string& start, const std::string& wildcard) {
            EXPECT_EQ(start, dir.path());
            EXPECT_EQ(wildcard, "Lumtar|*.lmx|All|*.*");
            return saveAs;
        };
    }
    // LF line ends and a comment line, used to check that an unchanged file is left byte for byte.
    static constexpr const char* kFirst = "; mine\n[Button1]\nCaption=One\nString=ATI\\r\n";

    TempDir dir;
    qalvo::test::RecordingDialogs dialogs;
    TerminalSession session {dir.path()};
    std::string saveAs;
};

TEST_F(SessionFiles, AnUnchangedConfigurationIsNotRewrittenAtClose)
{
    // Nothing changed, so the file keeps its LF line ends exactly.
    session.FormClose(1, 2, 300, 200);
    EXPECT_EQ(qalvo::test::ReadFile(dir / "first.lmx"), kFirst);
    EXPECT_TRUE(dialogs.records.empty());
    // A change is written, and what else the file holds stays.
    TerminalSession again(dir.path());
    again.SettingsFile = dir / "lumtar.ini";
    again.LoadSettings();
    again.Config.Custom[0] = "ATRV\\r";
    again.FormClose(1, 2, 300, 200);
    const std::string written = qalvo::test::ReadFile(dir / "first.lmx");
    // A rewrite uses CRLF line ends and keeps the comment and the existing section.
    EXPECT_EQ(written.find("; mine\r\n[Button1]\r\nCaption=One\r\n"), 0u) << written;
    // Custom[0] is written as section Custom1.
    EXPECT_NE(written.find("[Custom1]\r\nString=ATRV\\r\r\n"), std::string::npos) << written;
}

TEST_F(SessionFiles, YesToSaveFirstSavesIntoTheFileInUseAndLoadOpensExactlyTheChosenFile)
{
    qalvo::test::WriteFile(dir / "other", "[Button2]\r\nCaption=Two\r\n");
    qalvo::test::WriteFile(dir / "other.lmx", "[Button3]\r\nCaption=Three\r\n");
    session.Config.Buttons[0].Caption = "Changed";
    // Yes to the save question, then the file chosen in the load dialog.
    dialogs.answers.push_back(true);
    // A name without an extension is opened as given, not as other.lmx.
    dialogs.paths.push_back(dir / "other");
    session.LoadToolButtonClick();
    EXPECT_EQ(dialogs.records[0].text, "Save Current Configuration?");
    EXPECT_EQ(dialogs.count("save"), 0u);  // no Save As
    EXPECT_NE(qalvo::test::ReadFile(dir / "first.lmx").find("Caption=Changed"), std::string::npos);
    EXPECT_EQ(session.ConfigFileName, dir / "other");
    EXPECT_EQ(session.Config.Buttons[1].Caption, "Two");
    // Button 3 keeps its default, so other.lmx was never read and the load did not merge into the
    // earlier values.
    EXPECT_EQ(session.Config.Buttons[2].Caption, "N/A");
    EXPECT_EQ(session.Caption, "Lumtar v0.06 other Configuration");
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST_F(SessionFiles, AFileThatIsNoConfigurationIsRefusedAndNeverWritten)
{
    const std::string notes = "Shopping\nmilk\n";
    qalvo::test::WriteFile(dir / "notes.txt", notes);
    // One file that holds no configuration and one that does not exist. Both must be refused.
    for (const std::string& chosen : {dir / "notes.txt", dir / "gone.lmx"}) {
        dialogs.answers.push_back(false);
        dialogs.paths.push_back(chosen);
        session.LoadToolButtonClick();
        ASSERT_EQ(dialogs.messages().size(), 1u) << chosen;
        EXPECT_EQ(dialogs.messages()[0].find(chosen + " "), 0u) << dialogs.messages()[0];
        EXPECT_NE(dialogs.messages()[0].find("The configuration in use is kept."), std::string::npos);
        EXPECT_EQ(session.ConfigFileName, dir / "first.lmx");
        EXPECT_EQ(session.Config.Buttons[0].Caption, "One");
        // Cleared so that each pass, and the check after the loop, sees only its own messages.
        dialogs.records.clear();
    }
    // A change, so close writes, and must write into first.lmx.
    session.Config.Custom[0] = "x";
    session.FormClose(1, 2, 300, 200);
    EXPECT_EQ(qalvo::test::ReadFile(dir / "notes.txt"), notes);
    EXPECT_FALSE(qalvo::test::FileExists(dir / "gone.lmx"));
    EXPECT_NE(qalvo::test::ReadFile(dir / "first.lmx").find("[Custom1]\r\nString=x\r\n"), std::string::npos);

    // The same file as the configuration in use at start: the defaults, the
    // file untouched at close, and changes offered a file of their own.
    qalvo::test::WriteFile(dir / "lumtar.ini", "[Config]\nFileName=notes.txt\n");
    TerminalSession next(dir.path());
    next.SettingsFile = dir / "lumtar.ini";
    next.LoadSettings();
    // The one message comes from LoadSettings refusing notes.txt.
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_NE(dialogs.messages()[0].find("holds no Lumtar configuration"), std::string::npos);
    EXPECT_EQ(next.Config.Buttons[0].Caption, "N/A");
    EXPECT_EQ(next.Caption, "Lumtar v0.06");
    next.FormClose(1, 2, 300, 200);
    EXPECT_EQ(dialogs.count("question"), 0u);  // nothing changed, nothing to offer
    next.Config.Buttons[0].Caption = "New";
    dialogs.answers.push_back(true);
    // Changes now go to a new file, never into notes.txt.
    next.ChooseSaveFile = [&](const std::string&, const std::string&) { return dir / "saved.lmx"; };
    next.FormClose(1, 2, 300, 200);
    EXPECT_EQ(dialogs.count("question"), 1u);
    EXPECT_EQ(qalvo::test::ReadFile(dir / "notes.txt"), notes);
    EXPECT_NE(qalvo::test::ReadFile(dir / "saved.lmx").find("Caption=New"), std::string::npos);
    LumtarSettings s;
    s.Load(dir / "lumtar.ini");
    // The settings point the next start at the newly saved file.
    EXPECT_EQ(s.ConfigFileName, dir / "saved.lmx");
}

TEST_F(SessionFiles, SaveAsAsksAboutTheNameWithTheExtensionAdded)
{
    const std::string old = "[Button4]\r\nCaption=Keep me\r\n";
    qalvo::test::WriteFile(dir / "copy.lmx", old);
    saveAs = dir / "copy";  // typed without ".lmx"
    // No to replacing the existing copy.lmx.
    dialogs.answers.push_back(false);
    session.SaveToolButtonClick();
    ASSERT_EQ(dialogs.count("question"), 1u);
    EXPECT_NE(dialogs.records[0].text.find(dir / "copy.lmx"), std::string::npos);
    EXPECT_EQ(qalvo::test::ReadFile(dir / "copy.lmx"), old);
    EXPECT_EQ(session.ConfigFileName, dir / "first.lmx");
    // Yes this time, so the current configuration replaces copy.lmx and becomes the one in use.
    dialogs.answers.push_back(true);
    session.SaveToolButtonClick();
    EXPECT_NE(qalvo::test::ReadFile(dir / "copy.lmx").find("Caption=One"), std::string::npos);
    EXPECT_EQ(session.ConfigFileName, dir / "copy.lmx");
    EXPECT_EQ(session.Caption, "Lumtar v0.06 copy Configuration");
    // A new name asks nothing more than the dialog did.
    saveAs = dir / "fresh";
    // fresh.lmx does not exist, so the question count stays at two.
    session.SaveToolButtonClick();
    EXPECT_EQ(dialogs.count("question"), 2u);
    EXPECT_TRUE(qalvo::test::FileExists(dir / "fresh.lmx"));
}

// Closing with changes that have no file of their own: a save that does not
// happen (No at "replace it?", a cancelled dialog) asks again, and only a No
// to saving drops them.
TEST_F(SessionFiles, ClosingAsksAgainUntilTheChangesAreSavedOrDropped)
{
    qalvo::test::WriteFile(dir / "notes.txt", "Shopping\n");
    qalvo::test::WriteFile(dir / "lumtar.ini", "[Config]\nFileName=notes.txt\n");
    qalvo::test::WriteFile(dir / "kept.lmx", "[Button4]\r\nCaption=Keep me\r\n");
    TerminalSession next(dir.path());
    next.SettingsFile = dir / "lumtar.ini";
    next.LoadSettings();
    dialogs.records.clear();
    // Names returned by the save dialog in turn: an existing file, a cancel (empty), and a new
    // name.
    std::deque<std::string> names {dir / "kept", "", dir / "new"};
    next.ChooseSaveFile = [&](const std::string&, const std::string&) {
        std::string name = names.front();
        names.pop_front();
        return name;
    };
    next.Config.Custom[0] = "ATRV\\r";
    // Yes, "kept" (No to replacing kept.lmx); Yes, cancelled; Yes, "new".
    dialogs.answers = {true, false, true, true};
    next.FormClose(1, 2, 300, 200);
    std::vector<std::string> asked;
    for (const auto& r : dialogs.records)
        asked.push_back(r.text);
    EXPECT_EQ(asked, (std::vector<std::string> {"Save Current Configuration?",
                                                dir / "kept.lmx" + " already exists.\nDo you want to replace it?",
                                                "Save Current Configuration?", "Save Current Configuration?"}));
    // The No to replacing left kept.lmx untouched.
    EXPECT_EQ(qalvo::test::ReadFile(dir / "kept.lmx"), "[Button4]\r\nCaption=Keep me\r\n");
    EXPECT_NE(qalvo::test::ReadFile(dir / "new.lmx").find("[Custom1]\r\nString=ATRV\\r\r\n"), std::string::npos);
    LumtarSettings s;
    s.Load(dir / "lumtar.ini");
    EXPECT_EQ(s.ConfigFileName, dir / "new.lmx");

    // No to saving: closed without another word.
    TerminalSession last(dir.path());
    last.SettingsFile = dir / "lumtar.ini";
    // The close above pointed the settings at new.lmx. Rewriting them gives this session notes.txt
    // again, so its changes have no file of their own.
    qalvo::test::WriteFile(dir / "lumtar.ini", "[Config]\nFileName=notes.txt\n");
    last.LoadSettings();
    last.Config.Custom[0] = "x";
    dialogs.records.clear();
    dialogs.answers = {false};
    last.FormClose(1, 2, 300, 200);
    // Only the save question was asked.
    EXPECT_EQ(dialogs.records.size(), 1u);
    EXPECT_EQ(qalvo::test::ReadFile(dir / "notes.txt"), "Shopping\n");
}

TEST_F(SessionFiles, AnEmptyCaptionIsAButtonWithoutCommand)
{
    // Button1 has an empty caption but a command string.
    qalvo::test::WriteFile(dir / "e.lmx", "[Button1]\r\nCaption=\r\nString=ATZ\\r\r\n[Button2]\r\nCaption=Go\r\n");
    dialogs.paths.push_back(dir / "e.lmx");
    session.LoadToolButtonClick();
    // An empty caption counts as no command, whatever the string holds.
    EXPECT_FALSE(session.Config.Buttons[0].HasCommand());
    EXPECT_EQ(session.Config.Buttons[0].Caption, "N/A");  // shown as such, not blank
    EXPECT_TRUE(session.Config.Buttons[1].HasCommand());
}

TEST(TerminalSessionFiles, AfterSaveAsClosingWritesIntoTheSavedFile)
{
    TempDir dir;
    qalvo::test::RecordingDialogs dialogs;
    qalvo::test::WriteFile(dir / "my1.lmx", "[Custom2]\r\nString=ATI\\r\r\n");
    qalvo::test::WriteFile(dir / "lumtar.ini", "[Config]\nFileName=my1.lmx\n");
    TerminalSession session(dir.path());
    session.SettingsFile = dir / "lumtar.ini";
    session.LoadSettings();
    // Kept to show that my1.lmx is never written after the Save As.
    const std::string loaded = qalvo::test::ReadFile(dir / "my1.lmx");
    std::string answer = dir / "my2.lmx";
    session.ChooseSaveFile = [&](const std::string&, const std::string&) { return answer; };
    // my2.lmx does not exist, so Save As asks nothing further and switches the configuration in
    // use to it.
    session.SaveToolButtonClick();
    EXPECT_EQ(session.ConfigFileName, dir / "my2.lmx");
    EXPECT_EQ(session.Caption, "Lumtar v0.06 my2 Configuration");
    session.Config.Custom[1] = "ATRV\\r";
    session.FormClose(1, 2, 300, 200);
    // Close writes into the saved file, not the one first loaded.
    EXPECT_EQ(qalvo::test::ReadFile(dir / "my1.lmx"), loaded);
    EXPECT_NE(qalvo::test::ReadFile(dir / "my2.lmx").find("[Custom2]\r\nString=ATRV\\r\r\n"), std::string::npos);
    LumtarSettings s;
    s.Load(dir / "lumtar.ini");
    EXPECT_EQ(s.ConfigFileName, dir / "my2.lmx");  // and it is the one used at the next start

    // A save that fails leaves the configuration in use as it was.
    qalvo::test::WriteFile(dir / "ro.lmx", "");
    ::chmod((dir / "ro.lmx").c_str(), 0444);
    answer = dir / "ro.lmx";
    session.SaveToolButtonClick();
    // The failed save shows one message.
    EXPECT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(session.ConfigFileName, dir / "my2.lmx");
}

} // namespace
