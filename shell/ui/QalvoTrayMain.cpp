// The tray program, which qalvosuite hands over to when it has no files to
// convert. Started with file arguments itself, it converts them as
// qalvosuite does, without the toolkit.
#include "shell/AppStartup.h"
#include "shell/ui/QalvoApp.h"

#include <wx/app.h>

wxIMPLEMENT_APP_NO_MAIN(qalvo::QalvoApp);

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (qalvo::ClassifyArguments(args) == qalvo::LaunchMode::Batch)
        return qalvo::RunBatchProgram(args);
    return wxEntry(argc, argv);
}
