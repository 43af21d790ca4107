#pragma once
// Temporary folders, files and environment settings for tests.
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

namespace qalvo::test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Sets (or, with nullptr, unsets) an environment variable for its lifetime.
class ScopedEnv {
public:
    ScopedEnv(const std::string& name, const char* value);
    ~ScopedEnv();

private:
    std::string name_;
    std::string old_;
    bool had_ = false;
};

// Files of this process cannot grow past `bytes` for its lifetime: a write
// beyond fails as on a full disk (also as root), without the signal.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(unsigned long bytes);
    ~ScopedFileSizeLimit();
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

private:
    unsigned long oldLimit_ = 0;
    void (*oldHandler_)(int) = nullptr;
};

// A settings file in its own temporary folder, named by QALVO_SUITE_CONFIG,
// with "SavePath" pointing at a folder in it and "Path" set.
class TestSettings {
public:
    TestSettings();
    const std::string& savePath() const { return savePath_; }
    const std::string& file() const { return file_; }
    std::string operator/(const std::string& name) const { return dir_ / name; }

private:
    TempDir dir_;
    std::string savePath_;
    std::string file_;
    ScopedEnv env_;
};

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);
void MakeDirs(const std::string& path);
// The text in single quotes for a POSIX shell command line.
std::string ShellQuoted(const std::string& text);

// A character device for a test in `dir`: a scratch node of the null device
// where this process may make one, else the system's own /dev/null, which a
// process that cannot make nodes cannot replace either.
std::string CharacterDevice(const TempDir& dir);

// Reads a FIFO to its end (or its first `keep` bytes) on a thread of its
// own, as a program at its other end. It gives up after 30 s without a
// writer, so that a FIFO that was replaced leaves no test waiting.
class FifoReader {
public:
    explicit FifoReader(const std::string& path, size_t keep = SIZE_MAX);
    ~FifoReader();
    FifoReader(const FifoReader&) = delete;
    FifoReader& operator=(const FifoReader&) = delete;
    // What it read, once the writer has gone.
    const std::string& text();

private:
    std::string got_;
    std::thread thread_;
};

// A shell command's exit status as the shell sees it (-1 when a signal ended
// it) and what it wrote to standard output and standard error.
struct ShellRun {
    int status = -1;
    std::string out;
    std::string err;
};
// Runs `command` through /bin/sh with no input.
ShellRun RunShell(const std::string& command);

} // namespace qalvo::test
