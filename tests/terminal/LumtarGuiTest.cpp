#include "terminal/ui/ButtonsConfig.h"
#include "terminal/ui/HexViewForm.h"
#include "terminal/ui/MainForm.h"
#include "terminal/ui/TerminalView.h"
#include "tests/gui/GuiHarness.h"
#include "tests/support/PtyPair.h"
#include "tests/support/RecordingDialogs.h"
#include "tests/support/TestFiles.h"
#include "tests/terminal/LumtarWindow.h"
#include "tools/logger-sim/ElmInterpreter.h"
#include "tools/logger-sim/LoggerSim.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dcclient.h>
#include <wx/grid.h>
#include <wx/modalhook.h>
#include <wx/notebook.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>
#include <wx/uiaction.h>

using namespace qalvo;
using namespace qalvo::test;
using namespace std::chrono_literals;

namespace {

class LumtarGui : public LumtarWindow {
protected:
    void SetUp() override { open(pty.slavePath()); }

    qalvo::test::PtyPair pty;
};

TEST_F(LumtarGui, StartsDisconnectedWithTheConfigurationInUse)
{
    EXPECT_EQ(form->GetTitle(), "Lumtar v0.06 Bench Configuration");
    EXPECT_EQ(form->ConnectStatusLabel->GetLabel(), "Not Connected");
    EXPECT_EQ(form->Buttons[0]->GetLabel(), "Info");
    EXPECT_FALSE(form->Buttons[0]->IsEnabled());
    EXPECT_TRUE(form->DisconnectToolButton->GetValue());
    EXPECT_TRUE(form->ComSetupBtn->IsEnabled());
    EXPECT_NE(text(form->PortListMemo).find("ttyACM0"), std::string::npos);
    EXPECT_FALSE(form->HexFormatCombo->IsEnabled());
    EXPECT_EQ(form->PortLabel->GetLabel(), "ttyACM0");
    EXPECT_EQ(form->PageControl2->GetPageText(0), "Terminal");
}

TEST_F(LumtarGui, ConnectSendReceiveAndClose)
{
    send(form->ConnectToolButton, wxEVT_TOGGLEBUTTON);
    ASSERT_TRUE(form->Session.Connected());
    EXPECT_EQ(form->ConnectStatusLabel->GetLabel(), "USB ttyACM0 Connected");
    EXPECT_TRUE(form->ConnectToolButton->GetValue());
    EXPECT_FALSE(form->DisconnectToolButton->GetValue());
    EXPECT_TRUE(form->Buttons[0]->IsEnabled());
    EXPECT_FALSE(form->Buttons[1]->IsEnabled());
    EXPECT_FALSE(form->ComSetupBtn->IsEnabled());

    send(form->Buttons[0], wxEVT_BUTTON);
    EXPECT_EQ(pty.read(4), "ATI\r");

    form->SendEdits[1]->SetValue("AT\\x41\\r");
    send(form->SendCustomBtns[1], wxEVT_BUTTON);
    EXPECT_EQ(pty.read(4), "ATA\r");

    // A double click on the leaf sends the joined strings.
    wxTreeItemId item = form->MenuTreeView->GetRootItem();
    wxTreeItemIdValue cookie;
    item = form->MenuTreeView->GetFirstChild(item, cookie);  // Root
    item = form->MenuTreeView->GetFirstChild(item, cookie);  // AT
    item = form->MenuTreeView->GetFirstChild(item, cookie);  // Z
    ASSERT_TRUE(item.IsOk());
    wxTreeEvent activate(wxEVT_TREE_ITEM_ACTIVATED, form->MenuTreeView, item);
    form->MenuTreeView->ProcessWindowEvent(activate);
    EXPECT_EQ(pty.read(4), "ATZ\r");

    pty.write("OK\r\n>");
    bool shown = false;
    for (int i = 0; i < 100 && !shown; ++i) {
        std::this_thread::sleep_for(10ms);
        tick();
        shown = text(form->RawDataEdit) == "OK\n>";
    }
    EXPECT_TRUE(shown) << text(form->RawDataEdit);
    EXPECT_EQ(form->RxBytesLabel->GetLabel(), "5");
    send(form->FindWindow(form->RxBytesLabel->GetId())->GetParent()->FindWindowByLabel("0"), wxEVT_BUTTON);
    EXPECT_EQ(form->RxBytesLabel->GetLabel(), "0");

    // Capture, then the hex display.
    send(form->FindWindowByLabel("Capture"), wxEVT_BUTTON);
    EXPECT_EQ(text(form->CapturedDataEdit), "OK\n>");
    send(form->HexToolButton, wxEVT_TOGGLEBUTTON);
    EXPECT_TRUE(form->HexFormatCombo->IsEnabled());
    form->HexFormatCombo->SetSelection(1);
    send(form->HexFormatCombo, wxEVT_CHOICE);
    pty.write("\x01\x02");
    shown = false;
    for (int i = 0; i < 100 && !shown; ++i) {
        std::this_thread::sleep_for(10ms);
        tick();
        shown = text(form->RawDataEdit).find("0102 ") != std::string::npos;
    }
    EXPECT_TRUE(shown) << text(form->RawDataEdit);
    send(form->HexToolButton, wxEVT_TOGGLEBUTTON);
    EXPECT_FALSE(form->HexFormatCombo->IsEnabled());

    // Typing: a plain key is written as it is.
    wxKeyEvent key(wxEVT_CHAR);
    key.m_keyCode = 'q';
    key.SetEventObject(form->UserInputEdit);
    form->UserInputEdit->ProcessWindowEvent(key);
    EXPECT_EQ(pty.read(1), "q");

    // Unplugging disconnects through the notifier.
    std::remove((root / "dev/ttyACM0").c_str());
    wxTimer timer;
    wxTimerEvent usb(timer);
    form->UsbTimerTimer(usb);
    EXPECT_FALSE(form->Session.Connected());
    EXPECT_EQ(form->ConnectStatusLabel->GetLabel(), "USB ttyACM0 Disconnected");
    EXPECT_TRUE(form->DisconnectToolButton->GetValue());

    form->Close(true);
    form = nullptr;
    PumpEvents();
    EXPECT_TRUE(qalvo::test::FileExists(root / "Bench.lmx"));
    EXPECT_NE(qalvo::test::ReadFile(root / "lumtar.ini").find("FileName="), std::string::npos);
}

TEST_F(LumtarGui, ButtonEditorAppliesToTheMainWindow)
{
    send(form->FindWindowByLabel("Buttons"), wxEVT_BUTTON);
    TButtonsConfig* editor = form->ButtonsConfig;
    ASSERT_TRUE(editor->IsShown());
    EXPECT_EQ(editor->ButtonGrid->GetCellValue(0, 0), "Info");
    EXPECT_EQ(editor->ButtonGrid->GetCellValue(0, 2), "ATI\\r");
    editor->ButtonGrid->SetCellValue(0, 0, "");
    editor->ButtonGrid->SetCellValue(1, 0, "Volts");
    editor->ButtonGrid->SetCellValue(1, 2, "ATRV\\r");
    editor->RequestBootloaderEdit->SetValue("boot");

    // Select the leaf and add a child through the pop-up's handler.
    wxTreeItemId root = editor->CmdTree->GetRootItem();
    wxTreeItemIdValue cookie;
    wxTreeItemId top = editor->CmdTree->GetFirstChild(root, cookie);
    editor->CmdTree->SelectItem(top);
    PumpEvents();
    EXPECT_EQ(editor->ItemNameEdit->GetValue(), "Root");
    EXPECT_FALSE(editor->ItemNameEdit->IsEditable());
    wxCommandEvent ev;
    editor->popAdd1Click(ev);
    editor->popDeleteClick(ev);  // the root stays
    EXPECT_EQ(editor->Model.CmdTree.Count(), 4u);

    editor->ApplyBtnClick(ev);
    EXPECT_EQ(form->Buttons[0]->GetLabel(), "N/A");
    EXPECT_EQ(editor->ButtonGrid->GetCellValue(0, 0), "N/A");
    EXPECT_EQ(form->Buttons[1]->GetLabel(), "Volts");
    EXPECT_EQ(form->Session.Config.Buttons[1].String, "ATRV\\r");
    EXPECT_EQ(form->Session.Config.Bootloader, "boot");
    EXPECT_EQ(form->Session.Config.Menu.Count(), 4u);
    editor->OkBtnClick(ev);
    EXPECT_FALSE(editor->IsShown());
}

TEST_F(LumtarGui, ToHexShowsTheSelectionInTheHexView)
{
    form->CapturedDataEdit->SetValue("A0B");
    form->CapturedDataEdit->SetSelection(0, 3);
    form->ActiveControl = form->CapturedDataEdit;
    form->ToHexExecute();
    THexViewForm* hex = form->HexViewForm;
    ASSERT_TRUE(hex->IsShown());
    EXPECT_EQ(hex->GetTitle(), "Hex View");
    const std::string dump = text(hex->HexViewMemo);
    EXPECT_EQ(dump.substr(0, 9), "41 30 42 ");
    EXPECT_EQ(dump.substr(50, 3), "A0B");
    PumpEvents();  // let the window be mapped before it is hidden again
    // 32-byte lines are shown whole, their text column too.
    form->HexDisplayLengthCombo->SetSelection(1);
    form->CapturedDataEdit->SetValue(wxString('Z', 32));
    form->CapturedDataEdit->SetSelection(0, 32);
    form->ToHexExecute();
    PumpEvents();
    wxClientDC dc(hex->HexViewMemo);
    dc.SetFont(hex->HexViewMemo->GetFont());
    EXPECT_GE(hex->HexViewMemo->GetClientSize().x, dc.GetTextExtent(wxString('0', 130)).x);
    // Closing only hides it: it lives as long as the main window.
    EXPECT_FALSE(hex->Close());
    EXPECT_FALSE(hex->IsShown());
    PumpEvents();
    EXPECT_FALSE(hex->IsShown());
}

TEST_F(LumtarGui, FindAndF3GoOnFromTheHitAndWrapOnce)
{
    auto f3 = [this] {
        wxKeyEvent key(wxEVT_CHAR_HOOK);
        key.m_keyCode = WXK_F3;
        key.SetEventObject(form);
        form->ProcessWindowEvent(key);
    };
    form->CapturedDataEdit->SetValue("ab AB ab");
    f3();  // no text area chosen yet: nothing
    long from = -1, to = -1;
    form->CapturedDataEdit->GetSelection(&from, &to);
    EXPECT_EQ(from, to);

    form->ActiveControl = form->CapturedDataEdit;
    wxFindDialogEvent find(wxEVT_FIND, wxID_ANY);
    find.SetFindString("ab");
    find.SetFlags(wxFR_DOWN | wxFR_MATCHCASE);
    form->ProcessWindowEvent(find);
    form->CapturedDataEdit->GetSelection(&from, &to);
    EXPECT_EQ(from, 0);
    EXPECT_EQ(to, 2);
    EXPECT_EQ(form->ActiveMemo, form->CapturedDataEdit);
    f3();
    form->CapturedDataEdit->GetSelection(&from, &to);
    EXPECT_EQ(from, 6);  // match case skips "AB"
    f3();
    form->CapturedDataEdit->GetSelection(&from, &to);
    EXPECT_EQ(from, 0);  // wrapped to the start

    // Positions count characters, whatever bytes they take.
    form->CapturedDataEdit->SetValue(wxString(L"\u20AC\u03A9 ab"));
    form->CapturedDataEdit->SetSelection(0, 0);
    form->ProcessWindowEvent(find);
    form->CapturedDataEdit->GetSelection(&from, &to);
    EXPECT_EQ(from, 3);
    EXPECT_EQ(to, 5);
}

TEST_F(LumtarGui, LoadAndAFailedConnectGoThroughTheDialogs)
{
    qalvo::test::RecordingDialogs dialogs;
    qalvo::test::WriteFile(root / "Other.lmx", "[Button2]\r\nCaption=Two\r\n");
    dialogs.answers.push_back(false);
    dialogs.paths.push_back(root / "Other.lmx");
    send(form->FindWindowByLabel("Load"), wxEVT_BUTTON);
    ASSERT_EQ(dialogs.count("question"), 1u);
    EXPECT_EQ(dialogs.records[0].text, "Save Current Configuration?");
    EXPECT_EQ(form->GetTitle(), "Lumtar v0.06 Other Configuration");
    EXPECT_EQ(form->Buttons[0]->GetLabel(), "N/A");
    EXPECT_EQ(form->Buttons[1]->GetLabel(), "Two");

    qalvo::test::WriteFile(root / "dev/ttyACM1", "not a tty");
    form->Session.Port.Port = "ttyACM1";
    send(form->ConnectToolButton, wxEVT_TOGGLEBUTTON);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_NE(dialogs.messages()[0].find("ttyACM1"), std::string::npos);
    EXPECT_FALSE(form->Session.Connected());
    EXPECT_EQ(form->ConnectStatusLabel->GetLabel(), "Not Connected");
    EXPECT_TRUE(form->DisconnectToolButton->GetValue());
    EXPECT_FALSE(form->ConnectToolButton->GetValue());
}


// Answers the terminal set-up with the receive line end `choice`.
class TerminalSetupHook : public wxModalDialogHook {
public:
    explicit TerminalSetupHook(const char* choice) : choice_(choice) { Register(); }
    ~TerminalSetupHook() override { Unregister(); }
    int shown = 0;

protected:
    int Enter(wxDialog* dialog) override
    {
        ++shown;
        auto* lineEnd = dynamic_cast<wxChoice*>(dialog->FindWindow("ReceiveLineEnd"));
        if (!lineEnd || !lineEnd->SetStringSelection(choice_))
            return wxID_CANCEL;
        return wxID_OK;
    }
    void Exit(wxDialog*) override {}

private:
    const char* choice_;
};

TEST_F(LumtarSimGui, TheTerminalPageShowsEachAnswerOnRowsOfItsOwn)
{
    EXPECT_EQ(form->Session.Terminal.ReceiveLineEnd, LineEnd::CR);
    const char* commands[] = {"ATI", "ATRV", "0100"};
    for (size_t i = 0; i < std::size(commands); ++i) {
        type(form->ComTerminal1, std::string(commands[i]) + "\r");
        ASSERT_TRUE(sim.waitForCommands(i + 1, 2s)) << commands[i];
        ASSERT_TRUE(waitFor([&] { return rawEndsWith("\n>"); }) && sim.waitUntilSent(1s)) << commands[i];
        // The terminal page got the same answer: the prompt on a row of its own.
        ASSERT_TRUE(waitFor([&] { return prompts() == i + 1 && cursorRow() == ">"; })) << commands[i];
    }
    PumpEvents();  // paints the page
    const std::vector<std::string> rows = screen();
    EXPECT_EQ(rows[0], "ATI");
    EXPECT_EQ(rows[1], qalvo::sim::ElmInterpreter::identity());
    EXPECT_EQ(rows[3], ">ATRV");
    EXPECT_EQ(rows[4], "12.6V");
    EXPECT_EQ(rows[6], ">0100");
    EXPECT_EQ(rows[7], "SEARCHING...");
    EXPECT_EQ(rows[8].substr(0, 6), "41 00 ");  // one row for each ECU
    EXPECT_EQ(rows[9].substr(0, 6), "41 00 ");
    EXPECT_EQ(rows[11], ">");

    // The set-up changes the line end; closing keeps it in the configuration.
    {
        TerminalSetupHook hook("CR LF");
        send(form->FindWindowByLabel("Configure Terminal"), wxEVT_BUTTON);
        EXPECT_EQ(hook.shown, 1);
    }
    EXPECT_EQ(form->Session.Terminal.ReceiveLineEnd, LineEnd::CRLF);
    type(form->ComTerminal1, "ATI\r");
    ASSERT_TRUE(sim.waitForCommands(4, 2s));
    // Now a CR only returns: the answer overwrites the prompt's row.
    ASSERT_TRUE(waitFor([&] { return cursorRow() == ">LM327 v1.3 compatible"; })) << cursorRow();
    form->Close(true);
    form = nullptr;
    PumpEvents();
    EXPECT_NE(qalvo::test::ReadFile(root / "Bench.lmx").find("[Terminal]\r\nReceiveLineEnd=CR LF\r\n"),
              std::string::npos);
}

TEST_F(LumtarSimGui, ApplyingTheEditorUpdatesTheButtonsAtOnce)
{
    send(form->FindWindowByLabel("Buttons"), wxEVT_BUTTON);
    TButtonsConfig* editor = form->ButtonsConfig;
    editor->ButtonGrid->SetCellValue(0, 0, "");  // Info becomes "N/A"
    editor->ButtonGrid->SetCellValue(1, 0, "Volts");
    editor->ButtonGrid->SetCellValue(1, 2, "ATRV\\r");
    wxCommandEvent ev;
    editor->ApplyBtnClick(ev);
    EXPECT_FALSE(form->Buttons[0]->IsEnabled());
    EXPECT_TRUE(form->Buttons[1]->IsEnabled());
    // Even an event that reaches the "N/A" button sends nothing.
    send(form->Buttons[0], wxEVT_BUTTON);
    send(form->Buttons[1], wxEVT_BUTTON);
    ASSERT_TRUE(sim.waitForCommands(1, 2s));
    EXPECT_EQ(sim.commands(), std::vector<std::string> {"ATRV"});
    ASSERT_TRUE(waitFor([&] { return rawEndsWith("\n>"); }));
    EXPECT_NE(text(form->RawDataEdit).find("12.6V"), std::string::npos);
    editor->OkBtnClick(ev);
}

TEST_F(LumtarSimGui, SwitchingToHexKeepsThePromptLine)
{
    send(form->Buttons[0], wxEVT_BUTTON);
    ASSERT_TRUE(waitFor([&] { return rawEndsWith("\n>"); })) << text(form->RawDataEdit);
    send(form->HexToolButton, wxEVT_TOGGLEBUTTON);
    send(form->Buttons[0], wxEVT_BUTTON);
    // The answer's dump ends with the prompt 3E.
    ASSERT_TRUE(waitFor([&] { return text(form->RawDataEdit).find("0D 3E ") != std::string::npos; }))
        << text(form->RawDataEdit);
    const std::string all = text(form->RawDataEdit);
    EXPECT_NE(all.find("\n>\n41 54 49 0D "), std::string::npos) << all;
    EXPECT_EQ(all.find("ATI\n"), 0u) << all;
}


// Type into a node's string, then click another node: the typed text stays
// with the node it was typed for, the main window sees nothing before Apply,
// and after Apply the logger gets what the tree shows.
TEST_F(LumtarSimGui, EditorEditsStayWithTheirNodeThroughClicksAndApply)
{
    RealInput input;
    send(form->FindWindowByLabel("Buttons"), wxEVT_BUTTON);
    TButtonsConfig* editor = form->ButtonsConfig;
    editor->PageControl1->SetSelection(1);
    RealInput::settle();
    ASSERT_TRUE(editor->CmdTree->IsShownOnScreen());

    input.clickItem(editor->CmdTree, findItem(editor->CmdTree, "Z"));
    ASSERT_EQ(editor->ItemStringEdit->GetValue(), "Z\\r");
    input.clickCentre(editor->ItemStringEdit);
    input.selectAllAndDelete();
    input.type("I\\r");
    ASSERT_EQ(editor->ItemStringEdit->GetValue(), "I\\r");
    input.clickCentre(editor->ItemNameEdit);
    input.selectAllAndDelete();
    input.type("Info");
    // Straight from the name line to another node.
    input.clickItem(editor->CmdTree, findItem(editor->CmdTree, "AT"));
    EXPECT_EQ(editor->ItemNameEdit->GetValue(), "AT");
    EXPECT_EQ(editor->ItemStringEdit->GetValue(), "AT");
    EXPECT_TRUE(findItem(editor->CmdTree, "Info").IsOk());
    const auto nodes = editor->Model.CmdTree.InOrder();
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[1]->Text, "AT");
    EXPECT_EQ(nodes[1]->Command, "AT");
    EXPECT_EQ(nodes[2]->Text, "Info");
    EXPECT_EQ(nodes[2]->Command, "I\\r");
    // The root's name line is read-only; what is typed into its string stays its own.
    input.clickItem(editor->CmdTree, findItem(editor->CmdTree, "Root"));
    input.clickCentre(editor->ItemNameEdit);
    input.type("x");
    input.clickItem(editor->CmdTree, findItem(editor->CmdTree, "AT"));
    EXPECT_EQ(nodes[0]->Text, "Root");
    EXPECT_EQ(nodes[1]->Text, "AT");

    // Nothing reached the main window yet.
    EXPECT_EQ(GetFullCommandString(form->Session.Config.Menu.NodeAt(2)), "ATZ\\r");
    input.clickCentre(editor->FindWindowByLabel("Apply"));
    EXPECT_EQ(form->Session.Config.Menu.NodeAt(2)->Text, "Info");
    EXPECT_EQ(GetFullCommandString(form->Session.Config.Menu.NodeAt(2)), "ATI\\r");
    input.clickCentre(editor->FindWindowByLabel("Ok"));
    EXPECT_FALSE(editor->IsShown());

    // A double click on the main window's leaf sends what it shows.
    wxTreeItemId leaf = findItem(form->MenuTreeView, "Info");
    ASSERT_TRUE(leaf.IsOk());
    wxTreeEvent activate(wxEVT_TREE_ITEM_ACTIVATED, form->MenuTreeView, leaf);
    form->MenuTreeView->ProcessWindowEvent(activate);
    ASSERT_TRUE(sim.waitForCommands(1, 2s));
    EXPECT_EQ(sim.commands(), std::vector<std::string> {"ATI"});
    ASSERT_TRUE(waitFor([&] { return rawEndsWith("\n>"); }));
    EXPECT_NE(text(form->RawDataEdit).find(qalvo::sim::ElmInterpreter::identity()), std::string::npos);
}

// A stream without line ends: the view is appended to and trimmed, never
// longer than its line limit allows, and always what the session holds.
TEST_F(LumtarGui, AStreamWithoutLineEndsKeepsTheViewBoundedAndWhole)
{
    send(form->ConnectToolButton, wxEVT_TOGGLEBUTTON);
    ASSERT_TRUE(form->Session.Connected());
    std::string sent;
    for (int round = 0; round < 40; ++round) {
        std::string chunk(30000, static_cast<char>('A' + round % 26));
        pty.write(chunk);
        sent += chunk;
        std::this_thread::sleep_for(5ms);
        tick();
    }
    // Everything read, then idle ticks let the held-back lines show.
    ASSERT_TRUE(waitFor([&] { return form->Session.Rx.TotalBytes == sent.size(); }));
    for (int i = 0; i < 3; ++i)
        tick();
    EXPECT_TRUE(form->Session.Rx.DisplayLines.empty());
    const std::string view = text(form->RawDataEdit);
    std::string model;
    for (size_t i = 0; i < form->Session.Rx.RawLines.size(); ++i)
        model += (i ? "\n" : "") + form->Session.Rx.RawLines[i];
    EXPECT_EQ(view.size(), model.size());
    EXPECT_TRUE(view == model);
    EXPECT_LE(form->Session.Rx.RawLines.size(), kMaxDisplayLines);
    for (const std::string& line : form->Session.Rx.RawLines)
        ASSERT_LE(line.size(), kMaxLineLength);
    // The view ends with the last bytes sent.
    std::string tail = sent.substr(sent.size() - 5000);
    std::string viewTail = view;
    viewTail.erase(std::remove(viewTail.begin(), viewTail.end(), '\n'), viewTail.end());
    EXPECT_EQ(viewTail.substr(viewTail.size() - tail.size()), tail);
}

// The saved place and size are the window's before it is shown, so that no
// window manager places it first; closing keeps them.
TEST_F(LumtarGui, TheWindowIsPlacedBeforeItIsShown)
{
    form->Close(true);
    form = nullptr;
    PumpEvents();
    qalvo::test::WriteFile(root / "lumtar.ini",
                           "[Main]\nTop=140\nLeft=310\nWidth=800\nHeight=500\n[Config]\nFileName=Bench.lmx\n");
    form = new TMainForm(root.path(), root / "lumtar.ini");
    EXPECT_FALSE(form->IsShown());
    EXPECT_EQ(form->GetPosition(), wxPoint(310, 140));
    EXPECT_EQ(form->GetSize(), wxSize(800, 500));
    form->Show();
    form->FormShow();
    PumpEvents();
    EXPECT_EQ(form->GetPosition(), wxPoint(310, 140));
    form->Close(true);
    form = nullptr;
    PumpEvents();
    LumtarSettings saved;
    saved.Load(root / "lumtar.ini");
    EXPECT_EQ(saved.Left, 310);
    EXPECT_EQ(saved.Top, 140);
    EXPECT_EQ(saved.Width, 800);
    EXPECT_EQ(saved.Height, 500);
}

// A logout's SIGTERM closes the window as the user would: the session's
// changes are kept.
TEST_F(LumtarGui, SigtermIsAClose)
{
    TMainForm::InstallCloseSignals();
    form->SendEdits[2]->SetValue("ATRV\\r");
    std::raise(SIGTERM);
    for (int i = 0; i < 100 && wxTopLevelWindows.GetCount() > 0; ++i) {
        std::this_thread::sleep_for(10ms);
        PumpEvents();
    }
    ASSERT_EQ(wxTopLevelWindows.GetCount(), 0u);
    form = nullptr;
    EXPECT_NE(qalvo::test::ReadFile(root / "Bench.lmx").find("[Custom3]\r\nString=ATRV\\r\r\n"), std::string::npos);
    wxTheApp->SetSignalHandler(SIGTERM, SIG_DFL);
    wxTheApp->SetSignalHandler(SIGHUP, SIG_DFL);
}

} // namespace
