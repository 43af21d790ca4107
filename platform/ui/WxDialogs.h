#pragma once
// The dialog interface with the toolkit's modal dialogs, for every window of
// the wx programs. Install it with setDialogs() once the toolkit is running.
#include "platform/Dialogs.h"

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
    std::string ChooseSaveFile(const std::string& prompt, const std::string& folder, const std::string& name,
                               const std::string& wildcard) override;
    void RequestExit() override;
};

} // namespace qalvo
