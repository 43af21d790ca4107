// Lumtar: the serial terminal for the logger.
#include "terminal/ui/MainForm.h"
#include "platform/ui/WxDialogs.h"

#include <cstdlib>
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

wxIMPLEMENT_APP(LumtarApp);
