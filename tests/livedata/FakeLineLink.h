#pragma once
// An adapter link that answers each command from a script: the reply for a
// command line (the headed one while headers are on, when there is one), "OK"
// for an AT command nobody scripted, or silence (an empty reply, as after a
// time-out). It keeps what was sent and each read's time-out.
#include "livedata/AdapterLink.h"

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace qalvo::test {

class FakeLineLink : public AdapterLink {
public:
    void Purge() override { ++purges; }
    void Put_line(const std::string& text) override
    {
        sent.push_back(text);
        pending.clear();
        if (text == "ath1\r" || text == "ATH1\r")
            headers = true;
        if (text == "ATH0\r" || text == "ATD\r")
            headers = false;
        const auto& script = headers && headedReplies.count(text) ? headedReplies : replies;
        auto it = script.find(text);
        if (it != script.end()) {
            pending = it->second;
            if (pending.empty())
                pending.push_back("");
        } else if (text.size() > 2 && (text.compare(0, 2, "AT") == 0 || text.compare(0, 2, "at") == 0)) {
            pending.push_back("OK\r\r>");
        }
    }
    // Each call hands out the next piece of the reply to the last command.
    std::string Get_line(size_t capacity, uint32_t timeoutMs) override
    {
        timeouts.push_back(timeoutMs);
        return next(capacity);
    }
    std::string Read_available(size_t capacity) override { return next(capacity); }

    // The reply to a command (its text as sent, "0100\r"), in the pieces
    // that consecutive reads return.
    void reply(const std::string& command, std::deque<std::string> pieces) { replies[command] = std::move(pieces); }
    void reply(const std::string& command, const std::string& text) { replies[command] = {text}; }
    // The commands sent that are no AT commands.
    std::vector<std::string> requests() const
    {
        std::vector<std::string> out;
        for (const auto& s : sent)
            if (s.compare(0, 2, "AT") != 0 && s.compare(0, 2, "at") != 0)
                out.push_back(s);
        return out;
    }

    std::map<std::string, std::deque<std::string>> replies;
    std::map<std::string, std::deque<std::string>> headedReplies;
    bool headers = false;
    std::deque<std::string> pending;
    std::vector<std::string> sent;
    std::vector<uint32_t> timeouts;
    int purges = 0;

private:
    std::string next(size_t capacity)
    {
        if (pending.empty())
            return std::string();
        std::string part = pending.front().substr(0, capacity);
        pending.pop_front();
        return part;
    }
};

} // namespace qalvo::test
