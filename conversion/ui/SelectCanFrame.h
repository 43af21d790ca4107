#pragma once
// The CAN message chooser: lists the CAN identifiers of a record file with
// their frame counts and, for the selected ones, the messages the loaded
// databases (or the J1939 table) decode from them. On OK its write-back
// makes one column per chosen identifier. The decisions live in CanFrameChoice.
#include "conversion/CanFrameChoice.h"

#include <cstdint>
#include <vector>

#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/listbox.h>

namespace qalvo {

class SelectCanFrame : public wxDialog {
public:
    enum {
        ID_CAN1_DBC = 0,
        ID_CAN2_DBC = 1,
        ID_CAN3_DBC = 2,
        ID_USE_J1939 = 3,
        ID_IDENTIFIERS = 4,
        ID_MESSAGES = 5,
        ID_OK = 6,
        ID_SELECT_ALL_MESSAGES = 7,
        ID_UNSELECT_ALL_MESSAGES = 8,
        ID_SELECT_ALL_IDS = 9,
        ID_UNSELECT_ALL_IDS = 10,
    };
    static const char* const kTitle;  // "Select Can Messages to Process"

    SelectCanFrame(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
                   long style, const std::vector<uint64_t>& counts, const std::vector<uint64_t>& identifiers,
                   const std::vector<uint8_t>& types);
    ~SelectCanFrame() override;

    // Appends the chosen columns to a conversion's column lists.
    void writeBack(ColumnTable& columns) const;

    // Handlers (public for the tests that drive them).
    void OnSelectCan1Dbc(wxCommandEvent& event);
    void OnSelectCan2Dbc(wxCommandEvent& event);
    void OnSelectCan3Dbc(wxCommandEvent& event);
    void OnUseJ1939(wxCommandEvent& event);
    void OnOk(wxCommandEvent& event);
    void OnIdListSelect(wxCommandEvent& event);
    void OnMessageListSelect(wxCommandEvent& event);
    void OnSelectAllMessages(wxCommandEvent& event);
    void OnUnselectAllMessages(wxCommandEvent& event);
    void OnSelectAllIds(wxCommandEvent& event);
    void OnUnselectAllIds(wxCommandEvent& event);

    wxListBox* IdentifierList() const { return identifierList; }
    wxListBox* MessageList() const { return messageList; }
    wxCheckBox* IgnoreRawCheck() const { return ignoreRawCheck; }
    const CanFrameChoice& Choice() const { return choice; }

private:
    static SeenIdentifiers seenOf(const std::vector<uint64_t>& counts, const std::vector<uint64_t>& identifiers,
                                  const std::vector<uint8_t>& types);
    std::vector<size_t> selectedIds() const;
    void listMessages();
    void takeMessageSelection();
    void resetChoice();
    static void selectAll(wxListBox* list, bool select);

    CanFrameChoice choice;
    wxListBox* identifierList = nullptr;
    wxListBox* messageList = nullptr;
    wxCheckBox* ignoreRawCheck = nullptr;

    wxDECLARE_EVENT_TABLE();
};

} // namespace qalvo
