#pragma once
// The registry the windows reach through obdData, and synthetic events.
// Included once per test program: it defines the application's image globals.
#include "platform/ui/ViewText.h"
#include "setup/ui/AddReadoutFrame.h"
#include "setup/ui/DeviceSetupFrame.h"
#include "tests/gui/GuiHarness.h"
#include "tests/setup/SetupFixture.h"

#include <wx/bitmap.h>
#include <wx/frame.h>
#include <wx/icon.h>

// The application's images; a test program has none.
namespace qalvo {
wxIcon* normalIcon = nullptr;
wxBitmap* logoBitmap = nullptr;
} // namespace qalvo

namespace qalvo::test {

class SetupWindowFixture : public SetupFixture {
protected:
    SetupWindowFixture() { obdData = &obd; }
    ~SetupWindowFixture() override
    {
        if (openAddReadoutFrame)
            openAddReadoutFrame->Destroy();
        if (openDeviceSetupFrame)
            openDeviceSetupFrame->Destroy();
        PumpEvents();
        EXPECT_EQ(openAddReadoutFrame, nullptr);
        EXPECT_EQ(openDeviceSetupFrame, nullptr);
        obdData = nullptr;
    }

    static void click(wxWindow* frame, int id)
    {
        wxCommandEvent e(wxEVT_BUTTON, id);
        e.SetEventObject(frame);
        frame->GetEventHandler()->ProcessEvent(e);
    }
    // A choice in a combo box, with the event the user's choice sends.
    static void choose(wxComboBox* combo, int selection)
    {
        combo->SetSelection(selection);
        wxCommandEvent e(wxEVT_COMBOBOX, combo->GetId());
        e.SetEventObject(combo);
        e.SetInt(selection);
        combo->GetEventHandler()->ProcessEvent(e);
    }
    // Selects one row of a list (-1: none) and sends the list's selection event.
    static void select(wxListCtrl* list, long row)
    {
        for (long i = 0; i < list->GetItemCount(); ++i)
            list->SetItemState(i, i == row ? wxLIST_STATE_SELECTED : 0, wxLIST_STATE_SELECTED);
        wxListEvent e(row >= 0 ? wxEVT_LIST_ITEM_SELECTED : wxEVT_LIST_ITEM_DESELECTED, list->GetId());
        e.SetEventObject(list);
        list->GetEventHandler()->ProcessEvent(e);
    }
    static std::vector<std::string> column(wxListCtrl* list, int col = 0)
    {
        std::vector<std::string> out;
        for (long i = 0; i < list->GetItemCount(); ++i)
            out.push_back(toBytes(list->GetItemText(i, col)));
        return out;
    }
};

} // namespace qalvo::test
