#pragma once
// The text dialogue with the logger's ELM-style adapter as the live scan tool
// uses it: command lines out, replies up to the prompt in. Each blocking read
// names its own time-out, as adapters take longer for some answers than for
// others; the poller reads what has arrived without ever waiting.
#include <cstddef>
#include <cstdint>
#include <string>

namespace qalvo {

class IO_Module;

class AdapterLink {
public:
    virtual ~AdapterLink() = default;

    // Drops whatever waits unread in either direction.
    virtual void Purge() = 0;
    virtual void Put_line(const std::string& text) = 0;
    // A reply up to and including the prompt '>'; silence longer than
    // `timeoutMs` ends it with what arrived. At most `capacity` bytes.
    virtual std::string Get_line(size_t capacity, uint32_t timeoutMs) = 0;
    // The text that has arrived, at most `capacity` bytes, without waiting.
    virtual std::string Read_available(size_t capacity) = 0;
    // The port hung up or failed: the logger was unplugged.
    virtual bool Lost() const { return false; }
};

// The adapter behind the main program's connection to the logger.
class IoModuleAdapterLink : public AdapterLink {
public:
    explicit IoModuleAdapterLink(IO_Module& io) : io_(io) {}

    void Purge() override;
    void Put_line(const std::string& text) override;
    std::string Get_line(size_t capacity, uint32_t timeoutMs) override;
    std::string Read_available(size_t capacity) override;
    bool Lost() const override;

private:
    IO_Module& io_;
};

} // namespace qalvo
