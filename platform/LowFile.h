#pragma once
// The low-level file layer of the logs: one unbuffered write per call, no
// flushing. Descriptors are plain ints; -1 means "no file".
#include <string>

namespace qalvo {

constexpr int kNoFile = -1;

// Opens for appending, creating the file when missing.
int LowOpenAppend(const std::string& path);
// Opens for writing, creating the file when missing and emptying it.
int LowOpenTruncate(const std::string& path);
// Writes all bytes; false when the descriptor is not open or the write fails.
bool LowWrite(int fd, const std::string& bytes);
void LowClose(int fd);

// Joins a folder and a file name with one separator.
std::string JoinPath(const std::string& folder, const std::string& name);

} // namespace qalvo
