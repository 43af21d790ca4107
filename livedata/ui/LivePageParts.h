#pragma once
// What the live window's parts have in common: the pages' report lists, the
// "Log Data..." box of the pages that log, hexadecimal cell texts, the
// process clock, and the flag that holds idle work while a handler talks.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

#include <wx/defs.h>

class wxCheckBox;
class wxDirPickerCtrl;
class wxListCtrl;
class wxSizer;
class wxWindow;

namespace qalvo {

// A report list with horizontal rules on white, its columns as given (and
// at least as wide as their headers).
wxListCtrl* makeLiveList(wxWindow* parent, wxWindowID id, std::initializer_list<std::pair<const char*, int>> columns,
                         long extraStyle = 0);

// "Log data to folder", "Prompt for file name" and the folder picker.
struct LogGroup {
    wxCheckBox* log = nullptr;
    wxCheckBox* prompt = nullptr;
    wxDirPickerCtrl* folder = nullptr;
};
LogGroup addLogGroup(wxWindow* parent, wxSizer* sizer);

// "0x0C" for 12; another pattern for other widths.
std::string hexCell(unsigned value, const char* pattern = "0x%02X");

// Milliseconds of the monotonic clock.
uint64_t steadyMs();

// Idle events wait while a handler talks to the logger (a progress dialog
// lets events through).
class Busy {
public:
    explicit Busy(bool& flag) : flag_(flag), was_(flag) { flag_ = true; }
    ~Busy() { flag_ = was_; }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    bool& flag_;
    bool was_;
};

} // namespace qalvo
