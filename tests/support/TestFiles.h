#pragma once
// Temporary folders, files and environment settings for tests.
#include <string>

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
