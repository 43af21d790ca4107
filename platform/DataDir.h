#pragma once
// Where the programs find the files they ship (parameter tables, images).
#include <string>

namespace qalvo {

// The folder of the table files and images: $QALVO_DATA_DIR when set, else
// TableDataDirFor() of the running executable.
std::string TableDataDir();

// For a program at `programPath`: the folder "data" beside it when there is
// one (the build folder), else the installed data folder reached from the
// program's folder (bin/../share/qalvo-suite), also when that is missing, so
// that messages name the folder an installed program looks for.
std::string TableDataDirFor(const std::string& programPath);

// The running program's own path; empty when the system does not tell.
std::string ProgramPath();

} // namespace qalvo
