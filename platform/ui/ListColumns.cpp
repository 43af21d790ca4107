#include "platform/ui/ListColumns.h"

#include <wx/listctrl.h>

namespace qalvo {

namespace {

// Room for the cell's margins and the column separator.
constexpr int kCellPadding = 16;

int textWidth(wxListCtrl* list, const wxString& text)
{
    return list->GetTextExtent(text).x + kCellPadding;
}

} // namespace

void FitListColumn(wxListCtrl* list, int column, const wxString& text)
{
    const int wanted = textWidth(list, text);
    if (wanted > list->GetColumnWidth(column))
        list->SetColumnWidth(column, wanted);
}

void FitListColumns(wxListCtrl* list)
{
    const int columns = list->GetColumnCount();
    const long rows = list->GetItemCount();
    for (int c = 0; c < columns; ++c) {
        wxListItem header;
        header.SetMask(wxLIST_MASK_TEXT);
        list->GetColumn(c, header);
        int widest = textWidth(list, header.GetText());
        for (long r = 0; r < rows; ++r)
            widest = std::max(widest, textWidth(list, list->GetItemText(r, c)));
        if (widest > list->GetColumnWidth(c))
            list->SetColumnWidth(c, widest);
    }
}

} // namespace qalvo
