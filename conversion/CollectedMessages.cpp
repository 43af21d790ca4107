/*
 * Stands in as the installed Dialogs while it lives, keeping message text and passing questions
 * and choices to the previous dialogs only when asked to. The constructor installs it and keeps
 * what it replaced; the destructor puts that back, so nested instances must end in reverse order.
 * DirectMessages undoes this temporarily for a dialog that must reach the user.
 */
#include "conversion/CollectedMessages.h"

namespace qalvo {

CollectedMessages::CollectedMessages(bool askBefore) : before_(setDialogs(this)), askBefore_(askBefore) {}

CollectedMessages::~CollectedMessages()
{
    setDialogs(before_);
}

void CollectedMessages::Message(const std::string& text, const std::string&, DialogIcon)
{
    static const std::string kWarning = "Warning: ";
    // Drops a leading "Warning: " (rfind at 0 tests the start only); caption and icon are not
    // kept.
    const std::string message = text.rfind(kWarning, 0) == 0 ? text.substr(kWarning.size()) : text;
    std::string line = message;
    for (char& c : line)
        if (c == '\n' || c == '\r')
            c = ' ';
    if (!text_.empty()) {
        text_ += "; ";
        lines_ += "\n";
    }
    text_ += line;
    lines_ += message;
}

bool CollectedMessages::Question(const std::string& text, const std::string& caption)
{
    // Without a window to ask, the answer is false, -1 or an empty path, the cancel answers.
    return askBefore_ && before_ && before_->Question(text, caption);
}

int CollectedMessages::ChooseOne(const std::string& text, const std::string& caption,
                                 const std::vector<std::string>& choices)
{
    return askBefore_ && before_ ? before_->ChooseOne(text, caption, choices) : -1;
}

std::string CollectedMessages::ChooseFolder(const std::string& prompt, const std::string& start)
{
    return askBefore_ && before_ ? before_->ChooseFolder(prompt, start) : std::string();
}

std::string CollectedMessages::ChooseFile(const std::string& prompt, const std::string& start,
                                          const std::string& wildcard)
{
    return askBefore_ && before_ ? before_->ChooseFile(prompt, start, wildcard) : std::string();
}

void CollectedMessages::RequestExit()
{
    // Exit requests go on even when questions are not asked.
    if (before_)
        before_->RequestExit();
}

DirectMessages::DirectMessages()
{
    auto* collected = dynamic_cast<CollectedMessages*>(&dialogs());
    // Only a collector that asks has a window to give back; otherwise messages stay collected.
    if (collected && collected->askBefore_ && collected->before_)
        collecting_ = setDialogs(collected->before_);
}

DirectMessages::~DirectMessages()
{
    if (collecting_)
        setDialogs(collecting_);
}

} // namespace qalvo
