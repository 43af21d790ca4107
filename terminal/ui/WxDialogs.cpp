/*
 * Implements the Dialogs interface with wx's standard modal boxes. Each byte string is converted
 * to wx text on the way in, and a chosen path is converted back to bytes on the way out.
 */
#include "terminal/ui/WxDialogs.h"
#include "parameters/ui/ViewText.h"

#include <wx/app.h>
#include <wx/choicdlg.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>

namespace qalvo {

namespace {



} // namespace

void WxDialogs::Message(const std::string& text, const std::string& caption, DialogIcon icon)
{
    long style = wxOK;
    switch (icon) {
    case DialogIcon::Error: style |= wxICON_ERROR; break;
    case DialogIcon::Warning: style |= wxICON_WARNING; break;
    case DialogIcon::Question: style |= wxICON_QUESTION; break;
    // Any other icon value shows the information icon.
    default: style |= wxICON_INFORMATION; break;
    }
    wxMessageBox(fromBytes(text), fromBytes(caption), style);
}

bool WxDialogs::Question(const std::string& text, const std::string& caption)
{
    return wxMessageBox(fromBytes(text), fromBytes(caption), wxYES_NO | wxICON_QUESTION) == wxYES;
}

int WxDialogs::ChooseOne(const std::string& text, const std::string& caption, const std::vector<std::string>& choices)
{
    wxArrayString items;
    for (const auto& c : choices)
        items.Add(fromBytes(c));
    // wxGetSingleChoiceIndex returns -1 when the user cancels.
    return wxGetSingleChoiceIndex(fromBytes(text), fromBytes(caption), items);
}

std::string WxDialogs::ChooseFolder(const std::string& prompt, const std::string& start)
{
    wxDirDialog dlg(nullptr, fromBytes(prompt), fromBytes(start));
    // Cancelling gives an empty string, the same result ChooseFile gives.
    return dlg.ShowModal() == wxID_OK ? toBytes(dlg.GetPath()) : std::string();
}

std::string WxDialogs::ChooseFile(const std::string& prompt, const std::string& start, const std::string& wildcard)
{
    wxFileDialog dlg(nullptr, fromBytes(prompt), fromBytes(start), wxString(), fromBytes(wildcard), wxFD_OPEN);
    return dlg.ShowModal() == wxID_OK ? toBytes(dlg.GetPath()) : std::string();
}

void WxDialogs::RequestExit()
{
    // Before the app object exists, or after it is gone, the call does nothing.
    if (wxTheApp)
        wxTheApp->ExitMainLoop();
}

} // namespace qalvo
