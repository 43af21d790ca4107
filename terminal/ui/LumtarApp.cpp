// Lumtar: the serial terminal for the logger.
#include "terminal/ui/MainForm.h"
#include "platform/ui/WxDialogs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <wx/app.h>

namespace {

class LumtarApp : public wxApp {
public:
    bool OnInit() override
    {
        qalvo::setDialogs(&dialogs_);
        // LUMTAR_DEVICE_ROOT stands for "/" where ports and USB devices are
        // looked up, so that a simulated logger can stand in.
        const char* root = std::getenv("LUMTAR_DEVICE_ROOT");
        auto* form = new qalvo::TMainForm(root && *root ? root : "/");
        form->Show();
        // Once the window is up: a message about the configuration then
        // stands in front of it, not hidden behind it.
        form->CallAfter([form] { form->FormShow(); });
        qalvo::TMainForm::InstallCloseSignals();
        return true;
    }
    int OnExit() override
    {
        qalvo::setDialogs(nullptr);
        return wxApp::OnExit();
    }

private:
    qalvo::WxDialogs dialogs_;
};

} // namespace

wxIMPLEMENT_APP_NO_MAIN(LumtarApp);

int main(int argc, char** argv)
{
    // Answered before the toolkit starts, so that they need no display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs("usage: lumtar [--help] [--version]\n"
                       "The serial terminal of the Qalvo data logger: opens its window.\n"
                       "Settings: $QALVO_LUMTAR_CONFIG, else $XDG_CONFIG_HOME/qalvo-suite/lumtar.ini\n"
                       "(default ~/.config/qalvo-suite/lumtar.ini); configurations *.lmx beside it.\n",
                       stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::puts("lumtar " QALVO_VERSION);
            return 0;
        }
    }
    return wxEntry(argc, argv);
}
