#include "terminal/ui/WxDialogs.h"

#include <wx/app.h>
#include <wx/choicdlg.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>

namespace qalvo {

namespace {

wxString text8(const std::string& s)
{
    return wxString::From8BitData(s.data(), s.size());
}

std::string bytes8(const wxString& s)
{
    const wxCharBuffer b = s.To8BitData();
    return std::string(b.data(), b.length());
}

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
    wxMessageBox(text8(text), text8(caption), style);
}

bool WxDialogs::Question(const std::string& text, const std::string& caption)
{
    return wxMessageBox(text8(text), text8(caption), wxYES_NO | wxICON_QUESTION) == wxYES;
}

int WxDialogs::ChooseOne(const std::string& text, const std::string& caption, const std::vector<std::string>& choices)
{
    wxArrayString items;
    for (const auto& c : choices)
        items.Add(text8(c));
    return wxGetSingleChoiceIndex(text8(text), text8(caption), items);
}

std::string WxDialogs::ChooseFolder(const std::string& prompt, const std::string& start)
{
    wxDirDialog dlg(nullptr, text8(prompt), text8(start));
    return dlg.ShowModal() == wxID_OK ? bytes8(dlg.GetPath()) : std::string();
}

std::string WxDialogs::ChooseFile(const std::string& prompt, const std::string& start, const std::string& wildcard)
{
    wxFileDialog dlg(nullptr, text8(prompt), text8(start), wxString(), text8(wildcard), wxFD_OPEN);
    return dlg.ShowModal() == wxID_OK ? bytes8(dlg.GetPath()) : std::string();
}

void WxDialogs::RequestExit()
{
    if (wxTheApp)
        wxTheApp->ExitMainLoop();
}

} // namespace qalvo
