#pragma once
// A Dialogs fake for tests: records every message and question and answers
// from queues the test fills. Installed for its lifetime.
#include "platform/Dialogs.h"

#include <deque>
#include <string>
#include <vector>

namespace qalvo::test {

struct DialogRecord {
    std::string kind;  // "message", "question", "choose", "folder", "file", "save", "exit"
    std::string text;
    std::string caption;  // for "save": the proposed file name
};

class RecordingDialogs : public Dialogs {
public:
    RecordingDialogs() { previous_ = setDialogs(this); }
    ~RecordingDialogs() override { setDialogs(previous_); }

    void Message(const std::string& text, const std::string& caption, DialogIcon) override
    {
        records.push_back({"message", text, caption});
    }
    bool Question(const std::string& text, const std::string& caption) override
    {
        records.push_back({"question", text, caption});
        return pop(answers, false);
    }
    int ChooseOne(const std::string& text, const std::string& caption,
                  const std::vector<std::string>& choices) override
    {
        records.push_back({"choose", text, caption});
        lastChoices = choices;
        return pop(choices_, -1);
    }
    std::string ChooseFolder(const std::string& prompt, const std::string&) override
    {
        records.push_back({"folder", prompt, ""});
        return pop(paths, std::string());
    }
    std::string ChooseFile(const std::string& prompt, const std::string&, const std::string&) override
    {
        records.push_back({"file", prompt, ""});
        return pop(paths, std::string());
    }
    std::string ChooseSaveFile(const std::string& prompt, const std::string&, const std::string& name,
                               const std::string&) override
    {
        records.push_back({"save", prompt, name});
        return pop(paths, std::string());
    }
    void RequestExit() override { records.push_back({"exit", "", ""}); }

    // The texts of the messages shown so far.
    std::vector<std::string> messages() const
    {
        std::vector<std::string> out;
        for (const auto& r : records)
            if (r.kind == "message")
                out.push_back(r.text);
        return out;
    }
    size_t count(const std::string& kind) const
    {
        size_t n = 0;
        for (const auto& r : records)
            n += r.kind == kind;
        return n;
    }

    std::vector<DialogRecord> records;
    std::deque<bool> answers;       // for Question
    std::deque<int> choices_;       // for ChooseOne
    std::deque<std::string> paths;  // for ChooseFolder and ChooseFile
    std::vector<std::string> lastChoices;

private:
    template <class T, class Q>
    static T pop(Q& q, T fallback)
    {
        if (q.empty())
            return fallback;
        T v = q.front();
        q.pop_front();
        return v;
    }
    Dialogs* previous_ = nullptr;
};

} // namespace qalvo::test
