// Whether a recording is still open for writing, told by the kernel's lease
// and by the open files under /proc, for each way a file can be open.
#include "platform/FileWriters.h"

#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace qalvo;
using namespace qalvo::test;

TEST(FileWriters, AFileOpenForWritingAnywhereShowsInBothWays)
{
    TempDir dir;
    const std::string file = dir / "trip.qrd";
    WriteFile(file, "records");
    const struct {
        const char* how;
        int flags;  // -1: not open at all
        FileWriters writers;
    } cases[] = {
        {"closed", -1, FileWriters::None},
        {"read only", O_RDONLY, FileWriters::None},
        {"written", O_WRONLY, FileWriters::Some},
        {"appended to", O_WRONLY | O_APPEND, FileWriters::Some},
        {"read and written", O_RDWR, FileWriters::Some},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        const int fd = c.flags < 0 ? -1 : ::open(file.c_str(), c.flags);
        ASSERT_TRUE(c.flags < 0 || fd >= 0);
        EXPECT_EQ(WritersByLease(file), c.writers);
        EXPECT_EQ(WritersInProc(file), c.writers);
        EXPECT_EQ(WritersOf(file), c.writers);
        if (fd >= 0)
            ::close(fd);
    }
    // What cannot be looked at is not taken for "nobody".
    EXPECT_EQ(WritersInProc(file, dir / "noproc"), FileWriters::Unknown);
    EXPECT_EQ(WritersOf(dir / "gone.qrd"), FileWriters::Unknown);
}
