// Lumtar as a person types into it: key and pointer events through the X
// server, and the logger's record of what reached it as the oracle.
#include "platform/ui/ViewText.h"
#include "terminal/ui/ButtonsConfig.h"
#include "terminal/ui/MainForm.h"
#include "terminal/ui/TerminalView.h"
#include "tests/support/RecordingDialogs.h"
#include "tests/terminal/LumtarWindow.h"
#include "tests/terminal/SlowLine.h"

#include <csignal>
#include <cstdio>
#include <functional>
#include <wx/dcclient.h>
#include <spawn.h>
#include <sys/wait.h>
#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/grid.h>
#include <wx/notebook.h>
#include <wx/stattext.h>

#include <X11/Xlib.h>
// Xlib's macros that clash with names below.
#undef None
#undef Status

extern char** environ;

using namespace qalvo;
using namespace qalvo::test;
using namespace std::chrono_literals;

namespace {

// Starts xdotool with `args` and leaves it running: for keys that a menu
// takes while it holds the window's loop.
pid_t xdotoolLater(const std::vector<std::string>& args)
{
    std::vector<char*> argv {const_cast<char*>("xdotool")};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(::posix_spawnp(&pid, "xdotool", nullptr, nullptr, argv.data(), environ), 0);
    return pid;
}

// Runs xdotool with `args` while the window takes the events it makes.
void xdotool(const std::vector<std::string>& args)
{
    const pid_t pid = xdotoolLater(args);
    ASSERT_GT(pid, 0);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0)
        RealInput::settle();
    RealInput::settle();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Keys for characters that the server's keyboard lacks, as a person's
// keyboard (or input method) has them: each on a key of its own for as long
// as this lives, so that the window reads the map before the keys come.
class ExtraKeys {
public:
    explicit ExtraKeys(const std::wstring& characters) : display_(XOpenDisplay(nullptr))
    {
        if (!display_) {
            ADD_FAILURE() << "no display";
            return;
        }
        int low = 0, high = 0, perCode = 0;
        XDisplayKeycodes(display_, &low, &high);
        KeySym* map = XGetKeyboardMapping(display_, static_cast<KeyCode>(low), high - low + 1, &perCode);
        for (wchar_t c : characters) {
            // The next key without symbols.
            int code = keys_.empty() ? high : keys_.back().second - 1;
            for (; code >= low; --code) {
                const KeySym* syms = map + (code - low) * perCode;
                if (std::all_of(syms, syms + perCode, [](KeySym s) { return s == NoSymbol; }))
                    break;
            }
            if (code < low) {
                ADD_FAILURE() << "no free key";
                break;
            }
            KeySym sym = c < 0x100 ? static_cast<KeySym>(c) : 0x1000000 | static_cast<KeySym>(c);
            KeySym both[2] = {sym, sym};
            XChangeKeyboardMapping(display_, code, 2, both, 1);
            keys_.emplace_back(c, code);
        }
        XFree(map);
        XSync(display_, False);
        RealInput::settle();
    }
    ~ExtraKeys()
    {
        if (!display_)
            return;
        for (const auto& key : keys_) {
            KeySym none[2] = {NoSymbol, NoSymbol};
            XChangeKeyboardMapping(display_, key.second, 2, none, 1);
        }
        XCloseDisplay(display_);
        RealInput::settle();
    }
    // Types `text`: its characters of this keyboard by their keys, the rest
    // by xdotool.
    void type(const std::wstring& text)
    {
        std::vector<std::string> args {"key", "--delay", "40"};
        for (wchar_t c : text) {
            auto it = std::find_if(keys_.begin(), keys_.end(), [&](const auto& k) { return k.first == c; });
            if (it != keys_.end())
                args.push_back(std::to_string(it->second));
            else if (c == L'\r')
                args.push_back("Return");
            else if (c == L' ')
                args.push_back("space");
            else if (c == L'\\')
                args.push_back("backslash");
            else
                args.push_back(std::string(1, static_cast<char>(c)));
        }
        xdotool(args);
    }

private:
    Display* display_;
    std::vector<std::pair<wchar_t, int>> keys_;
};

// The bytes the host sent, in order.
std::string fromHost(const sim::LoggerSim& sim)
{
    std::string bytes;
    for (const auto& e : sim.transcript())
        if (e.direction == sim::Direction::FromHost)
            bytes += e.bytes;
    return bytes;
}

class LumtarKeys : public LumtarSimGui {
protected:
    void showPage(int page)
    {
        form->PageControl2->SetSelection(static_cast<size_t>(page));
        RealInput::settle();
    }
    bool waitForHost(const std::string& bytes)
    {
        for (int i = 0; i < 300; ++i) {
            if (fromHost(sim) == bytes)
                return true;
            tick();
            RealInput::settle();
        }
        return false;
    }
    RealInput input;
};

// What is typed goes out whole: characters beyond Latin-1 as their UTF-8
// bytes, the others as their Latin-1 byte; kept so in the configuration
// file and shown so again at the next start.
TEST_F(LumtarKeys, TypedTextIsSentAndKeptAsTyped)
{
    ExtraKeys keyboard(L"\u00E9\u20AC\u00FC\u00B0\u03A9");
    // A custom line, sent by its button.
    input.clickCentre(form->SendEdits[1]);
    input.selectAllAndDelete();
    keyboard.type(L"ATI \u20AC 5\u00B0C\\r");
    ASSERT_EQ(form->SendEdits[1]->GetValue(), wxString(L"ATI \u20AC 5\u00B0C\\r"));
    input.clickCentre(form->SendCustomBtns[1]);
    ASSERT_TRUE(sim.waitForCommands(1, 2s));
    EXPECT_EQ(sim.commands()[0], "ATI \xE2\x82\xAC 5\xB0" "C");

    // The typing area: each character as it is typed, none as a NUL.
    showPage(1);
    input.clickCentre(form->UserInputEdit);
    keyboard.type(L"\u00E9\u20AC\u00FC\r");
    ASSERT_TRUE(sim.waitForCommands(2, 2s));
    EXPECT_EQ(sim.commands()[1], "\xE9\xE2\x82\xAC\xFC");

    // A button's name in the editor's grid.
    send(form->FindWindowByLabel("Buttons"), wxEVT_BUTTON);
    TButtonsConfig* editor = form->ButtonsConfig;
    RealInput::settle();
    wxGrid* grid = editor->ButtonGrid;
    const wxRect cell = grid->CellToRect(1, 0);
    input.click(grid->GetGridWindow(), cell.GetPosition() + wxPoint(cell.width / 2, cell.height / 2));
    keyboard.type(L"\u03A9 Volts\r");
    input.clickCentre(editor->FindWindowByLabel("Ok"));
    EXPECT_EQ(form->Buttons[1]->GetLabel(), wxString(L"\u03A9 Volts"));

    form->Close(true);
    form = nullptr;
    PumpEvents();
    const std::string lmx = ReadFile(root / "Bench.lmx");
    EXPECT_NE(lmx.find("[Custom2]\r\nString=ATI \xE2\x82\xAC 5\xB0" "C\\r\r\n"), std::string::npos) << lmx;
    EXPECT_NE(lmx.find("[Button2]\r\nCaption=\xCE\xA9 Volts\r\n"), std::string::npos) << lmx;
    form = new TMainForm(root.path(), root / "lumtar.ini");
    form->Show();
    form->FormShow();
    PumpEvents();
    EXPECT_EQ(form->SendEdits[1]->GetValue(), wxString(L"ATI \u20AC 5\u00B0C\\r"));
    EXPECT_EQ(form->Buttons[1]->GetLabel(), wxString(L"\u03A9 Volts"));
}

// The typing area's editing keys edit and send nothing; a paste sends the
// pasted text once, without the key that pasted it.
TEST_F(LumtarKeys, EditingKeysOfTheTypingAreaSendNothing)
{
    showPage(1);
    input.clickCentre(form->UserInputEdit);
    input.type("AT");
    wxUIActionSimulator keys;
    keys.Char('a', wxMOD_CONTROL);  // select all
    keys.Char('c', wxMOD_CONTROL);  // copy "AT"
    keys.Char(WXK_DELETE);          // delete it here
    keys.Char('x', wxMOD_CONTROL);  // cut (nothing is selected)
    RealInput::settle();
    EXPECT_EQ(form->UserInputEdit->GetValue(), "");
    input.type("I\r");
    ASSERT_TRUE(sim.waitForCommands(1, 2s));
    keys.Char('v', wxMOD_CONTROL);  // paste "AT"
    RealInput::settle();
    input.type("Z\r");
    ASSERT_TRUE(sim.waitForCommands(2, 2s));
    EXPECT_EQ(sim.commands(), (std::vector<std::string> {"ATI", "ATZ"}));
    EXPECT_EQ(fromHost(sim), "ATI\rATZ\r");
    EXPECT_EQ(form->UserInputEdit->GetValue(), "I\nATZ\n");
}

// A configuration whose command tree is as deep as one may be: "AT" at the
// root, "I\r" at the deepest node.
std::string deepestTree()
{
    std::string levels = "0", items;
    for (int i = 1; i <= kMaxCommandTreeLevel; ++i) {
        levels += "," + std::to_string(i);
        items += "Item" + std::to_string(i) + "=L" + std::to_string(i) + "\r\n";
    }
    return "[Menu1]\r\nLevels=" + levels + "\r\nItem0=Root\r\nString0=AT\r\n" + items + "String" +
           std::to_string(kMaxCommandTreeLevel) + "=I\\r\r\n";
}

// The editor's Add, from its menu opened with the keyboard, refuses a level
// beyond what a configuration holds; the tree is then still read at the
// next start and its deepest command reaches the logger.
TEST_F(LumtarKeys, AddInTheEditorBuildsNoTreeTheNextStartRefuses)
{
    form->Close(true);
    PumpEvents();
    WriteFile(root / "Bench.lmx", deepestTree());
    form = new TMainForm(root.path(), root / "lumtar.ini");
    form->Show();
    form->FormShow();
    PumpEvents();
    RecordingDialogs dialogs;

    send(form->FindWindowByLabel("Buttons"), wxEVT_BUTTON);
    TButtonsConfig* editor = form->ButtonsConfig;
    editor->PageControl1->SetSelection(1);
    RealInput::settle();
    input.clickItem(editor->CmdTree, findItem(editor->CmdTree, "Root"));
    wxUIActionSimulator keys;
    keys.Char(WXK_END);  // the deepest node
    RealInput::settle();
    ASSERT_EQ(editor->ItemNameEdit->GetValue(), "L64");
    // The menu takes the keys while it is open: "Add" is its first item.
    pid_t chooser = -1;
    editor->Bind(wxEVT_MENU_OPEN, [&](wxMenuEvent& e) {
        if (chooser < 0)
            chooser = xdotoolLater({"key", "--delay", "100", "Home", "Return"});
        e.Skip();
    });
    keys.Char(WXK_MENU);
    RealInput::settle();
    ASSERT_GT(chooser, 0);
    int status = 0;
    ::waitpid(chooser, &status, 0);
    RealInput::settle();
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_NE(dialogs.messages()[0].find("at most 64 levels"), std::string::npos);
    EXPECT_EQ(editor->Model.CmdTree.Count(), static_cast<size_t>(kMaxCommandTreeLevel + 1));
    input.clickCentre(editor->FindWindowByLabel("Ok"));

    form->Close(true);
    PumpEvents();
    form = new TMainForm(root.path(), root / "lumtar.ini");
    form->Show();
    form->FormShow();
    PumpEvents();
    EXPECT_EQ(dialogs.messages().size(), 1u);  // nothing refused at the start
    send(form->ConnectToolButton, wxEVT_TOGGLEBUTTON);
    ASSERT_TRUE(form->Session.Connected());
    wxNotebook* left = dynamic_cast<wxNotebook*>(form->MenuTreeView->GetGrandParent());
    ASSERT_TRUE(left);
    left->SetSelection(2);
    RealInput::settle();
    input.clickItem(form->MenuTreeView, findItem(form->MenuTreeView, "Root"));
    keys.Char(WXK_END);
    keys.Char(WXK_RETURN);  // sends the deepest node's full string
    RealInput::settle();
    ASSERT_TRUE(sim.waitForCommands(1, 2s));
    EXPECT_EQ(sim.commands(), std::vector<std::string> {"ATI"});
}

// At the window's first size under a window manager (852 x 533 with a
// title bar) the terminal page holds fewer than its 25 rows: once the
// screen scrolls, the page shows its last rows, so the prompt and the
// newest answer stay in view.
TEST_F(LumtarKeys, TheTerminalPageKeepsThePromptInViewAtTheFirstSize)
{
    form->SetSize(852, 533 - 30);
    showPage(0);
    input.clickCentre(form->ComTerminal1);
    const ComTerminal& terminal = form->Session.Terminal;
    for (size_t i = 1; i <= 10; ++i) {
        input.type("ATI\r");
        ASSERT_TRUE(sim.waitForCommands(i, 2s));
        ASSERT_TRUE(waitFor([&] { return terminal.Screen()[static_cast<size_t>(terminal.CursorRow())][0] == '>'; }));
    }
    PumpEvents();
    wxClientDC dc(form->ComTerminal1);
    dc.SetFont(form->ComTerminal1->GetFont());
    const int shown = form->ComTerminal1->GetClientSize().y / dc.GetCharHeight();
    ASSERT_LT(shown, terminal.Rows());  // else nothing here could be hidden
    ASSERT_EQ(terminal.CursorRow(), terminal.Rows() - 1);
    const int first = form->ComTerminal1->FirstShownRow();
    EXPECT_EQ(first, terminal.Rows() - shown);
    // The page's last whole row is the prompt's, and the answer is above it.
    EXPECT_EQ(terminal.CursorRow() - first, shown - 1);
    EXPECT_EQ(terminal.Screen()[static_cast<size_t>(terminal.CursorRow() - 2)].substr(0, 22),
              "ELM327 v1.3 compatible");
}

// The window on a device that reads 960 bytes a second.
class LumtarSlowLine : public LumtarWindow {
protected:
    void SetUp() override
    {
        open(line.slavePath());
        send(form->ConnectToolButton, wxEVT_TOGGLEBUTTON);
        ASSERT_TRUE(form->Session.Connected());
        form->PageControl2->SetSelection(1);
        RealInput::settle();
    }
    // Lets the window run (its timer shows the send) until `done` holds.
    bool runUntil(const std::function<bool()>& done, std::chrono::seconds timeout)
    {
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= until)
                return false;
            RealInput::settle();
        }
        return true;
    }
    wxString status() const { return form->SendStatusLabel->IsShown() ? form->SendStatusLabel->GetLabel() : ""; }

    SlowLine line {960};
    RealInput input;
};

// A paste of 29,999 bytes takes half a minute on this line: it goes whole
// and in order while the window goes on, and Stop ends the next one.
TEST_F(LumtarSlowLine, ALongPasteGoesWholeWhileTheWindowGoesOnAndStopEndsIt)
{
    RecordingDialogs dialogs;
    const std::string paste = CommandLines(29999);
    ASSERT_TRUE(wxTheClipboard->Open());
    wxTheClipboard->SetData(new wxTextDataObject(fromBytes(paste)));
    wxTheClipboard->Close();
    input.clickCentre(form->UserInputEdit);
    wxUIActionSimulator keys;
    keys.Char('v', wxMOD_CONTROL);
    ASSERT_TRUE(runUntil([&] { return status().StartsWith("Sending "); }, 10s)) << status();
    // The window takes keys while the paste goes: this one goes after it.
    input.type("q");
    ASSERT_TRUE(form->StopSendBtn->IsShown());
    // And shows how far the send got as it goes.
    std::vector<wxString> seen {status()};
    ASSERT_TRUE(runUntil([&] {
        if (status() != seen.back())
            seen.push_back(status());
        return status() == "Sent 30,000 bytes";
    }, 60s)) << status();
    EXPECT_GE(seen.size(), 4u);
    EXPECT_TRUE(seen[seen.size() - 2].StartsWith("Sending ")) << seen[seen.size() - 2];
    EXPECT_TRUE(seen[seen.size() - 2].EndsWith(" of 30,000 bytes")) << seen[seen.size() - 2];
    EXPECT_FALSE(form->StopSendBtn->IsShown());
    ASSERT_TRUE(line.waitFor(30000, 30s)) << line.received();
    EXPECT_TRUE(line.record() == paste + "q");

    keys.Char('v', wxMOD_CONTROL);
    ASSERT_TRUE(runUntil([&] { return line.received() > 30500 && form->StopSendBtn->IsShown(); }, 20s));
    input.clickCentre(form->StopSendBtn);
    const wxString stopped = status();
    ASSERT_TRUE(stopped.StartsWith("Stopped after ")) << stopped;
    EXPECT_TRUE(stopped.EndsWith(" of 29,999 bytes")) << stopped;
    EXPECT_FALSE(form->StopSendBtn->IsShown());
    wxString count = stopped.Mid(14).BeforeFirst(' ');
    count.Replace(",", "");
    unsigned long sent = 0;
    ASSERT_TRUE(count.ToULong(&sent));
    line.setRate(1 << 20);
    EXPECT_EQ(line.waitQuiet(500ms, 20s), 30000 + sent);
    EXPECT_TRUE(line.record().substr(30000) == paste.substr(0, sent));
    EXPECT_TRUE(dialogs.records.empty());
}

} // namespace
