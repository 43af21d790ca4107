#pragma once
// The live scan window over a simulated logger, as the tray opens it, and
// the ways a user drives it: button events, check boxes, pages.
#include "livedata/ui/LiveDataFrame.h"

#include "parameters/PidFormatTable.h"
#include "platform/TraceLog.h"
#include "tests/gui/GuiHarness.h"
#include "tests/support/TestFiles.h"
#include "tools/logger-sim/LoggerSim.h"
#include "transport/IO_Module.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/filepicker.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>

#include <chrono>
#include <functional>
#include <set>
#include <thread>

using namespace qalvo;
using namespace std::chrono_literals;

// The application's images, which the program loads at start-up.
namespace qalvo {
wxIcon* normalIcon = nullptr;
wxBitmap* logoBitmap = nullptr;
} // namespace qalvo

namespace {

// The standard vehicle, with engine speed and vehicle speed that move.
sim::Vehicle movingCar()
{
    sim::Vehicle car = sim::Vehicle::standard();
    car.ecus[0].varying = {0x0C, 0x0D};
    return car;
}

class LiveWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        Close_tracelog();
        dialogs = static_cast<qalvo::test::RecordingDialogs*>(&qalvo::dialogs());
        dialogs->records.clear();
        std::string error;
        ASSERT_TRUE(sim->start(&error)) << error;
        openWindow();
    }
    void TearDown() override
    {
        closeWindow();
        sim->stop();
        Close_tracelog();
        metricUnits = 0;
    }
    // A window on a new connection, as the tray opens it.
    void openWindow()
    {
        io = std::make_unique<IO_Module>(sim->slavePath());
        ASSERT_TRUE(io->Open_port());
        frame = OpenLiveDataFrame(*io);
        ASSERT_NE(frame, nullptr);
        qalvo::test::PumpEvents();
    }
    void closeWindow()
    {
        if (openLiveDataFrame)
            openLiveDataFrame->Close(true);
        qalvo::test::PumpEvents();
        EXPECT_EQ(openLiveDataFrame, nullptr);
        io.reset();
    }
    void restart(sim::Vehicle vehicle)
    {
        closeWindow();
        sim->stop();
        sim = std::make_unique<sim::LoggerSim>(std::move(vehicle));
        std::string error;
        ASSERT_TRUE(sim->start(&error)) << error;
        openWindow();
    }
    // Runs events until `done` holds or the time is up.
    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s)
    {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            qalvo::test::PumpEvents();
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }
    // The distinct texts a cell shows while events run for a while. The
    // wait is generous: a loaded machine's sanitizer build polls a value
    // about once a second, and a stalled value never changes at all.
    std::set<wxString> valuesSeen(wxListCtrl* list, long row, int column, size_t wanted)
    {
        std::set<wxString> seen;
        waitFor([&] {
            const wxString text = cell(list, row, column);
            if (!text.empty())
                seen.insert(text);
            return seen.size() >= wanted;
        }, 20s);
        return seen;
    }
    void press(int id, wxWindow* within = nullptr)
    {
        wxWindow* button = (within ? within : static_cast<wxWindow*>(frame->notebook()->GetCurrentPage()))->FindWindow(id);
        ASSERT_NE(button, nullptr) << id;
        wxCommandEvent ev(wxEVT_BUTTON, id);
        ev.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(ev);
    }
    void tick(wxCheckBox* box, bool value)
    {
        box->SetValue(value);
        wxCommandEvent ev(wxEVT_CHECKBOX, box->GetId());
        ev.SetEventObject(box);
        ev.SetInt(value);
        box->GetEventHandler()->ProcessEvent(ev);
    }
    wxString cell(wxListCtrl* list, long row, int column) { return list->GetItemText(row, column); }
    void showPage(int page) { frame->notebook()->SetSelection(static_cast<size_t>(page)); }
    void reset()
    {
        showPage(LiveDataFrame::kMode01Page);
        press(LiveDataFrame::ID_RESET);
        ASSERT_EQ(frame->protocolNumber(), 6) << (dialogs->messages().empty() ? "" : dialogs->messages().back());
    }

    qalvo::test::TestSettings settings;
    qalvo::test::RecordingDialogs* dialogs = nullptr;
    std::unique_ptr<sim::LoggerSim> sim = std::make_unique<sim::LoggerSim>(movingCar());
    std::unique_ptr<IO_Module> io;
    LiveDataFrame* frame = nullptr;
};

} // namespace
