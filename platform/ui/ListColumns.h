#pragma once
// Column widths of report lists that follow their contents, so that no text
// is cut whatever font the toolkit uses.
#include <wx/string.h>

class wxListCtrl;

namespace qalvo {

// Widens every column to its header and its widest cell, and the last one
// to the list's width; never narrows one.
void FitListColumns(wxListCtrl* list);
// Widens the last column to what the others leave of the list's width.
void StretchLastColumn(wxListCtrl* list);
// Widens one column to its header and its widest cell.
void FitListColumn(wxListCtrl* list, int column);
// Widens one column when `text` does not fit in it.
void FitListColumn(wxListCtrl* list, int column, const wxString& text);

} // namespace qalvo
