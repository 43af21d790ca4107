/*
 * Checks that TComponentUSB, rooted at a temporary folder, turns each device file that appears in
 * or vanishes from its dev folder into one OnUSBArrival or OnUSBRemove call per Poll. The fixture
 * creates ttyS0 and ttyACM0 before any component is built, so those count as already there and
 * fire nothing. attach makes every call append A or R to events, so each test reads the order of
 * calls off that string.
 */
#include "terminal/TComponentUSB.h"
#include "tests/support/TestFiles.h"

#include <cstdio>
#include <gtest/gtest.h>

using namespace qalvo;
using qalvo::test::TempDir;
using qalvo::test::WriteFile;

namespace {

class TComponentUSBTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qalvo::test::MakeDirs(dir / "dev");
        WriteFile(dir / "dev/ttyS0", "");
        WriteFile(dir / "dev/ttyACM0", "");
    }
    void attach(TComponentUSB& usb)
    {
        usb.OnUSBArrival = [this](TComponentUSB&) { events += "A"; };
        usb.OnUSBRemove = [this](TComponentUSB&) { events += "R"; };
    }
    TempDir dir;
    std::string events;
};

TEST_F(TComponentUSBTest, OneEventPerDeviceThatComesOrGoes)
{
    TComponentUSB usb(dir.path());
    attach(usb);
    usb.Poll();
    EXPECT_EQ(events, "");
    WriteFile(dir / "dev/ttyUSB0", "");
    WriteFile(dir / "dev/ttyUSB1", "");
    usb.Poll();
    EXPECT_EQ(events, "AA");
    std::remove((dir / "dev/ttyACM0").c_str());
    WriteFile(dir / "dev/ttyACM1", "");
    usb.Poll();
    // Within one Poll, the removal of ttyACM0 is reported before the arrival of ttyACM1.
    EXPECT_EQ(events, "AARA");
    usb.Poll();
    EXPECT_EQ(events, "AARA");
}

TEST_F(TComponentUSBTest, OtherDevicesFireNothing)
{
    TComponentUSB usb(dir.path());
    attach(usb);
    WriteFile(dir / "dev/ttyS1", "");
    WriteFile(dir / "dev/sdb1", "");
    WriteFile(dir / "dev/ttyACMx", "");
    std::remove((dir / "dev/ttyS0").c_str());
    usb.Poll();
    EXPECT_EQ(events, "");
}

TEST_F(TComponentUSBTest, WithoutHandlersNoticesAreConsumed)
{
    TComponentUSB usb(dir.path());
    WriteFile(dir / "dev/ttyUSB3", "");
    usb.Poll();
    attach(usb);
    usb.Poll();
    // Changes seen by a Poll with no handlers are not replayed to handlers attached later.
    EXPECT_EQ(events, "");
}

TEST(TComponentUSB, AMissingDeviceFolderRegistersFalse)
{
    TempDir dir;
    TComponentUSB usb(dir / "nothing");
    EXPECT_FALSE(usb.USBRegister());
}

} // namespace
