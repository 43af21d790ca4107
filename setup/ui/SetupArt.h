#pragma once
// The program's logo and window icon. The application makes them at
// start-up and frees them at its end; windows show them when they are set.
#include <wx/bitmap.h>
#include <wx/icon.h>

namespace qalvo {

extern wxBitmap* logoBitmap;
extern wxIcon* normalIcon;

} // namespace qalvo
