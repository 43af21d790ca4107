/*
 * Widens list columns to measured text; each function only ever grows a width, so calling them
 * again after rows are added never shrinks a column.
 */
#include "platform/ui/ListColumns.h"

#include <wx/listctrl.h>

namespace qalvo {

namespace {

// Room for the cell's margins and the column separator.
constexpr int kCellPadding = 16;

int textWidth(wxListCtrl* list, const wxString& text)
{
    // The text's pixel width in the list's font plus a fixed padding.
    return list->GetTextExtent(text).x + kCellPadding;
}

} // namespace

void FitListColumn(wxListCtrl* list, int column, const wxString& text)
{
    const int wanted = textWidth(list, text);
    if (wanted > list->GetColumnWidth(column))
        list->SetColumnWidth(column, wanted);
}

void FitListColumn(wxListCtrl* list, int column)
{
    wxListItem header;
    header.SetMask(wxLIST_MASK_TEXT);
    list->GetColumn(column, header);
    int widest = textWidth(list, header.GetText());
    for (long r = 0, rows = list->GetItemCount(); r < rows; ++r)
        widest = std::max(widest, textWidth(list, list->GetItemText(r, column)));
    if (widest > list->GetColumnWidth(column))
        list->SetColumnWidth(column, widest);
}

void FitListColumns(wxListCtrl* list)
{
    for (int c = 0, columns = list->GetColumnCount(); c < columns; ++c)
        FitListColumn(list, c);
    StretchLastColumn(list);
}

void StretchLastColumn(wxListCtrl* list)
{
    const int columns = list->GetColumnCount();
    if (columns == 0)
        return;
    int others = 0;
    for (int c = 0; c + 1 < columns; ++c)
        others += list->GetColumnWidth(c);
    // Example: a client width of 400 and other columns of 250 leave 150; a last column of 100
    // becomes 150, one of 200 stays.
    const int room = list->GetClientSize().x - others;
    if (room > list->GetColumnWidth(columns - 1))
        list->SetColumnWidth(columns - 1, room);
}

} // namespace qalvo
