#pragma once
// What a converter tells its caller about one file beyond converted or not,
// and how it tells how far it is.
#include <chrono>
#include <cstdint>
#include <string>

namespace qalvo {

// Told how far a conversion is; answers false to cancel it.
class ConversionProgress {
public:
    virtual ~ConversionProgress() = default;
    // `done` of `total`, both in one unit (bytes read of the input).
    virtual bool Update(uint64_t done, uint64_t total) = 0;
};

struct ConversionReport {
    // Why the file was not converted; empty when it was.
    std::string problem;
    // Not converted because it needs a choice that this run cannot ask for.
    bool skipped = false;
    // Not converted because the progress answered cancel.
    bool cancelled = false;
    // In: told how far the conversion is, when not null.
    ConversionProgress* progress = nullptr;
    // In: the name the user knows the input by, when the converter reads a
    // copy of it; what the converter tells names this.
    std::string inputName;

    const std::string& nameOf(const std::string& input) const { return inputName.empty() ? input : inputName; }

    // Clears what an earlier conversion reported; the progress and the name stay.
    void restart()
    {
        problem.clear();
        skipped = false;
        cancelled = false;
    }
};

// Tells a report's progress how far a conversion is, at most every 100 ms
// (it reads the clock once in 4096 calls), and notes a cancel.
class ProgressTicker {
public:
    explicit ProgressTicker(ConversionReport& report) : report_(report) {}
    // False once the progress answered cancel.
    bool tick(uint64_t done, uint64_t total)
    {
        if (!report_.progress)
            return true;
        if ((++calls_ & 4095) != 0 || std::chrono::steady_clock::now() - last_ < std::chrono::milliseconds(100))
            return !report_.cancelled;
        return update(done, total);
    }
    // Tells it now, whatever the time.
    bool update(uint64_t done, uint64_t total)
    {
        if (!report_.progress || report_.cancelled)
            return !report_.cancelled;
        last_ = std::chrono::steady_clock::now();
        if (!report_.progress->Update(done, total)) {
            report_.cancelled = true;
            report_.problem = "cancelled";
        }
        return !report_.cancelled;
    }

private:
    ConversionReport& report_;
    uint64_t calls_ = 0;
    std::chrono::steady_clock::time_point last_{};
};

} // namespace qalvo
