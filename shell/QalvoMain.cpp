// QalvoSuite: with file arguments the batch converter, which needs neither a
// display nor the toolkit's libraries (loading them would cost a short
// conversion more than the conversion itself); otherwise the tray program
// beside it takes over the process.
#include "shell/AppStartup.h"

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (qalvo::ClassifyArguments(args) == qalvo::LaunchMode::Batch)
        return qalvo::RunBatchProgram(args);
    return qalvo::StartTrayProgram(argv);
}
