// The main window's text areas: the typing area's keys and paste, the
// pop-up menus, find and "To Hex".
#include "terminal/ui/MainForm.h"

#include "platform/ui/ViewText.h"
#include "terminal/TextFind.h"
#include "terminal/ui/HexViewForm.h"
#include "terminal/ui/TerminalView.h"

#include <wx/clipbrd.h>
#include <wx/menu.h>
#include <wx/textctrl.h>

namespace qalvo {

namespace {

// The typing area's editing keys: they edit (or undo, cut, copy, paste,
// select all) and type nothing.
bool isEditingKey(const wxKeyEvent& event)
{
    const int key = event.GetKeyCode();
    if (key == WXK_DELETE)
        return true;
    // Alt+Backspace counts as an editing key; UserInputEditKeyPress turns it into an undo.
    if (event.AltDown() && key == WXK_BACK)
        return true;
    // Ctrl with AltGr types characters on some layouts.
    if (!event.ControlDown() || event.AltDown())
        return false;
    // Folds the forms Ctrl+letter can arrive in into one capital letter. For example, Ctrl+C
    // arriving as code 3 gives 'A' + 2 = 'C', and arriving as 'c' (99) gives 99 - 32 = 67, which
    // is also 'C'.
    const int letter = key >= 1 && key <= 26 ? 'A' + key - 1 : (key >= 'a' && key <= 'z' ? key - 32 : key);
    return letter == 'A' || letter == 'C' || letter == 'V' || letter == 'X';
}

} // namespace

void TMainForm::UserInputEditKeyPress(wxKeyEvent& event)
{
    // Editing keys never reach the session. Alt+Backspace undoes here, and every other editing key
    // is left to the control.
    if (isEditingKey(event)) {
        if (event.AltDown() && event.GetKeyCode() == WXK_BACK && UserInputEdit->CanUndo())
            UserInputEdit->Undo();
        else
            event.Skip();
        return;
    }
    // Arrows and function keys give no bytes, so nothing is sent for them.
    const std::string typed = TypedBytes(event);
    if (!typed.empty()) {
        bool newLine = false;
        // If the session throws, guarded shows the message and newLine stays false, so no line
        // break is added.
        guarded([&] { newLine = Session.UserInputEditKeyPress(typed); });
        if (newLine)
            UserInputEdit->AppendText("\n");
    }
    // The typed character always stays visible.
    event.Skip();
}

void TMainForm::FormKeyDown(wxKeyEvent& event)
{
    // F3 repeats the last search. FindAgain keeps the clicked memo as the target instead of
    // popupMemo_, and a failing repeat shows no message.
    if (event.GetKeyCode() == WXK_F3 && ActiveMemo) {
        FindAgain = true;
        try {
            FindDialog1Find();
        } catch (const std::exception&) {
        }
        return;
    }
    if (event.GetKeyCode() == 'F' && event.ControlDown()) {
        Find1Execute();
        return;
    }
    event.Skip();
}

void TMainForm::MemoFocus(wxFocusEvent& event)
{
    // Menu commands, find and To Hex all act on ActiveControl; the dynamic_cast makes it null for
    // a source that is not a text control.
    ActiveControl = dynamic_cast<wxTextCtrl*>(event.GetEventObject());
    event.Skip();
}

void TMainForm::MemoClick(wxMouseEvent& event)
{
    ActiveMemo = dynamic_cast<wxTextCtrl*>(event.GetEventObject());
    event.Skip();
}

void TMainForm::MemoContextMenu(wxContextMenuEvent& event)
{
    auto* memo = dynamic_cast<wxTextCtrl*>(event.GetEventObject());
    if (!memo)
        return;
    ActiveControl = memo;
    wxMenu menu;
    // The raw-data page gets only copy, select all and To Hex, and it does not become popupMemo_.
    if (memo == RawDataEdit) {
        menu.Append(wxID_COPY, "&Copy\tCtrl+C");
        menu.AppendSeparator();
        menu.Append(wxID_SELECTALL, "Select &All");
        menu.AppendSeparator();
        menu.Append(kToHexMenuId, "To Hex");
    } else {
        // Remembered as the memo that a fresh search, as opposed to an F3 repeat, starts from.
        popupMemo_ = memo;
        menu.Append(wxID_UNDO, "&Undo\tAlt+Back");
        menu.AppendSeparator();
        menu.Append(wxID_CUT, "Cu&t\tCtrl+X");
        menu.Append(wxID_COPY, "&Copy\tCtrl+C");
        menu.Append(wxID_PASTE, "&Paste\tCtrl+V");
        menu.AppendSeparator();
        menu.Append(wxID_SELECTALL, "Select &All");
        menu.AppendSeparator();
        menu.Append(kFindMenuId, "Find\tCtrl+F");
        menu.AppendSeparator();
        menu.Append(kToHexMenuId, "To Hex");
    }
    // PopupMenu shows the menu and returns once it closes.
    PopupMenu(&menu);
}

void TMainForm::MemoMenu(wxCommandEvent& event)
{
    // ActiveControl was set by MemoContextMenu just before the menu opened.
    wxTextCtrl* memo = ActiveControl;
    if (!memo)
        return;
    switch (event.GetId()) {
    case wxID_COPY: memo->Copy(); break;
    case wxID_CUT: memo->Cut(); break;
    case wxID_UNDO: memo->Undo(); break;
    case wxID_SELECTALL: memo->SelectAll(); break;
    // Pasting through EditPaste1Execute means a paste into the typing area also reaches the
    // session.
    case wxID_PASTE: ActiveMemo = memo; EditPaste1Execute(); break;
    case kFindMenuId: Find1Execute(); break;
    case kToHexMenuId: ToHexExecute(); break;
    default: break;
    }
}

void TMainForm::EditPaste1Execute()
{
    // Without a target memo, or if the clipboard cannot be opened, nothing happens.
    if (!ActiveMemo || !wxTheClipboard->Open())
        return;
    std::string text;
    bool has = false;
    // Only text counts; any other clipboard content leaves `has` false and ends the paste.
    if (wxTheClipboard->IsSupported(wxDF_TEXT)) {
        wxTextDataObject data;
        if (wxTheClipboard->GetData(data)) {
            text = toBytes(data.GetText());
            has = true;
        }
    }
    wxTheClipboard->Close();
    if (!has)
        return;
    if (ActiveMemo->IsEditable())
        ActiveMemo->WriteText(fromBytes(text));
    // The typing area also hands the bytes to the session, together with whether the area is
    // enabled.
    if (ActiveMemo == UserInputEdit)
        guarded([&] { Session.PasteIntoUserInput(text, UserInputEdit->IsEnabled()); });
}

void TMainForm::UserInputPaste(wxClipboardTextEvent&)
{
    // The paste is done here so that it is sent exactly once.
    ActiveMemo = UserInputEdit;
    EditPaste1Execute();
}

void TMainForm::Find1Execute()
{
    // The dialog is made once and reused. FindDialogClose destroys it and clears the pointer, so
    // the next call makes a new one.
    if (!findDialog1_)
        findDialog1_ = new wxFindReplaceDialog(this, &findData_, "Find", wxFR_NOUPDOWN | wxFR_NOWHOLEWORD);
    findDialog1_->Show();
}

void TMainForm::FindDialogEvent(wxFindDialogEvent& event)
{
    // The string and flags are kept in findData_, so a later F3 searches for them again.
    findData_.SetFindString(event.GetFindString());
    findData_.SetFlags(event.GetFlags());
    FindDialog1Find();
}

void TMainForm::FindDialogClose(wxFindDialogEvent&)
{
    if (findDialog1_) {
        findDialog1_->Destroy();
        findDialog1_ = nullptr;
    }
}

void TMainForm::FindDialog1Find()
{
    if (FindAgain)
        FindAgain = false;
    else
        ActiveMemo = popupMemo_;
    wxTextCtrl* active = ActiveControl;
    // The search runs only in one of the three text areas, and only when that area has the focus.
    if (active != RawDataEdit && active != UserInputEdit && active != CapturedDataEdit)
        return;
    ActiveMemo = active;
    long from = 0, to = 0;
    // FindText gets the selection's start and its length; a selection from 4 to 9 gives 4 and 5.
    ActiveMemo->GetSelection(&from, &to);
    // In characters, as the text control counts its positions.
    const std::wstring what = findData_.GetFindString().ToStdWstring();
    const long at = FindText(ActiveMemo->GetValue().ToStdWstring(), what,
                             (findData_.GetFlags() & wxFR_MATCHCASE) != 0, from, to - from);
    // When nothing matches, the focus and the selection stay as they were.
    if (at < 0)
        return;
    ActiveMemo->SetFocus();
    // Selects the match by its length in characters: "abc" found at 12 selects 12 to 15.
    ActiveMemo->SetSelection(at, at + static_cast<long>(what.size()));
}

void TMainForm::ToHexExecute()
{
    wxTextCtrl* active = ActiveControl;
    if (active != RawDataEdit && active != UserInputEdit && active != CapturedDataEdit)
        return;
    long from = 0, to = 0;
    active->GetSelection(&from, &to);
    // To Hex needs a non-empty selection in one of the three text areas.
    if (to <= from)
        return;
    // The session's Rx turns the selected bytes into hex lines, and HexViewForm shows them.
    HexViewForm->ShowLines(Session.Rx.ToHexLines(toBytes(active->GetStringSelection())));
}

} // namespace qalvo
