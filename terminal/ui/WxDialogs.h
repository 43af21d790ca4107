/*
 * Declares WxDialogs, the Dialogs implementation behind the terminal's message, question,
 * single-choice, folder and file boxes and its exit request, all of them shown with wx's modal
 * boxes.
 */
#pragma once
// The dialog interface over wx's modal boxes, for the terminal's windows.
#include "platform/Dialogs.h"

class wxWindow;

namespace qalvo {

class WxDialogs : public Dialogs {
public:
    void Message(const std::string& text, const std::string& caption, DialogIcon icon) override;
    bool Question(const std::string& text, const std::string& caption) override;
    int ChooseOne(const std::string& text, const std::string& caption,
                  const std::vector<std::string>& choices) override;
    std::string ChooseFolder(const std::string& prompt, const std::string& start) override;
    std::string ChooseFile(const std::string& prompt, const std::string& start,
                           const std::string& wildcard) override;
    void RequestExit() override;
};

} // namespace qalvo
