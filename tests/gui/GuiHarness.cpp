// The main of every GUI test program: a real wxApp, a wx assert handler and
// a log target that turn every assert and logged error into a test failure,
// and the dialogs replaced by a recording fake so that nothing blocks.
#include "tests/gui/GuiHarness.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/log.h>

namespace {

class HarnessApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

void failOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg)
{
    ADD_FAILURE_AT(file.utf8_str(), line) << "wx assert in " << func.utf8_str() << ": " << cond.utf8_str()
                                          << " " << msg.utf8_str();
}

class FailingLog : public wxLog {
protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo&) override
    {
        if (level <= wxLOG_Warning)
            ADD_FAILURE() << "wx log: " << msg.utf8_str();
    }
};

} // namespace

namespace qalvo::test {

void PumpEvents()
{
    if (wxTheApp) {
        for (int i = 0; i < 5; ++i) {
            wxTheApp->ProcessPendingEvents();
            if (wxEventLoopBase* loop = wxEventLoopBase::GetActive())
                while (loop->Pending())
                    loop->Dispatch();
            wxTheApp->ProcessIdle();
        }
    }
}

} // namespace qalvo::test

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    wxApp::SetInstance(new HarnessApp);
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "cannot start wxWidgets (no display?)\n");
        return 2;
    }
    wxTheApp->CallOnInit();
    wxSetAssertHandler(failOnAssert);
    delete wxLog::SetActiveTarget(new FailingLog);
    int rc;
    {
        // Some controls only behave while an event loop is active.
        wxEventLoop loop;
        wxEventLoopActivator activate(&loop);
        qalvo::test::RecordingDialogs fake;
        rc = RUN_ALL_TESTS();
        qalvo::test::PumpEvents();
    }
    wxTheApp->OnExit();
    wxEntryCleanup();
    return rc;
}
