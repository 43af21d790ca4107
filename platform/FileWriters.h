#pragma once
// Whether a file is open for writing in some process: a recording that a
// logger, a capture tool or a copy is still writing.
//
// The kernel is asked first, with a read lease: it refuses one (EAGAIN)
// while any descriptor of the file is open for writing, in any process of
// any user. A lease needs the file to be the caller's own (or CAP_LEASE)
// and a file system that grants leases (some network file systems do
// not); where none can be had, /proc/<pid>/fd is looked through
// instead, which shows only the processes the caller may inspect (its own
// user's, or every one for root). Neither sees a writer on another machine
// of a network file system, nor one that opens the file anew for each
// write; the time of the last change tells of those.
#include <string>

namespace qalvo {

enum class FileWriters {
    None,     // nobody has it open for writing
    Some,     // some process has it open for writing
    Unknown,  // it cannot be told here
};

FileWriters WritersOf(const std::string& path, const std::string& procRoot = "/proc");

// The two ways, each alone. The lease's Unknown: no lease can be had here.
FileWriters WritersByLease(const std::string& path);
// Unknown: `procRoot` cannot be read, or the file is gone.
FileWriters WritersInProc(const std::string& path, const std::string& procRoot = "/proc");

} // namespace qalvo
