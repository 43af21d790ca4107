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

// Reads the whole of a regular file; a FIFO of that name does not block.
// False with the reason in `error`: the system's ("No such file or
// directory", "Permission denied", "Is a directory") or "not a regular
// file"; `missing` is set when no file of that name exists.
bool ReadRegularFile(const std::string& path, std::string& bytes, std::string* error = nullptr,
                     bool* missing = nullptr);

// Makes `bytes` the whole content of `path`: they go into a new file beside
// it, which replaces the old one by a rename only once it is complete and
// on the disk, so a full disk or a crash leaves the old file whole. A
// replaced file keeps its permissions; a link is followed to its file.
// False with the reason in `error` (the old file then unchanged).
bool ReplaceFile(const std::string& path, const std::string& bytes, std::string* error = nullptr);

// Joins a folder and a file name with one separator.
std::string JoinPath(const std::string& folder, const std::string& name);

} // namespace qalvo
