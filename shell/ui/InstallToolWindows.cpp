#include "shell/ui/ToolWindows.h"

namespace qalvo {

// The one place where the program learns its tool windows and converters:
// each window's code sets its maker in toolWindows() and the converters in
// batchConverters() (shell/BatchConversion.h).
void InstallToolWindows()
{
}

} // namespace qalvo
