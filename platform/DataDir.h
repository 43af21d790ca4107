#pragma once
// Where the programs find the files they ship (parameter tables, images).
#include <string>

namespace qalvo {

// The folder of the installed table files and images: $QALVO_DATA_DIR when
// set, else the folder "data" beside the running executable.
std::string TableDataDir();

} // namespace qalvo
