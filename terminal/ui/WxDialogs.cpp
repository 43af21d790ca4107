#include "terminal/ui/WxDialogs.h"
#include "terminal/ui/WxText.h"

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
    default: style |= wxICON_INFORMATION; break;
    }
    wxMessageBox(Text8(text), Text8(caption), style);
}

bool WxDialogs::Question(const std::string& text, const std::string& caption)
{
    return wxMessageBox(Text8(text), Text8(caption), wxYES_NO | wxICON_QUESTION) == wxYES;
}

int WxDialogs::ChooseOne(const std::string& text, const std::string& caption, const std::vector<std::string>& choices)
{
    wxArrayString items;
    for (const auto& c : choices)
        items.Add(Text8(c));
    return wxGetSingleChoiceIndex(Text8(text), Text8(caption), items);
}

std::string WxDialogs::ChooseFolder(const std::string& prompt, const std::string& start)
{
    wxDirDialog dlg(nullptr, Text8(prompt), Text8(start));
    return dlg.ShowModal() == wxID_OK ? Bytes8(dlg.GetPath()) : std::string();
}

std::string WxDialogs::ChooseFile(const std::string& prompt, const std::string& start, const std::string& wildcard)
{
    wxFileDialog dlg(nullptr, Text8(prompt), Text8(start), wxString(), Text8(wildcard), wxFD_OPEN);
    return dlg.ShowModal() == wxID_OK ? Bytes8(dlg.GetPath()) : std::string();
}

void WxDialogs::RequestExit()
{
    if (wxTheApp)
        wxTheApp->ExitMainLoop();
}

} // namespace qalvo
