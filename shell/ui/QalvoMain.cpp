// QalvoSuite: the tray program, or with file arguments the batch converter,
// which runs without the toolkit so that it needs no display.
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
