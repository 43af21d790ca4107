/*
 * Builds two modal set-up dialogs, each a two-column grid of labels and fields: one for a serial
 * port's name and line settings, one for a terminal's emulation and receive line end. The fields
 * are filled from the object's current values through the *ToStr helpers, and runDialog lays the
 * grid out and runs the dialog. The chosen strings are parsed back into the object with the StrTo*
 * helpers only when the user presses OK, so Cancel leaves the object as it was.
 */
#include "terminal/ui/SetupDialogs.h"
#include "platform/ui/ViewText.h"

#include "terminal/ComPort.h"
#include "terminal/ComTerminal.h"

#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

namespace qalvo {

namespace {

// Turns byte strings into the wx list that choice and combo controls take.
wxArrayString items(const std::vector<std::string>& v)
{
    wxArrayString a;
    for (const auto& s : v)
        a.Add(fromBytes(s));
    return a;
}


// Adds a label and a choice to the grid. If `current` is not among `v`, SetStringSelection matches
// nothing and the choice starts with no item selected.
wxChoice* addChoice(wxWindow* parent, wxFlexGridSizer* grid, const char* label, const std::vector<std::string>& v,
                    const std::string& current)
{
    grid->Add(new wxStaticText(parent, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL);
    auto* c = new wxChoice(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, items(v));
    c->SetStringSelection(fromBytes(current));
    grid->Add(c, 1, wxEXPAND);
    return c;
}

// Lays the dialog out around `grid` with OK and Cancel; true for OK.
bool runDialog(wxDialog& dlg, wxSizer* grid)
{
    // The grid goes inside a vertical sizer with the button row below it, and SetSizerAndFit sizes
    // the dialog to fit both.
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(grid, 1, wxEXPAND | wxALL, 10);
    top->Add(dlg.CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 5);
    dlg.SetSizerAndFit(top);
    return dlg.ShowModal() == wxID_OK;
}

} // namespace

bool ShowPortSetup(wxWindow* parent, ComPort& port, const std::vector<std::string>& ports)
{
    wxDialog dlg(parent, wxID_ANY, "Port Setup");
    // Two columns with 5-pixel gaps: labels on the left, and a right column that grows with the
    // dialog.
    auto* grid = new wxFlexGridSizer(2, 5, 5);
    grid->AddGrowableCol(1);
    grid->Add(new wxStaticText(&dlg, wxID_ANY, "Port"), 0, wxALIGN_CENTER_VERTICAL);
    // The port and the baud rate use combo boxes rather than choices, so a value missing from the
    // list can still be typed.
    auto* name = new wxComboBox(&dlg, wxID_ANY, fromBytes(port.Port),
                                wxDefaultPosition, wxDefaultSize, items(ports));
    grid->Add(name, 1, wxEXPAND);
    auto* baud = new wxComboBox(&dlg, wxID_ANY, BaudRateToStr(port.Settings.BaudRate), wxDefaultPosition,
                                wxDefaultSize, items(BaudRateChoices()));
    grid->Add(new wxStaticText(&dlg, wxID_ANY, "Baud rate"), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(baud, 1, wxEXPAND);
    wxChoice* data = addChoice(&dlg, grid, "Data bits", DataBitsChoices(), DataBitsToStr(port.Settings.DataBits));
    wxChoice* stop = addChoice(&dlg, grid, "Stop bits", StopBitsChoices(), StopBitsToStr(port.Settings.StopBits));
    wxChoice* parity = addChoice(&dlg, grid, "Parity", ParityChoices(), ParityToStr(port.Settings.Parity));
    wxChoice* flow = addChoice(&dlg, grid, "Flow control", FlowControlChoices(), FlowControlToStr(port.Settings.FlowControl));
    if (!runDialog(dlg, grid))
        return false;
    const std::string newName = toBytes(name->GetValue());
    // A typed name that IsPortName rejects leaves port.Port unchanged, while the line settings
    // below are still applied.
    if (IsPortName(newName))
        port.Port = newName;
    StrToBaudRate(toBytes(baud->GetValue()), port.Settings.BaudRate);
    StrToDataBits(toBytes(data->GetStringSelection()), port.Settings.DataBits);
    StrToStopBits(toBytes(stop->GetStringSelection()), port.Settings.StopBits);
    StrToParity(toBytes(parity->GetStringSelection()), port.Settings.Parity);
    StrToFlowControl(toBytes(flow->GetStringSelection()), port.Settings.FlowControl);
    return true;
}

bool ShowTerminalSetup(wxWindow* parent, ComTerminal& terminal)
{
    wxDialog dlg(parent, wxID_ANY, "Terminal Setup");
    auto* grid = new wxFlexGridSizer(2, 5, 5);
    // The list order matters: index 1 is VT100, and any other selection, including none (-1), is
    // read back as None.
    wxChoice* emulation = addChoice(&dlg, grid, "Emulation", {"None", "VT100"},
                                    terminal.Emulation == TerminalEmulation::VT100 ? "VT100" : "None");
    wxChoice* lineEnd = addChoice(&dlg, grid, "Receive line end", LineEndChoices(), LineEndToStr(terminal.ReceiveLineEnd));
    // Gives the control a name that code can look it up by.
    lineEnd->SetName("ReceiveLineEnd");
    if (!runDialog(dlg, grid))
        return false;
    terminal.Emulation = emulation->GetSelection() == 1 ? TerminalEmulation::VT100 : TerminalEmulation::None;
    StrToLineEnd(toBytes(lineEnd->GetStringSelection()), terminal.ReceiveLineEnd);
    return true;
}

} // namespace qalvo
