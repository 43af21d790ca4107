/*
 * Defines the shared logo and icon pointers, which stay null until assigned.
 */
#include "setup/ui/SetupArt.h"

namespace qalvo {

wxBitmap* logoBitmap = nullptr;
wxIcon* normalIcon = nullptr;

} // namespace qalvo
