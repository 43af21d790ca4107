// Benchmark of the Live Data window's answer to a button press while a page
// polls (not a test): the window runs in a real event loop against a
// simulated logger whose every answer is late, and presses of "Pause" and
// "Resume" arrive at irregular moments, as a user's clicks do. Prints how
// long each press waited until its handler had run (median, 95th percentile,
// largest, and how many took 100 ms or more), and how many requests the
// vehicle answered meanwhile (polling went on between the presses).
//
// Needs a display: xvfb-run -a build/tests/livedata/live_press_bench
//
//   live_press_bench [presses=60] [reply-delay-ms=300]
#include "livedata/ui/LiveDataFrame.h"

#include "tests/support/RecordingDialogs.h"
#include "tests/support/TestFiles.h"
#include "tools/logger-sim/LoggerSim.h"
#include "transport/IO_Module.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/notebook.h>
#include <wx/timer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

// The application's images, which the program loads at start-up.
namespace qalvo {
wxIcon* normalIcon = nullptr;
wxBitmap* logoBitmap = nullptr;
} // namespace qalvo

using namespace qalvo;
using Clock = std::chrono::steady_clock;

namespace {

class BenchApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

void press(LiveDataFrame& frame, int id, bool queued)
{
    wxButton* button = frame.pauseButton(LiveDataFrame::kMode01Page);
    wxWindow* target = id == LiveDataFrame::ID_PAUSE ? static_cast<wxWindow*>(button)
                                                     : frame.notebook()->GetCurrentPage()->FindWindow(id);
    wxCommandEvent ev(wxEVT_BUTTON, id);
    ev.SetEventObject(target);
    if (queued)
        target->GetEventHandler()->AddPendingEvent(ev);
    else
        target->GetEventHandler()->ProcessEvent(ev);
}

// Presses at irregular moments; each press is timed from the moment it is
// queued until a call queued right behind it runs, that is until the loop
// got to it and its handler ended.
class Presser : public wxTimer {
public:
    Presser(LiveDataFrame& frame, wxEventLoop& loop, int presses) : frame_(frame), loop_(loop), left_(presses) {}
    std::vector<double> waits;
    int unhandled = 0; // presses whose handler had not run when they were timed

    void Notify() override
    {
        if (left_-- <= 0) {
            loop_.Exit();
            return;
        }
        const Clock::time_point queued = Clock::now();
        const bool wanted = !frame_.paused();
        press(frame_, LiveDataFrame::ID_PAUSE, true);
        frame_.CallAfter([this, queued, wanted] {
            waits.push_back(std::chrono::duration<double, std::milli>(Clock::now() - queued).count());
            if (frame_.paused() != wanted)
                ++unhandled;
            StartOnce(std::uniform_int_distribution<int>(40, 400)(random_));
        });
    }

private:
    LiveDataFrame& frame_;
    wxEventLoop& loop_;
    int left_;
    std::mt19937 random_{12345};
};

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

} // namespace

int main(int argc, char** argv)
{
    const int presses = argc > 1 ? std::max(2, std::atoi(argv[1])) : 60;
    const int delayMs = argc > 2 ? std::max(0, std::atoi(argv[2])) : 300;
#ifdef QALVO_BENCH_DATA_DIR
    setenv("QALVO_DATA_DIR", QALVO_BENCH_DATA_DIR, 0);
#endif
    test::TestSettings settings;
    sim::Vehicle car = sim::Vehicle::standard();
    car.ecus[0].varying = {0x0C, 0x0D};
    sim::LoggerSim sim(car);
    std::string error;
    if (!sim.start(&error)) {
        std::fprintf(stderr, "the simulated logger did not start: %s\n", error.c_str());
        return 1;
    }
    wxApp::SetInstance(new BenchApp);
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "cannot start wxWidgets (no display? run it under xvfb-run -a)\n");
        return 2;
    }
    wxTheApp->CallOnInit();
    int rc = 0;
    {
        test::RecordingDialogs dialogs;
        wxEventLoop loop;
        wxEventLoopActivator activate(&loop);
        IO_Module io(sim.slavePath());
        LiveDataFrame* frame = io.Open_port() ? OpenLiveDataFrame(io) : nullptr;
        if (!frame) {
            std::fprintf(stderr, "the live window did not open on %s\n", sim.slavePath().c_str());
            return 1;
        }
        press(*frame, LiveDataFrame::ID_RESET, false);
        if (frame->protocolNumber() == 0) {
            std::fprintf(stderr, "Reset did not connect\n");
            rc = 1;
        } else {
            sim::Faults slow;
            slow.replyDelayMs = delayMs;
            sim.setFaults(slow);
            press(*frame, LiveDataFrame::ID_PAUSE, false); // Resume: polling starts
            const size_t before = sim.commands().size();
            Presser presser(*frame, loop, presses);
            presser.StartOnce(100);
            const Clock::time_point start = Clock::now();
            loop.Run();
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            const auto& w = presser.waits;
            const long slow100 = std::count_if(w.begin(), w.end(), [](double ms) { return ms >= 100; });
            std::printf("%zu presses while mode $01 polled, every answer %d ms late\n", w.size(), delayMs);
            std::printf("press to handled: median %.1f ms, 95th percentile %.1f ms, largest %.1f ms, "
                        "%ld of %zu took 100 ms or more\n",
                        percentile(w, 0.5), percentile(w, 0.95), *std::max_element(w.begin(), w.end()), slow100,
                        w.size());
            std::printf("%zu requests answered in %.1f s\n", sim.commands().size() - before, seconds);
            if (presser.unhandled) {
                std::printf("%d presses had not been handled when they were timed\n", presser.unhandled);
                rc = 1;
            }
            sim.setFaults({});
        }
        frame->Close(true);
        // Idle time deletes the closed window before its link goes away.
        for (int i = 0; i < 5; ++i) {
            wxTheApp->ProcessPendingEvents();
            wxTheApp->ProcessIdle();
        }
    }
    wxTheApp->OnExit();
    wxEntryCleanup();
    sim.stop();
    return rc;
}
