#include "platform/LowFile.h"

#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

using namespace qalvo;
using namespace qalvo::test;

namespace {

mode_t modeOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode;
}

std::string linkOf(const std::string& path)
{
    char to[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), to, sizeof to - 1);
    return n > 0 ? std::string(to, static_cast<size_t>(n)) : std::string();
}

// A replaced file keeps who may read it: settings and configurations a user
// made private stay private.
TEST(ReplaceFile, KeepsThePermissionsOfTheFileItReplaces)
{
    TempDir dir;
    for (mode_t mode : {0600, 0640, 0644, 0660}) {
        const std::string file = dir / ("f" + std::to_string(mode));
        WriteFile(file, "old\n");
        ASSERT_EQ(::chmod(file.c_str(), mode), 0);
        std::string error;
        ASSERT_TRUE(ReplaceFile(file, "new\n", &error)) << error;
        EXPECT_EQ(ReadFile(file), "new\n");
        EXPECT_EQ(modeOf(file) & 07777, mode) << std::oct << mode;
    }
    // A new file gets the usual permissions.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    ASSERT_TRUE(ReplaceFile(dir / "fresh", "x"));
    EXPECT_EQ(modeOf(dir / "fresh") & 07777, 0666 & ~mask);
}

// A file kept elsewhere and linked into place stays a link: its target gets
// the new content, with the target's permissions.
TEST(ReplaceFile, WritesThroughALinkToItsTarget)
{
    TempDir dir;
    MakeDirs(dir / "real");
    struct {
        const char* name;
        std::string to;    // what the link holds
        std::string file;  // where the content lands
    } cases[] = {
        {"absolute", dir / "real/a.ini", dir / "real/a.ini"},
        {"relative", "real/b.ini", dir / "real/b.ini"},
        {"two hops", "hop", dir / "real/c.ini"},
        {"dangling", "real/new.ini", dir / "real/new.ini"},
    };
    ASSERT_EQ(::symlink("real/c.ini", (dir / "hop").c_str()), 0);
    for (const auto& c : cases) {
        if (std::string(c.name) != "dangling") {
            WriteFile(c.file, "old\n");
            ASSERT_EQ(::chmod(c.file.c_str(), 0600), 0);
        }
        const std::string link = dir / (std::string(c.name) + ".link");
        ASSERT_EQ(::symlink(c.to.c_str(), link.c_str()), 0) << c.name;
        std::string error;
        ASSERT_TRUE(ReplaceFile(link, "new\n", &error)) << c.name << ": " << error;
        EXPECT_TRUE(S_ISLNK(modeOf(link))) << c.name;
        EXPECT_EQ(linkOf(link), c.to) << c.name;
        EXPECT_EQ(ReadFile(c.file), "new\n") << c.name;
        if (std::string(c.name) != "dangling") {
            EXPECT_EQ(modeOf(c.file) & 07777, 0600u) << c.name;
        }
    }
}

} // namespace
