// qalvo-tablegen as the build runs it.
#include "parameters/TableFile.h"

#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

extern char** environ;

using namespace qalvo;
using namespace qalvo::test;

namespace {

// Runs qalvo-tablegen with the arguments, its output thrown away; the exit status.
int tablegen(const std::vector<std::string>& args)
{
    std::vector<std::string> all = {QALVO_TABLEGEN};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace

TEST(TableGenProgram, WritesATableFileTheLoaderReads)
{
    TempDir dir;
    WriteFile(dir / "t.txt", "# test table\n01\\0C\\2^3\\FFFF\\Engine RPM\\V\\rpm\\1/4\\0\\0\\ALL\n");
    ASSERT_EQ(tablegen({"15", dir / "t.txt", dir / "tENC.dat"}), 0);
    const auto records = readTableFile(dir / "tENC.dat", 15, true);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].name, "Engine RPM");
    EXPECT_FALSE(FileExists(dir / "tENC.dat.tmp"));
}

TEST(TableGenProgram, RefusalLeavesNoFileAndAnOldOneUntouched)
{
    TempDir dir;
    WriteFile(dir / "bad.txt", "01\\0C\\2\\FF\\a\\X\\ALL\n01\\0D\\2\\FF\\b\\X\\ALL\n01\\0C\\2\\FF\\c\\X\\ALL\n");
    EXPECT_EQ(tablegen({"0", dir / "bad.txt", dir / "badENC.dat"}), 1);
    EXPECT_FALSE(FileExists(dir / "badENC.dat"));
    EXPECT_FALSE(FileExists(dir / "badENC.dat.tmp"));

    WriteFile(dir / "old.dat", "old");
    EXPECT_EQ(tablegen({"0", dir / "bad.txt", dir / "old.dat"}), 1);
    EXPECT_EQ(ReadFile(dir / "old.dat"), "old");

    EXPECT_EQ(tablegen({"0", dir / "missing.txt", dir / "x.dat"}), 1);
    EXPECT_EQ(tablegen({"zero", dir / "bad.txt", dir / "x.dat"}), 2);
    EXPECT_EQ(tablegen({"0", dir / "bad.txt"}), 2);
    EXPECT_FALSE(FileExists(dir / "x.dat"));
}
