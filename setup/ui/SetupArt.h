#pragma once
// The program's logo and window icon, which the application loads at
// start-up and publishes through these globals (defined with the
// application's images); windows show them when they are set.
class wxBitmap;
class wxIcon;

namespace qalvo {

extern wxIcon* normalIcon;
extern wxBitmap* logoBitmap;

} // namespace qalvo
