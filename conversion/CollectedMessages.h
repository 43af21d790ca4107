#pragma once
// Keeps what the converters and loaders would show in message boxes while one
// file runs, so that the run tells about each file once, naming it. Questions
// and choices go on to the dialogs installed before, or, in a run without a
// window, take their cancel answer.
#include "platform/Dialogs.h"

#include <string>

namespace qalvo {

class CollectedMessages : public Dialogs {
public:
    // Installed while it lives.
    explicit CollectedMessages(bool askBefore);
    ~CollectedMessages() override;
    CollectedMessages(const CollectedMessages&) = delete;
    CollectedMessages& operator=(const CollectedMessages&) = delete;

    void Message(const std::string& text, const std::string& caption, DialogIcon icon) override;
    bool Question(const std::string& text, const std::string& caption) override;
    int ChooseOne(const std::string& text, const std::string& caption,
                  const std::vector<std::string>& choices) override;
    std::string ChooseFolder(const std::string& prompt, const std::string& start) override;
    std::string ChooseFile(const std::string& prompt, const std::string& start,
                           const std::string& wildcard) override;
    void RequestExit() override;

    // The messages shown so far, each on one line, joined by "; ", without
    // a "Warning: " of their own in front (whoever tells them says it once).
    const std::string& text() const { return text_; }
    // The same with their line breaks, one message after the other.
    const std::string& lines() const { return lines_; }

private:
    friend class DirectMessages;
    Dialogs* before_;
    bool askBefore_;
    std::string text_;
    std::string lines_;
};

// While it lives, messages reach the user at once again: for a dialog that
// talks to the user itself (the CAN message chooser, a database file
// choice) in the middle of a run that collects what the converters say.
class DirectMessages {
public:
    DirectMessages();
    ~DirectMessages();
    DirectMessages(const DirectMessages&) = delete;
    DirectMessages& operator=(const DirectMessages&) = delete;

private:
    Dialogs* collecting_ = nullptr;
};

} // namespace qalvo
