#include "transport/ErrorLog.h"

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif
#ifndef O_BINARY
#define O_BINARY 0
#endif

namespace qalvo {

const char* const kErrorLogBanner = "Qalvo OBD-II, J1939, & DAQ J2534 support DLL version " QALVO32_VERSION "\n";

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kNotOpen = -1;
// A block is written out when it reaches this size, before its second is up.
constexpr std::size_t kBlock = 64u << 10;

bool Write_all(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        auto n = ::write(fd, text.data() + done, static_cast<unsigned>(text.size() - done));
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

int Open_log(const std::string& path)
{
    // Binary mode: lines end with LF alone in every build.
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_BINARY | O_CLOEXEC, 0600);
}

class Log {
public:
    // At the end of the process (or when the library is unloaded) what waits
    // is written. A thread that the system ended may have held the lock, so
    // this does not wait for it long.
    ~Log()
    {
        bool locked = false;
        for (int tries = 0; tries < 20 && !locked; ++tries) {
            locked = mutex_.try_lock();
            if (!locked)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!locked)
            return;
        End_run();
        Write_out();
        if (fd_ != kNotOpen)
            ::close(fd_);
        mutex_.unlock();
    }

    int Write(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!Ready())
            return -1;
        End_run();
        Add(text);
        return static_cast<int>(text.size());
    }

    // A run is a short cycle of texts (an empty read, or an empty read and
    // the host's question why) that repeats: the cycle is learnt while its
    // first round comes, then counted.
    void Repeat(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!Ready())
            return;
        if (!runCycle_.empty() && text == runCycle_[runPos_]) {
            if (++runPos_ == runCycle_.size()) {
                runPos_ = 0;
                ++runCount_;
            }
            return;
        }
        if (!runCycle_.empty() && runCount_ == 1 && runPos_ == 0 && runCycle_.size() < kLongestCycle) {
            runCycle_.push_back(text);
            return;
        }
        End_run();
        runCycle_ = {text};
        runCount_ = 1;
    }

    void Flush(bool endRun)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (endRun)
            End_run();
        Write_out();
    }

    void Buffering(bool on)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        buffering_ += on ? 1 : -1;
        if (buffering_ == 0)
            Write_out();
    }

    void Limit(std::size_t bytes)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        limit_ = bytes;
    }

private:
    // Opened once per process, in the folder current at the first write; a
    // failed open is not retried.
    bool Ready()
    {
        if (!tried_) {
            tried_ = true;
            std::error_code error;
            std::filesystem::path file = std::filesystem::absolute("errorlog.txt", error);
            if (error)
                file = "errorlog.txt";
            path_ = file.string();
            oldPath_ = file.replace_filename("errorlog.old.txt").string();
            Start_file();
        }
        return fd_ != kNotOpen;
    }

    void Start_file()
    {
        fd_ = Open_log(path_);
        size_ = 0;
        if (fd_ != kNotOpen && Write_all(fd_, kErrorLogBanner)) {
            size_ = std::char_traits<char>::length(kErrorLogBanner);
#ifdef _WIN32
            ::_commit(fd_);
#else
            ::fsync(fd_);
#endif
        }
    }

    // The file has reached its limit: it becomes the older copy.
    void Rotate()
    {
        ::close(fd_);
        std::remove(oldPath_.c_str());
        std::rename(path_.c_str(), oldPath_.c_str());
        Start_file();
    }

    void Add(const std::string& text)
    {
        pending_ += text;
        if (buffering_ == 0 || pending_.size() >= kBlock)
            Write_out();
    }

    void Write_out()
    {
        if (pending_.empty() || fd_ == kNotOpen)
            return;
        if (size_ + pending_.size() > limit_ && size_ > std::char_traits<char>::length(kErrorLogBanner))
            Rotate();
        if (fd_ != kNotOpen && Write_all(fd_, pending_))
            size_ += pending_.size();
        pending_.clear();
    }

    void End_run()
    {
        if (runCycle_.empty())
            return;
        std::string text;
        for (const std::string& t : runCycle_)
            text += t;
        if (runCount_ > 1)
            text += "  (" + std::to_string(runCount_) + " times in a row)\n";
        // A round begun and not finished.
        for (std::size_t k = 0; k < runPos_; ++k)
            text += runCycle_[k];
        runCycle_.clear();
        runPos_ = 0;
        runCount_ = 0;
        Add(text);
    }

    std::mutex mutex_;
    bool tried_ = false;
    int fd_ = kNotOpen;
    std::string path_, oldPath_;
    std::size_t size_ = 0;
    std::size_t limit_ = kErrorLogLimit;
    int buffering_ = 0;
    std::string pending_;
    // Texts of one round of the run, the next one expected, and the rounds seen.
    static constexpr std::size_t kLongestCycle = 4;
    std::vector<std::string> runCycle_;
    std::size_t runPos_ = 0;
    unsigned long long runCount_ = 0;
};

Log& The_log()
{
    static Log log;
    return log;
}

} // namespace

bool Make_errorlog()
{
    The_log();
    return true;
}

int Write_errorlog(const std::string& text)
{
    return The_log().Write(text);
}

void Write_errorlog_repeat(const std::string& text)
{
    The_log().Repeat(text);
}

void Flush_errorlog()
{
    The_log().Flush(true);
}

void Set_errorlog_limit(std::size_t bytes)
{
    The_log().Limit(bytes);
}

ErrorLogFlusher::ErrorLogFlusher()
{
    The_log().Buffering(true);
    thread_ = std::thread([this] {
        auto last = Clock::now();
        while (!stop_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (Clock::now() - last >= std::chrono::seconds(1)) {
                The_log().Flush(false);
                last = Clock::now();
            }
        }
    });
}

ErrorLogFlusher::~ErrorLogFlusher()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    The_log().Flush(true);
    The_log().Buffering(false);
}

} // namespace qalvo
