// The single-instance lock.
#include "shell/InstanceChecker.h"

#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qalvo;
using qalvo::test::TempDir;

// A held lock is seen by a second checker in the same process and by a forked process, but not
// under another name. It is released when its holder ends.
TEST(InstanceChecker, SecondHolderSeesTheFirstUntilItEnds)
{
    TempDir dir;
    {
        InstanceChecker first;
        ASSERT_TRUE(first.Create("Qalvo-someone", dir.path()));
        EXPECT_FALSE(first.IsAnotherRunning());
        EXPECT_EQ(first.path(), dir / "Qalvo-someone");
        struct stat st;
        ASSERT_EQ(::stat(first.path().c_str(), &st), 0);
        // The lock file may be read and written only by its owner.
        EXPECT_EQ(st.st_mode & 0777, 0600u);

        InstanceChecker second;
        // A second checker in the same process still sees the first holder.
        second.Create("Qalvo-someone", dir.path());
        EXPECT_TRUE(second.IsAnotherRunning());

        InstanceChecker otherUser;
        otherUser.Create("Qalvo-other", dir.path());
        EXPECT_FALSE(otherUser.IsAnotherRunning());

        // Another process sees it too.
        const pid_t child = ::fork();
        if (child == 0) {
            InstanceChecker c;
            c.Create("Qalvo-someone", dir.path());
            ::_exit(c.IsAnotherRunning() ? 0 : 1);
        }
        int status = -1;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // `first` ended with the closing brace, so this checker sees no holder.
    InstanceChecker again;
    again.Create("Qalvo-someone", dir.path());
    EXPECT_FALSE(again.IsAnotherRunning()) << "the lock goes with its holder";
}

// A link planted under the lock's name makes Create fail without reporting a holder, and the
// link's target keeps its contents.
TEST(InstanceChecker, NeverFollowsALinkPlantedUnderItsName)
{
    TempDir dir;
    qalvo::test::WriteFile(dir / "target", "keep");
    ASSERT_EQ(::symlink((dir / "target").c_str(), (dir / "Qalvo-x").c_str()), 0);
    InstanceChecker checker;
    EXPECT_FALSE(checker.Create("Qalvo-x", dir.path()));
    EXPECT_FALSE(checker.IsAnotherRunning());
    EXPECT_EQ(qalvo::test::ReadFile(dir / "target"), "keep");
}

TEST(InstanceChecker, NameCarriesTheLoginAndTheFolderFollowsTheRuntimeDir)
{
    const std::string name = InstanceName();
    EXPECT_EQ(name.rfind("Qalvo-", 0), 0u);
    EXPECT_GT(name.size(), 6u);
    TempDir dir;
    qalvo::test::ScopedEnv env("XDG_RUNTIME_DIR", dir.path().c_str());
    EXPECT_EQ(InstanceChecker::RuntimeDir(), dir.path());
    // A runtime folder that does not exist is not returned.
    qalvo::test::ScopedEnv missing("XDG_RUNTIME_DIR", (dir / "gone").c_str());
    EXPECT_NE(InstanceChecker::RuntimeDir(), dir / "gone");
}
