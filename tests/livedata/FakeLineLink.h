#pragma once
// A line link that answers each command from a script: the reply for a
// command line, or silence (an empty reply, as after a time-out).
#include "transport/SerialLink.h"

#include <deque>
#include <map>
#include <string>
#include <vector>

namespace qalvo::test {

class FakeLineLink : public SerialLink {
public:
    bool Open_port() override { return true; }
    bool Is_open() const override { return true; }
    int32_t Open_error() const override { return 0; }
    const std::string& Path() const override { return path_; }
    int32_t Purge() override
    {
        ++purges;
        return 0;
    }
    int32_t Put_line(const std::string& text) override
    {
        sent.push_back(text);
        pending.clear();
        auto it = replies.find(text);
        if (it != replies.end()) {
            pending = it->second;
            if (pending.empty())
                pending.push_back("");
        }
        return 0;
    }
    // Each call hands out the next piece of the reply to the last command.
    std::string Get_line(size_t capacity) override
    {
        if (pending.empty())
            return std::string();
        std::string part = pending.front().substr(0, capacity);
        pending.pop_front();
        return part;
    }

    // The reply to a command (its text as sent, "0100\r"), in the pieces
    // that consecutive reads return.
    void reply(const std::string& command, std::deque<std::string> pieces) { replies[command] = std::move(pieces); }
    void reply(const std::string& command, const std::string& text) { replies[command] = {text}; }

    std::map<std::string, std::deque<std::string>> replies;
    std::deque<std::string> pending;
    std::vector<std::string> sent;
    int purges = 0;

private:
    std::string path_ = "fake";
};

} // namespace qalvo::test
