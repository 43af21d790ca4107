// Where a program finds its table files and images: beside it in the build
// folder, in share/qalvo-suite when installed.
#include "platform/DataDir.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using qalvo::TableDataDirFor;
using qalvo::test::MakeDirs;
using qalvo::test::TempDir;

TEST(DataDir, FolderForEachLayout)
{
    struct Case {
        const char* name;
        std::vector<std::string> folders;  // made below the temporary root
        const char* program;
        const char* expected;
    };
    const Case cases[] = {
        {"build folder", {"build/data"}, "build/qalvosuite", "build/data"},
        {"installed", {"usr/bin", "usr/share/qalvo-suite"}, "usr/bin/qalvosuite", "usr/share/qalvo-suite"},
        {"installed elsewhere", {"opt/q/bin", "opt/q/share/qalvo-suite"}, "opt/q/bin/lumtar", "opt/q/share/qalvo-suite"},
        {"data beside wins", {"p/bin/data", "p/share/qalvo-suite"}, "p/bin/qalvosuite", "p/bin/data"},
        {"neither: the installed folder", {"x/bin"}, "x/bin/qalvosuite", "x/share/qalvo-suite"},
        {"another program's data is not ours", {"y/bin", "y/share/other"}, "y/bin/qalvosuite", "y/share/qalvo-suite"},
    };
    for (const auto& c : cases) {
        TempDir root;
        for (const auto& folder : c.folders)
            MakeDirs(root / folder);
        EXPECT_EQ(TableDataDirFor(root / c.program), root / c.expected) << c.name;
    }
}
