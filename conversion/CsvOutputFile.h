#pragma once
// The output of one conversion. It is written to a new file without a name
// in the output's folder (a hidden name where the file system has no such
// files), synced, and put in the output's place only when the conversion
// commits, so a conversion that fails, is cancelled or is ended by any
// signal leaves an older output as it was and leaves nothing behind. An output that is the input itself (the same
// file by device and inode, also through links) is refused before anything
// is created. An output that names an existing FIFO or character device
// (also through links) is written into as it goes, as the shell's ">"
// would; a block device, socket or folder is refused. A link whose target
// does not exist has its target created.
#include "conversion/ConversionReport.h"
#include "conversion/StdioFile.h"

#include <cstddef>
#include <cstdint>
#include <csignal>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace qalvo {

class CsvOutputFile {
public:
    CsvOutputFile() = default;
    ~CsvOutputFile();
    CsvOutputFile(const CsvOutputFile&) = delete;
    CsvOutputFile& operator=(const CsvOutputFile&) = delete;

    // True when both paths name one existing file.
    static bool SameFile(const std::string& a, const std::string& b);

    // Refuses an output that is the input, then creates the new file. False
    // with problem() set.
    bool open(const std::string& input, const std::string& output);
    bool isOpen() const { return fd_ >= 0; }

    void write(std::string_view bytes)
    {
        buffer_.append(bytes.data(), bytes.size());
        if (buffer_.size() >= kFlushSize)
            flush();
    }
    // The buffer that write() appends to, for callers that format into it
    // directly; call written() after appending.
    std::string& buffer() { return buffer_; }
    void written()
    {
        if (buffer_.size() >= kFlushSize)
            flush();
    }
    // Writes what the buffer holds, then these bytes, without copying them.
    void writeThrough(std::string_view bytes)
    {
        flush();
        writeAll(bytes.data(), bytes.size());
    }

    // Writes the rest, syncs it and puts it in the output's place, then
    // syncs the folder. False with problem() set when any write failed; the
    // new file is removed then.
    bool commit();
    // Removes the new file; the output stays as it was.
    void abandon();
    // Whether what was written can be taken back: not into a FIFO or a device.
    bool canRestart() const { return fd_ >= 0 && !direct_; }
    // Takes back everything written, to write the output anew; false with
    // problem() set when that failed or a write had failed before.
    bool restart();

    const std::string& problem() const { return problem_; }
    bool failed() const { return !problem_.empty(); }
    // Bytes handed to the file system so far.
    unsigned long long bytesWritten() const { return bytesWritten_; }

private:
    static constexpr size_t kFlushSize = 1 << 20;
    static constexpr unsigned long long kWritebackStep = 8 << 20;
    void flush();
    void writeAll(const char* bytes, size_t length);
    void fail(const std::string& what, int error);
    // Names the nameless file: the output's name, or a hidden one that
    // commit then renames over an older output.
    bool linkInPlace();
    // Opens an existing FIFO or character device to write into; false with
    // problem() set for other files that are not regular.
    bool openSpecial(const std::string& output, const struct stat& st);
    // Makes the nameless new file beside the file `output` stands for;
    // `st` is that file's when it `exists`.
    bool openNew(const std::string& output, bool exists, const struct stat& st);

    int pending_ = -1;       // its slot among the files a signal handler removes
    int fd_ = -1;
    int folderFd_ = -1;      // the output's folder
    bool direct_ = false;    // fd_ is an existing FIFO or device, written into as it goes
    std::string target_;     // the file the output name stands for (a link's target)
    std::string name_;       // its name in the folder
    std::string temporary_;  // the new file's hidden name while it has one
    std::string buffer_;
    std::string problem_;
    unsigned long long bytesWritten_ = 0;
    unsigned long long writtenBack_ = 0;  // bytes the disk was told to take
};

// Removes the new files of every output that has a hidden name and is not
// yet put in place. Safe to call from a signal handler, so that a program
// ended by a signal leaves no half-made files behind.
void RemovePendingOutputs() noexcept;

// The signals whose handler calls RemovePendingOutputs: held back while a
// hidden file is made and noted, so that none can find it made and not yet
// noted. Signals that cannot be caught find only nameless files.
inline constexpr int kOutputCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ};

// The size of a file in bytes; 0 when it cannot be read.
uint64_t FileSize(const std::string& path);

// Starts a conversion: clears the report, opens the input to read and
// creates the output's new file. False with the report's problem set.
bool StartConversion(const std::string& input, const std::string& output, StdioFile& in, CsvOutputFile& out,
                     ConversionReport& report);

// Ends a conversion of `input`: puts the output in place unless reading
// failed or an input that held something gave no row (`lacking` names what
// it lacked). False with the report's problem set otherwise.
bool FinishConversion(CsvOutputFile& out, const std::string& input, bool readFailed, bool anyInput, uint64_t rows,
                      const char* lacking, ConversionReport& report);

} // namespace qalvo
