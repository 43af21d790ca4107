#pragma once
// Lumtar's main window under test: on a device tree whose ttyACM0 leads to
// a pseudo-terminal or to the simulated logger, driven by synthetic events
// or by real ones through the X server.
#include "terminal/ui/MainForm.h"
#include "tests/gui/GuiHarness.h"
#include "tests/support/TestFiles.h"
#include "tools/logger-sim/LoggerSim.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>
#include <wx/timer.h>
#include <wx/treectrl.h>
#include <wx/uiaction.h>

namespace qalvo::test {

using namespace std::chrono_literals;

inline void send(wxWindow* w, wxEventType type)
{
    wxCommandEvent ev(type, w->GetId());
    ev.SetEventObject(w);
    if (auto* toggle = dynamic_cast<wxToggleButton*>(w)) {
        toggle->SetValue(!toggle->GetValue());
        ev.SetInt(toggle->GetValue());
    }
    w->ProcessWindowEvent(ev);
}

inline std::string text(wxTextCtrl* t)
{
    const wxCharBuffer b = t->GetValue().To8BitData();
    return std::string(b.data(), b.length());
}

// The main window on a device tree whose ttyACM0 leads to `device`.
class LumtarWindow : public ::testing::Test {
protected:
    void open(const std::string& device)
    {
        qalvo::test::MakeDirs(root / "dev");
        ASSERT_EQ(::symlink(device.c_str(), (root / "dev/ttyACM0").c_str()), 0);
        qalvo::test::WriteFile(root / "Bench.lmx",
                               "[Button1]\r\nCaption=Info\r\nHint=Version\r\nString=ATI\\r\r\n"
                               "[Menu1]\r\nLevels=0,1,2\r\nItem0=Root\r\nItem1=AT\r\nString1=AT\r\nItem2=Z\r\nString2=Z\\r\r\n");
        qalvo::test::WriteFile(root / "lumtar.ini", "[Config]\nFileName=Bench.lmx\n");
        form = new TMainForm(root.path(), root / "lumtar.ini");
        form->Show();
        form->FormShow();
        PumpEvents();
    }
    void TearDown() override
    {
        if (form)
            form->Close(true);
        PumpEvents();
        EXPECT_EQ(wxTopLevelWindows.GetCount(), 0u);
    }
    void tick()
    {
        wxTimer timer;
        wxTimerEvent ev(timer);
        form->ProcessBufferTimerTimer(ev);
    }
    // Runs the display timer until `done` holds (at most two seconds).
    bool waitFor(const std::function<bool()>& done)
    {
        for (int i = 0; i < 200; ++i) {
            tick();
            if (done())
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    TempDir root;
    TMainForm* form = nullptr;
};

// The window connected to the simulated logger.
class LumtarSimGui : public LumtarWindow {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.start());
        open(sim.slavePath());
        send(form->ConnectToolButton, wxEVT_TOGGLEBUTTON);
        ASSERT_TRUE(form->Session.Connected());
    }
    // Types `keys` into the window `w` as key presses.
    void type(wxWindow* w, const std::string& keys)
    {
        for (char c : keys) {
            wxKeyEvent key(wxEVT_CHAR);
            key.m_keyCode = static_cast<unsigned char>(c);
            key.SetEventObject(w);
            w->ProcessWindowEvent(key);
        }
    }
    // The terminal page's rows, blanks at the ends cut.
    std::vector<std::string> screen() const
    {
        std::vector<std::string> rows;
        for (const std::string& row : form->Session.Terminal.Screen())
            rows.push_back(row.substr(0, row.find_last_not_of(' ') + 1));
        return rows;
    }
    size_t prompts() const
    {
        const auto rows = screen();
        return static_cast<size_t>(std::count_if(rows.begin(), rows.end(), [](const std::string& r) { return r[0] == '>'; }));
    }
    std::string cursorRow() const { return screen()[static_cast<size_t>(form->Session.Terminal.CursorRow())]; }
    bool rawEndsWith(const std::string& end) const
    {
        const std::string all = text(form->RawDataEdit);
        return all.size() >= end.size() && all.compare(all.size() - end.size(), end.size(), end) == 0;
    }

    qalvo::sim::LoggerSim sim;
};

// Pointer and key events through the X server (XTest), as a person makes
// them; each waits until the window has seen it.
class RealInput {
public:
    void click(wxWindow* w, wxPoint at, bool twice = false)
    {
        sim_.MouseMove(w->ClientToScreen(at));
        settle();
        if (twice)
            sim_.MouseDblClick();
        else
            sim_.MouseClick();
        settle();
    }
    void clickItem(wxTreeCtrl* tree, const wxTreeItemId& item, bool twice = false)
    {
        wxRect r;
        ASSERT_TRUE(tree->GetBoundingRect(item, r, true));
        click(tree, wxPoint(r.x + r.width / 2, r.y + r.height / 2), twice);
    }
    void clickCentre(wxWindow* w) { click(w, wxPoint(w->GetClientSize().x / 2, w->GetClientSize().y / 2)); }
    void type(const std::string& text)
    {
        sim_.Text(text.c_str());
        settle();
    }
    void selectAllAndDelete()
    {
        sim_.Char('a', wxMOD_CONTROL);
        sim_.Char(WXK_DELETE);
        settle();
    }
    static void settle()
    {
        for (int i = 0; i < 10; ++i) {
            std::this_thread::sleep_for(5ms);
            PumpEvents();
        }
    }

private:
    wxUIActionSimulator sim_;
};

// The tree item of the node named `name`, found below the hidden root.
inline wxTreeItemId findItem(wxTreeCtrl* tree, const wxString& name)
{
    std::vector<wxTreeItemId> pending {tree->GetRootItem()};
    while (!pending.empty()) {
        const wxTreeItemId item = pending.back();
        pending.pop_back();
        if (tree->GetItemText(item) == name)
            return item;
        wxTreeItemIdValue cookie;
        for (wxTreeItemId c = tree->GetFirstChild(item, cookie); c.IsOk(); c = tree->GetNextChild(item, cookie))
            pending.push_back(c);
    }
    return wxTreeItemId();
}

} // namespace qalvo::test
