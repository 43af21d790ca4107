// Logger discovery against a fake list of serial devices and a fake link.
#include "transport/J2534Device.h"

#include "tests/support/TestFiles.h"
#include "tests/transport/FakeEnumerator.h"
#include "transport/SerialEnumerator.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>

using namespace qalvo;
using qalvo::test::FakeEnumerator;

namespace {

class RecordingLog : public LogSink {
public:
    void Write(const std::string& text) override { text_ += text; }
    std::string text_;
};

// Records what discovery does with its links, in one list for all of them.
struct LinkEvents {
    std::vector<std::string> events;
    bool opens = true;
    int32_t openError = 0;
    std::deque<std::string> replies;  // answers to Get_line, in order
};

class FakeLink : public SerialLink {
public:
    FakeLink(std::string path, LinkEvents& events) : path_(std::move(path)), ev_(events)
    {
        ev_.events.push_back("create " + path_);
    }
    ~FakeLink() override { ev_.events.push_back("destroy " + path_); }
    bool Open_port() override
    {
        ev_.events.push_back("open");
        open_ = ev_.opens;
        return open_;
    }
    bool Is_open() const override { return open_; }
    int32_t Open_error() const override { return open_ ? 0 : ev_.openError; }
    const std::string& Path() const override { return path_; }
    int32_t Purge() override
    {
        ev_.events.push_back("purge");
        return 0;
    }
    int32_t Put_line(const std::string& text) override
    {
        ev_.events.push_back("put " + text);
        return 0;
    }
    std::string Get_line(size_t) override
    {
        ev_.events.push_back("get");
        if (ev_.replies.empty())
            return "";
        std::string r = ev_.replies.front();
        ev_.replies.pop_front();
        return r;
    }

private:
    std::string path_;
    LinkEvents& ev_;
    bool open_ = false;
};

const SerialDeviceInfo kLogger {"Qalvo LLC", "Qalvo OBD Logger (ttyACM0)", "/dev/ttyACM0"};
const SerialDeviceInfo kLogger2 {"Qalvo LLC", "Qalvo OBD Logger (ttyACM1)", "/dev/ttyACM1"};
const SerialDeviceInfo kOther {"Prolific Technology Inc.", "USB-Serial Controller (ttyUSB0)", "/dev/ttyUSB0"};

class DiscoveryTest : public ::testing::Test {
protected:
    std::unique_ptr<J2534Device> makeDevice(bool library)
    {
        DeviceBuild build;
        build.makeLink = [this](const std::string& path) { return std::make_unique<FakeLink>(path, links); };
        build.log = &log;
        build.initialise = library;
        build.enumerator = enumerator;
        build.settle = std::chrono::milliseconds(0);
        return std::make_unique<J2534Device>(std::move(build));
    }
    std::shared_ptr<FakeEnumerator> enumerator = std::make_shared<FakeEnumerator>();
    RecordingLog log;
    LinkEvents links;
};

} // namespace

TEST_F(DiscoveryTest, NoLoggerPresent)
{
    enumerator->devices = {kOther};
    auto device = makeDevice(false);
    EXPECT_EQ(device->Find_device(), 0);
    EXPECT_EQ(device->Get_last_error(), "Unable to find Qalvo device");
    EXPECT_EQ(device->Link(), nullptr);
    EXPECT_EQ(log.text_, "PORT Device: Prolific Technology Inc.\n0: COM PORT: , NAME: \n");

    enumerator->devices.clear();
    log.text_.clear();
    EXPECT_EQ(device->Find_device(), 0);
    EXPECT_EQ(log.text_, "0: COM PORT: , NAME: \n");
    EXPECT_TRUE(links.events.empty());
}

TEST_F(DiscoveryTest, ListCannotBeMade)
{
    enumerator->listed = false;
    auto device = makeDevice(true);
    EXPECT_EQ(device->Find_device(), 0);
    EXPECT_EQ(device->Get_last_error(), "Unable to find Qalvo device");
    EXPECT_EQ(log.text_, "Error, no Handle returned\n0: COM PORT: , NAME: \n");
}

TEST_F(DiscoveryTest, OneLoggerInTheMainProgram)
{
    enumerator->devices = {kOther, kLogger};
    auto device = makeDevice(false);
    EXPECT_EQ(device->Find_device(), 1);
    EXPECT_EQ(device->portPath, "/dev/ttyACM0");
    EXPECT_EQ(device->portName, "Qalvo OBD Logger (ttyACM0)");
    ASSERT_NE(device->Link(), nullptr);
    EXPECT_TRUE(device->Link()->Is_open());
    // The main program opens the port and sends nothing.
    EXPECT_EQ(links.events, (std::vector<std::string> {"create /dev/ttyACM0", "open"}));
    EXPECT_EQ(log.text_, "PORT Device: Prolific Technology Inc.\nPORT Device: Qalvo LLC\n"
                         "1: COM PORT: /dev/ttyACM0, NAME: Qalvo OBD Logger (ttyACM0)\n");

    // Disconnect frees the object and leaves no pointer behind.
    device->Release_link();
    EXPECT_EQ(device->Link(), nullptr);
    EXPECT_EQ(links.events.back(), "destroy /dev/ttyACM0");
}

TEST_F(DiscoveryTest, TwoLoggersTheLastWins)
{
    enumerator->devices = {kLogger, kOther, kLogger2};
    auto device = makeDevice(false);
    EXPECT_EQ(device->Find_device(), 1);
    EXPECT_EQ(device->portPath, "/dev/ttyACM1");
    EXPECT_EQ(device->Link()->Path(), "/dev/ttyACM1");

    // A second discovery closes the first port before it opens the new one.
    enumerator->devices = {kLogger};
    links.events.clear();
    EXPECT_EQ(device->Find_device(), 1);
    EXPECT_EQ(links.events,
              (std::vector<std::string> {"destroy /dev/ttyACM1", "create /dev/ttyACM0", "open"}));
}

TEST_F(DiscoveryTest, FriendlyNameWithoutTheMakerOrPort)
{
    for (SerialDeviceInfo bad : {SerialDeviceInfo {"Qalvo LLC", "OBD Logger (ttyACM0)", "/dev/ttyACM0"},
                                 SerialDeviceInfo {"Qalvo LLC", "Qalvo OBD Logger (COM0)", ""}}) {
        enumerator->devices = {bad};
        auto device = makeDevice(true);
        EXPECT_EQ(device->Find_device(), 0);
        EXPECT_EQ(device->Get_last_error(), "Unable to get device COM port");
        EXPECT_EQ(device->Link(), nullptr);
    }
    EXPECT_TRUE(links.events.empty());
}

TEST_F(DiscoveryTest, PortThatDoesNotOpen)
{
    enumerator->devices = {kLogger};
    links.opens = false;
    links.openError = 5;
    for (bool library : {false, true}) {
        auto device = makeDevice(library);
        EXPECT_EQ(device->Find_device(), 0);
        EXPECT_EQ(device->Get_last_error(), "Unable to open COM port: the port is in use or access is denied");
        // Nothing is sent, and no closed object is left behind.
        EXPECT_EQ(links.events.back(), "destroy /dev/ttyACM0");
        EXPECT_EQ(device->Link(), nullptr);
        links.events.clear();
    }
}

TEST_F(DiscoveryTest, LibraryBringsTheLoggerIntoItsTextDialogue)
{
    enumerator->devices = {kLogger};
    // A session's prompt that came late stands before the answer to "exit":
    // it is no answer to it, and every later command still gets its own.
    links.replies = {"\r>", "exit\rOK\r\r>", "obdecho\rOK\r\r>", "ATWS\r\r\rELM327 v1.3a\r\r>", "ATE0\rOK\r\r>"};
    auto device = makeDevice(true);
    EXPECT_EQ(device->Find_device(), 1);
    EXPECT_EQ(links.events, (std::vector<std::string> {"create /dev/ttyACM0", "open", "put \x1A", "purge",
                                                        "purge", "put exit\r", "get", "get",
                                                        "purge", "put obdecho\r", "get",
                                                        "purge", "put ATWS\r", "get",
                                                        "purge", "put ATE0\r", "get"}));
    EXPECT_NE(log.text_.find("Dropped an answer that is not the one to exit\n"), std::string::npos);
}

TEST_F(DiscoveryTest, LibraryRefusesAPortThatGivesNoPrompt)
{
    enumerator->devices = {kLogger};
    for (auto replies : {std::deque<std::string> {"", ""}, std::deque<std::string> {"\r\rELM327 v1.3a\r\r>", "OK"},
                         // Something answers, but never "OK" to ATE0.
                         std::deque<std::string> {"OK\r\r>", "OK\r\r>", "ELM\r\r>", "ELM\r\r>", "ELM\r\r>"}}) {
        links.replies = replies;
        auto device = makeDevice(true);
        EXPECT_EQ(device->Find_device(), 0);
        EXPECT_EQ(device->Get_last_error(), "Unable to open device");
        EXPECT_EQ(device->Link(), nullptr);
    }
}

TEST(ComPortName, NumberAfterTheComTag)
{
    struct Case {
        const char* friendly;
        const char* path;
    } cases[] = {
        {"Qalvo OBD Logger (COM3)", "\\\\.\\COM3"},
        {"Qalvo OBD Logger (COM12)", "\\\\.\\COM12"},
        {"Qalvo OBD Logger (COM0)", ""},
        {"Qalvo OBD Logger (COM)", ""},
        {"Qalvo OBD Logger", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ComPathFromFriendlyName(c.friendly), c.path) << c.friendly;
}

TEST(SysfsEnumerator, UsbSerialDevicesWithTheirStrings)
{
    namespace fs = std::filesystem;
    qalvo::test::TempDir root;
    // A USB device with an ACM interface, a USB-serial adapter one level
    // deeper, and an on-board port with no USB device behind it.
    const std::string usb = root / "sys/devices/pci0000:00/usb1/1-2";
    qalvo::test::MakeDirs(usb + "/1-2:1.0/tty/ttyACM0");
    qalvo::test::WriteFile(usb + "/idVendor", "1234\n");
    qalvo::test::WriteFile(usb + "/manufacturer", "Qalvo LLC\n");
    qalvo::test::WriteFile(usb + "/product", "Qalvo OBD Logger\n");
    const std::string adapter = root / "sys/devices/pci0000:00/usb1/1-3";
    qalvo::test::MakeDirs(adapter + "/1-3:1.0/ttyUSB0/tty/ttyUSB0");
    qalvo::test::WriteFile(adapter + "/idVendor", "067b\n");
    qalvo::test::WriteFile(adapter + "/manufacturer", "Prolific Technology Inc.\n");
    qalvo::test::WriteFile(adapter + "/product", "USB-Serial Controller\n");
    qalvo::test::MakeDirs(root / "sys/devices/platform/serial8250/tty/ttyS0");
    qalvo::test::MakeDirs(root / "sys/class/tty/ttyACM0");
    qalvo::test::MakeDirs(root / "sys/class/tty/ttyUSB0");
    qalvo::test::MakeDirs(root / "sys/class/tty/ttyS0");
    qalvo::test::MakeDirs(root / "sys/class/tty/tty1");  // no device at all
    fs::create_directory_symlink("../../../devices/pci0000:00/usb1/1-2/1-2:1.0", root / "sys/class/tty/ttyACM0/device");
    fs::create_directory_symlink("../../../devices/pci0000:00/usb1/1-3/1-3:1.0/ttyUSB0",
                                 root / "sys/class/tty/ttyUSB0/device");
    fs::create_directory_symlink("../../../devices/platform/serial8250", root / "sys/class/tty/ttyS0/device");

    SysfsSerialEnumerator enumerator(root.path());
    std::vector<SerialDeviceInfo> devices;
    ASSERT_TRUE(enumerator.Enumerate(devices));
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].manufacturer, "Qalvo LLC");
    EXPECT_EQ(devices[0].friendlyName, "Qalvo OBD Logger (ttyACM0)");
    EXPECT_EQ(devices[0].path, root / "dev/ttyACM0");
    EXPECT_EQ(devices[1].manufacturer, "Prolific Technology Inc.");
    EXPECT_EQ(devices[1].friendlyName, "USB-Serial Controller (ttyUSB0)");

    SysfsSerialEnumerator nothing(root / "missing");
    EXPECT_FALSE(nothing.Enumerate(devices));
}
