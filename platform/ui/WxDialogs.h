#pragma once
// The dialog interface with the toolkit's modal dialogs, for every window of
// the wx programs. Install it with setDialogs() once the toolkit is running.
// Every dialog runs in the toolkit's own modal loop (the message boxes
// too), so that an ending program can close whatever is open.
#include "platform/Dialogs.h"

#include <vector>

#include <wx/modalhook.h>

class wxDialog;

namespace qalvo {

// It follows every modal dialog of the program, its own and the toolkit's
// (a picker's Browse dialog), so that closing reaches whichever is open.
class WxDialogs : public Dialogs, private wxModalDialogHook {
public:
    WxDialogs();
    ~WxDialogs() override;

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

    // The program is ending: every dialog shown now is cancelled, and none
    // is shown from then on.
    void CloseAll();

private:
    int showModal(wxDialog& dialog);
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog* dialog) override;
    // Ends the innermost dialog while it runs its own loop.
    void endInnermost();

    std::vector<wxDialog*> open_;  // the modal dialogs shown now, innermost last
    bool closing_ = false;
};

} // namespace qalvo
