/*
 * Shows the program's dialogs through the toolkit and keeps a stack of open dialogs, so that
 * CloseAll can end them from the innermost outward. Enter pushes a dialog and Exit pops it; once
 * closing_ is set, new dialogs are refused with wxID_CANCEL, and each pop ends the next modal
 * dialog still open. Texts go through fromBytes, paths through the file-name conversion.
 */
#include "platform/ui/WxDialogs.h"

#include "platform/ui/ViewText.h"

#include <wx/app.h>
#include <wx/choicdlg.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/generic/msgdlgg.h>

namespace qalvo {

namespace {

// Paths come from the file system: keep them in the file-name encoding.
std::string pathFromWx(const wxString& path)
{
    const wxCharBuffer bytes = path.fn_str();
    // When the conversion gives no buffer, an empty string is returned.
    return bytes.data() ? std::string(bytes.data()) : std::string();
}

wxString pathToWx(const std::string& path)
{
    return wxString(path.c_str(), *wxConvFileName);
}

long iconStyle(DialogIcon icon)
{
    switch (icon) {
    case DialogIcon::Error: return wxICON_ERROR;
    case DialogIcon::Warning: return wxICON_WARNING;
    case DialogIcon::Question: return wxICON_QUESTION;
    case DialogIcon::Information: break;
    }
    return wxICON_INFORMATION;
}
} // namespace

WxDialogs::WxDialogs()
{
    Register();
}

WxDialogs::~WxDialogs()
{
    Unregister();
}

int WxDialogs::Enter(wxDialog* dialog)
{
    if (closing_)
        return wxID_CANCEL;
    // open_ stays in opening order with the innermost last; Exit and endInnermost rely on that.
    open_.push_back(dialog);
    return wxID_NONE;
}

void WxDialogs::Exit(wxDialog* dialog)
{
    // Some dialogs pass here twice (a native one and its base): each pass
    // took its own place.
    if (open_.empty() || open_.back() != dialog)
        return;
    open_.pop_back();
    // Closing reached a dialog inside another one: the outer one goes next,
    // now that its own loop runs again.
    if (closing_)
        endInnermost();
}

void WxDialogs::endInnermost()
{
    // Searching from the back ends the innermost dialog still in a modal loop; only one is ended
    // per call, since an outer one cannot return before the inner one has.
    for (auto it = open_.rbegin(); it != open_.rend(); ++it)
        if ((*it)->IsModal()) {
            (*it)->EndModal(wxID_CANCEL);
            return;
        }
}

int WxDialogs::showModal(wxDialog& dialog)
{
    if (closing_)
        return wxID_CANCEL;
    const int answer = dialog.ShowModal();
    // A dialog ended while closing reports Cancel whatever id it ended with, so callers take it as
    // backed out.
    return closing_ ? wxID_CANCEL : answer;
}

void WxDialogs::CloseAll()
{
    closing_ = true;
    endInnermost();
}

void WxDialogs::Message(const std::string& text, const std::string& caption, DialogIcon icon)
{
    wxGenericMessageDialog dialog(nullptr, fromBytes(text), fromBytes(caption), wxOK | iconStyle(icon));
    showModal(dialog);
}

bool WxDialogs::Question(const std::string& text, const std::string& caption)
{
    wxGenericMessageDialog dialog(nullptr, fromBytes(text), fromBytes(caption), wxYES_NO | wxICON_QUESTION);
    // Without a Cancel button the toolkit takes Escape and the window's
    // close for its affirmative answer: a person backing out must get No.
    dialog.SetEscapeId(wxID_NO);
    return showModal(dialog) == wxID_YES;
}

int WxDialogs::ChooseOne(const std::string& text, const std::string& caption,
                         const std::vector<std::string>& choices)
{
    wxArrayString items;
    for (const auto& c : choices)
        items.Add(fromBytes(c));
    wxSingleChoiceDialog dialog(nullptr, fromBytes(text), fromBytes(caption), items);
    dialog.SetSize(200, 150);
    dialog.Centre();
    if (showModal(dialog) != wxID_OK)
        return -1;
    // The selection indexes `choices`, as the items were added in the same order; Cancel gives -1.
    return dialog.GetSelection();
}

std::string WxDialogs::ChooseFolder(const std::string& prompt, const std::string& start)
{
    wxDirDialog dialog(nullptr, fromBytes(prompt), pathToWx(start));
    if (showModal(dialog) != wxID_OK)
        return {};
    return pathFromWx(dialog.GetPath());
}

std::string WxDialogs::ChooseFile(const std::string& prompt, const std::string& start,
                                  const std::string& wildcard)
{
    // An empty wildcard falls back to the toolkit's default pattern; the open dialog accepts only
    // a file that exists.
    wxFileDialog dialog(nullptr, fromBytes(prompt), pathToWx(start), wxEmptyString,
                        wildcard.empty() ? wxString(wxFileSelectorDefaultWildcardStr) : fromBytes(wildcard),
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    if (showModal(dialog) != wxID_OK)
        return {};
    return pathFromWx(dialog.GetPath());
}

std::string WxDialogs::ChooseSaveFile(const std::string& prompt, const std::string& folder,
                                      const std::string& name, const std::string& wildcard)
{
    // The save dialog asks before an existing file is overwritten; Cancel gives an empty path.
    wxFileDialog dialog(nullptr, fromBytes(prompt), pathToWx(folder), fromBytes(name),
                        wildcard.empty() ? wxString(wxFileSelectorDefaultWildcardStr) : fromBytes(wildcard),
                        wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (showModal(dialog) != wxID_OK)
        return {};
    return pathFromWx(dialog.GetPath());
}

void WxDialogs::RequestExit()
{
    // Without an application object there is no main loop to end, so the request is dropped.
    if (wxTheApp)
        wxTheApp->ExitMainLoop();
}

} // namespace qalvo
