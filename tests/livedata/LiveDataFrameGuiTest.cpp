// The live scan window over a simulated logger, driven as a user drives it
// with button events: open, Reset, live values on every page, trouble codes,
// the raw CAN page, logging, close.
#include "tests/livedata/LiveWindowFixture.h"

#include "parameters/OBDData.h"
#include "setup/ui/DeviceSetupFrame.h"
#include "parameters/PidFormatTable.h"
#include "platform/DebugLog.h"

#include <algorithm>


TEST_F(LiveWindow, OpensPausedWithEveryRowUnsupported)
{
    // The fixture opens the window before each test, so these checks see it exactly as it first
    // appears, before any button is pressed.
    EXPECT_EQ(frame->GetTitle(), "Qalvo Live Data");
    EXPECT_EQ(frame->notebook()->GetPageCount(), 6u);
    EXPECT_EQ(frame->notebook()->GetPageText(5), "Raw Can Data");
    // The first command the window sends over its connection is "passthru", ahead of any vehicle
    // request.
    EXPECT_EQ(sim->commands().front(), "passthru");
    EXPECT_EQ(io->timeoutMs, 500u);
    EXPECT_TRUE(frame->paused());
    EXPECT_EQ(frame->pauseButton(LiveDataFrame::kMode01Page)->GetLabel(), "Resume");
    EXPECT_EQ(frame->pauseButton(LiveDataFrame::kScanPage)->GetLabel(), "Scan");
    wxListCtrl* mode01 = frame->list(LiveDataFrame::kMode01Page);
    // Mode $01 always lists 75 rows, even before Reset; row 11 holds PID 0x0C. Until Reset learns
    // what the vehicle supports, the row reads "No" and shows the disabled colour.
    ASSERT_EQ(mode01->GetItemCount(), 75);
    EXPECT_EQ(cell(mode01, 11, 0), "0x0C");
    EXPECT_EQ(cell(mode01, 11, 1), "No");
    EXPECT_EQ(cell(mode01, 11, 2), "ENGSPD");
    EXPECT_EQ(mode01->GetItemBackgroundColour(11), frame->disabledRowColour());
    // The test-result page starts empty because its rows come only from the TIDs Reset finds
    // supported.
    EXPECT_EQ(frame->list(LiveDataFrame::kTidPage)->GetItemCount(), 0);
    // Every page's tab is in view at once, found along the row of tabs.
    std::set<int> tabs;
    // This samples the notebook's top strip every 4 pixels across and every 6 pixels down, from y
    // 2 to 38. It collects each page index that HitTest reports, so a tab clipped out of view
    // would be missing from the set.
    for (int x = 0; x < frame->notebook()->GetSize().x; x += 4)
        for (int y = 2; y < 40; y += 6) {
            const int page = frame->notebook()->HitTest(wxPoint(x, y));
            if (page != wxNOT_FOUND)
                tabs.insert(page);
        }
    EXPECT_EQ(tabs.size(), 6u);
    // A second request raises the same window.
    EXPECT_EQ(OpenLiveDataFrame(*io), frame);

    // "Resume" runs until "Pause".
    press(LiveDataFrame::ID_PAUSE);
    EXPECT_FALSE(frame->paused());
    EXPECT_EQ(frame->pauseButton(LiveDataFrame::kMode01Page)->GetLabel(), "Pause");
    // Pumping events lets any queued polling work run. The window must still be running
    // afterwards, not paused by its own first cycle.
    qalvo::test::PumpEvents();
    EXPECT_FALSE(frame->paused());
    // The Pause/Resume buttons on the other pages follow the same running state, so the config
    // page's button changes as well.
    EXPECT_EQ(frame->pauseButton(LiveDataFrame::kConfigPage)->GetLabel(), "Pause");
    press(LiveDataFrame::ID_PAUSE);
    EXPECT_TRUE(frame->paused());
    EXPECT_EQ(frame->pauseButton(LiveDataFrame::kMode01Page)->GetLabel(), "Resume");
}

TEST_F(LiveWindow, ResetFillsTheListsAndTheProtocol)
{
    reset();
    wxListCtrl* mode01 = frame->list(LiveDataFrame::kMode01Page);
    ASSERT_EQ(mode01->GetItemCount(), 75);
    EXPECT_EQ(cell(mode01, 11, 1), "Yes");
    EXPECT_EQ(mode01->GetItemBackgroundColour(11), *wxWHITE);
    // Row 1 stays "No" after Reset, so only the PIDs in the vehicle's support masks become "Yes".
    EXPECT_EQ(cell(mode01, 1, 1), "No");
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(1), "ISO 15765-4 (CAN 11/500)");
    wxListCtrl* tids = frame->list(LiveDataFrame::kTidPage);
    ASSERT_EQ(tids->GetItemCount(), 3);
    EXPECT_EQ(cell(tids, 1, 0), "0x21");
    EXPECT_EQ(cell(tids, 1, 1), "Catalyst Monitor Bank 1");

    // Row buttons.
    press(LiveDataFrame::ID_ENABLE_SELECTED);
    // With nothing selected, the row buttons show a message instead of changing any row.
    EXPECT_EQ(dialogs->messages().back(), "No items selected for action.");
    press(LiveDataFrame::ID_DISABLE_ALL);
    EXPECT_EQ(mode01->GetItemBackgroundColour(11), frame->disabledRowColour());
    // Selecting row 11 by its list state is how a user's click looks to the Enable Selected
    // handler.
    mode01->SetItemState(11, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    press(LiveDataFrame::ID_ENABLE_SELECTED);
    EXPECT_EQ(mode01->GetItemBackgroundColour(11), *wxWHITE);
    press(LiveDataFrame::ID_UNITS);
    EXPECT_EQ(metricUnits, 1);
    EXPECT_EQ(frame->unitsButton(1)->GetLabel(), "Metric Units");
    press(LiveDataFrame::ID_ENABLE_ALL);
    EXPECT_EQ(metricUnits, 0);
    // The labels name the units the values are now shown in.
    EXPECT_EQ(frame->unitsButton(0)->GetLabel(), "Imperial Units");
    EXPECT_EQ(frame->unitsButton(1)->GetLabel(), "Imperial Units");
    EXPECT_EQ(mode01->GetItemBackgroundColour(11), *wxWHITE);
    // Enable All turns on only supported rows, so unsupported row 1 keeps the disabled colour.
    EXPECT_EQ(mode01->GetItemBackgroundColour(1), frame->disabledRowColour());

    // Polling a row writes its value.
    EXPECT_EQ(frame->Updatepid(11), 0x1AF8u);
    EXPECT_EQ(cell(mode01, 11, 3), "1726.0 rpm");
    // RString holds the data bytes of the last reply as hex text.
    EXPECT_EQ(frame->RString(), "1AF8");
}

TEST_F(LiveWindow, ReadAndClearTroubleCodes)
{
    reset();
    // The read button lives on the trouble-code page, so that page is shown first.
    showPage(LiveDataFrame::kDtcPage);
    press(LiveDataFrame::ID_READ_DTCS);
    wxListCtrl* dtcs = frame->list(LiveDataFrame::kDtcPage);
    // Both ECUs' codes, each with the ECU that sent it.
    ASSERT_EQ(dtcs->GetItemCount(), 5);
    EXPECT_EQ(cell(dtcs, 0, 0), "Active");
    EXPECT_EQ(cell(dtcs, 0, 1), "P0133");
    EXPECT_EQ(cell(dtcs, 0, 2), "Powertrain, ISO/SAE, Fuel and Air Metering");
    EXPECT_EQ(cell(dtcs, 0, 3), "7E8");
    EXPECT_EQ(cell(dtcs, 2, 1), "P0700");
    EXPECT_EQ(cell(dtcs, 2, 3), "7E9");
    EXPECT_EQ(cell(dtcs, 3, 0), "Pending");
    // The code numbers run parallel to the list rows; the final -1 belongs to the "No DTCs" row
    // that the serial test shows for ECU 7E9.
    EXPECT_EQ(frame->dtcNumbers(), (std::vector<int>{0x0133, 0x01AB, 0x0700, 0x0300, -1}));

    // Selecting a code shows the makers' descriptions.
    wxListEvent select(wxEVT_LIST_ITEM_SELECTED, LiveDataFrame::ID_DTC_LIST);
    select.m_itemIndex = 0;
    select.SetEventObject(dtcs);
    // The selection event is sent straight to the list's handler with the row index set, as a
    // click would deliver it.
    dtcs->GetEventHandler()->ProcessEvent(select);
    EXPECT_GE(frame->dtcDetailList()->GetItemCount(), 1);

    // No: nothing is sent.
    const size_t before = sim->commands().size();
    // The recording dialogs answer the next confirmation with this queued value; false declines
    // the clear.
    dialogs->answers.push_back(false);
    press(LiveDataFrame::ID_CLEAR_DTCS);
    EXPECT_EQ(sim->commands().size(), before);
    EXPECT_EQ(dtcs->GetItemCount(), 5);

    dialogs->answers.push_back(true);
    press(LiveDataFrame::ID_CLEAR_DTCS);
    // A plain message, not a question, reports the outcome of the clear.
    EXPECT_EQ(dialogs->records.back().kind, "message");
    EXPECT_EQ(dialogs->messages().back(), "Codes cleared successfully.");
    ASSERT_EQ(dtcs->GetItemCount(), 4);
    // After a successful clear the list is read again; its four rows each read "No DTCs", matching
    // the serial test after a clear.
    EXPECT_EQ(cell(dtcs, 0, 1), "No DTCs");
    EXPECT_EQ(cell(dtcs, 1, 3), "7E9");
    select.m_itemIndex = 0;
    dtcs->GetEventHandler()->ProcessEvent(select);
    // A "No DTCs" row has no code to look up, so the detail list is left empty.
    EXPECT_EQ(frame->dtcDetailList()->GetItemCount(), 0);
}

TEST_F(LiveWindow, RawCanPageMonitorsAndLogs)
{
    showPage(LiveDataFrame::kRawCanPage);
    // On this page the Pause button is labelled "Scan" and starts the raw CAN monitor.
    press(LiveDataFrame::ID_PAUSE);  // "Scan"
    EXPECT_FALSE(frame->paused());
    wxListCtrl* can = frame->list(LiveDataFrame::kRawCanPage);
    const auto until = std::chrono::steady_clock::now() + 5s;
    // Frames arrive on a background stream. Pumping for up to five seconds gives the three
    // distinct IDs the standard vehicle sends time to land as rows.
    while (can->GetItemCount() < 3 && std::chrono::steady_clock::now() < until)
        qalvo::test::PumpEvents();
    ASSERT_EQ(can->GetItemCount(), 3);
    EXPECT_EQ(cell(can, 0, 0), "E0 0x0C9");
    EXPECT_EQ(cell(can, 0, 1), "00 1A F8 00 32 00 00 00");
    EXPECT_EQ(cell(can, 2, 0), "E3 0x18FEF100");
    // Status field 2 shows the frame rate, so the text ends in " Hz".
    EXPECT_TRUE(frame->GetStatusBar()->GetStatusText(2).EndsWith(" Hz"));

    // Start a log on this page.
    frame->folderPicker(2)->SetPath(settings.savePath());
    // The log check box on this page is index 2. Ticking it opens a file in the folder chosen
    // above.
    tick(frame->logCheckBox(2), true);
    ASSERT_TRUE(frame->logging());
    // The folder picker is locked while a log is open, so the path cannot change under it.
    EXPECT_FALSE(frame->folderPicker(2)->IsEnabled());
    // A few event pumps let frames reach the open log before it is closed.
    for (int i = 0; i < 5; ++i)
        qalvo::test::PumpEvents();
    // Switching pages is refused while logging.
    wxBookCtrlEvent changing(wxEVT_NOTEBOOK_PAGE_CHANGING, LiveDataFrame::ID_NOTEBOOK, LiveDataFrame::kMode01Page,
                             LiveDataFrame::kRawCanPage);
    changing.SetEventObject(frame->notebook());
    frame->notebook()->GetEventHandler()->ProcessEvent(changing);
    EXPECT_FALSE(changing.IsAllowed());
    EXPECT_EQ(dialogs->messages().back(), "Sorry, you cannot switch tabs while logging data.");
    const std::string path = frame->logPath();
    tick(frame->logCheckBox(2), false);
    EXPECT_FALSE(frame->logging());
    EXPECT_TRUE(frame->folderPicker(2)->IsEnabled());
    const std::string log = qalvo::test::ReadFile(path);
    // A reverse find from position 0 that returns 0 means the log starts with this header.
    EXPECT_EQ(log.rfind("dT,CANID,CANMSG\r\nTIME: ", 0), 0u) << log;
    EXPECT_NE(log.find("\r\nSUP E0: 0\r\n"), std::string::npos);
    EXPECT_NE(log.find(",E0 0x0C9,00 1A F8 00 32 00 00 00\r"), std::string::npos) << log;

    // Row buttons and colours.
    press(LiveDataFrame::ID_LOG_SELECTED);
    EXPECT_EQ(dialogs->messages().back(), "No items selected for action.");
    can->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    press(LiveDataFrame::ID_CAN_DISABLE_SELECTED);
    EXPECT_EQ(can->GetItemBackgroundColour(0), frame->disabledRowColour());
    EXPECT_EQ(frame->canMonitor().rows()[0].state, CanRowState::Disabled);
    frame->colourField(0)->SetValue("255");
    frame->colourField(1)->SetValue("abc");
    frame->colourField(2)->SetValue("300");
    press(LiveDataFrame::ID_UPDATE_COLOR);
    // The expected colour shows the non-numeric green field becoming 0, and 300 for blue wrapping
    // to 44, that is 300 minus 256.
    EXPECT_EQ(frame->changedRowColour(), wxColour(255, 0, 44));

    // Leaving the page pauses the monitor.
    showPage(LiveDataFrame::kScanPage);
    EXPECT_TRUE(frame->paused());

    // Closed while running on the raw CAN page, as the tray's disconnect
    // does it, the window reads nothing more from the connection it was given.
    showPage(LiveDataFrame::kRawCanPage);
    press(LiveDataFrame::ID_PAUSE);
    frame->Close(true);
    // Dropping the connection right after the close means any further read by the window would
    // reach an IO_Module that no longer exists. The pump lets wxWidgets' deferred destroy run, so
    // openLiveDataFrame goes back to null.
    io.reset();
    qalvo::test::PumpEvents();
    EXPECT_EQ(openLiveDataFrame, nullptr);
}

TEST_F(LiveWindow, ScanAndCompatibilityReport)
{
    reset();
    showPage(LiveDataFrame::kScanPage);
    press(LiveDataFrame::ID_COMPAT_SAVE);
    // With no scan results yet, saving shows a message and asks for no path.
    EXPECT_EQ(dialogs->messages().back(), "No Results To Save");
    // On the scan page the argument is a PID, not a row as on the mode $01 page.
    EXPECT_EQ(frame->Updatepid(0x0C), 0x1AF8u);
    EXPECT_EQ(frame->Updatepid(0x100), 0u);  // refused in mode 01
    // Each result reads mode, PID in lowercase hex without padding, and reply bytes. PID 0x0C
    // gives "c", and the reply is 41 0C followed by the data 1A F8.
    ASSERT_EQ(frame->scanResults(), std::vector<std::string>{"1,c,410C1AF8"});
    wxListCtrl* scan = frame->list(LiveDataFrame::kScanPage);
    ASSERT_EQ(scan->GetItemCount(), 1);
    EXPECT_EQ(cell(scan, 0, 2), "41 0C 1A F8");
    // The queued path answers the save dialog that the second press opens.
    dialogs->paths.push_back(settings / "compat.txt");
    press(LiveDataFrame::ID_COMPAT_SAVE);
    // Each saved result is followed by a carriage return.
    EXPECT_EQ(qalvo::test::ReadFile(settings / "compat.txt"), "1,c,410C1AF8\r");
}

TEST_F(LiveWindow, LoggingRefusesAMissingFolderAndClosingEndsTheLog)
{
    showPage(LiveDataFrame::kMode01Page);
    frame->folderPicker(0)->SetPath(settings / "missing");
    tick(frame->logCheckBox(0), true);
    EXPECT_FALSE(frame->logging());
    EXPECT_EQ(dialogs->messages().back(), "Invalid save directory.");
    // A refused log unticks the box again, so the box never shows logging that is not happening.
    EXPECT_FALSE(frame->logCheckBox(0)->GetValue());

    // Asked for a name: a cancelled choice opens nothing, a chosen one is used.
    frame->folderPicker(0)->SetPath(settings.savePath());
    frame->promptCheckBox(0)->SetValue(true);
    // With prompting on and no path queued, the save dialog counts as cancelled, and no log opens.
    tick(frame->logCheckBox(0), true);
    EXPECT_FALSE(frame->logging());
    EXPECT_EQ(dialogs->records.back().kind, "save");
    EXPECT_EQ(dialogs->records.back().text, "Save data");
    EXPECT_TRUE(frame->folderPicker(0)->IsEnabled());
    dialogs->paths.push_back(settings / "chosen.qrd");
    tick(frame->logCheckBox(0), true);
    ASSERT_TRUE(frame->logging());
    EXPECT_EQ(frame->logPath(), settings / "chosen.qrd");
    // The prompt box is locked while a log is open and freed again when the log ends.
    EXPECT_FALSE(frame->promptCheckBox(0)->IsEnabled());
    tick(frame->logCheckBox(0), false);
    EXPECT_TRUE(frame->promptCheckBox(0)->IsEnabled());
    frame->promptCheckBox(0)->SetValue(false);

    tick(frame->logCheckBox(0), true);
    ASSERT_TRUE(frame->logging());
    const std::string path = frame->logPath();
    // Closing the window ends the open log, so the file can be read in full right after.
    frame->Close(true);
    qalvo::test::PumpEvents();
    EXPECT_EQ(openLiveDataFrame, nullptr);
    // No mode $01 row is switched on before Reset: the header has no columns.
    EXPECT_EQ(qalvo::test::ReadFile(path).rfind("dT\r\nTIME: ", 0), 0u);
    // The next request opens a fresh window.
    frame = OpenLiveDataFrame(*io);
    ASSERT_NE(frame, nullptr);
    EXPECT_FALSE(frame->logging());
}

TEST_F(LiveWindow, TestResultsArePolledIntoTheirRow)
{
    reset();
    showPage(LiveDataFrame::kTidPage);
    wxListCtrl* tids = frame->list(LiveDataFrame::kTidPage);
    ASSERT_EQ(tids->GetItemCount(), 3);
    // Row 0 of the test-result page is TID 0x01, polled here by row index.
    frame->Updatepid(0);
    EXPECT_EQ(cell(tids, 0, 2), "0x0a");
    EXPECT_EQ(cell(tids, 0, 5), "Minimum");
    EXPECT_EQ(frame->Updatepid(7), 0u);  // no such row: nothing sent
}

TEST_F(LiveWindow, UseConfigFileFillsTheConfigurablePage)
{
    OBDData obd(false);
    obdData = &obd;
    const std::string file = settings / "config.txt";
    // The code for mode $01 PID 0C is taken from OBDData rather than written out, so the file
    // holds whatever code the table gives that PID.
    const std::string rpm = obd.codesForPid("M01", "0C").at(0);
    qalvo::test::WriteFile(file, "B0000010C|L00000005\nDBC1|" + rpm + "\n");
    reset();
    showPage(LiveDataFrame::kConfigPage);
    frame->configFilePicker()->SetPath(settings / "missing.txt");
    press(LiveDataFrame::ID_USE_CONFIG);
    // A path to a file that does not exist is refused with a message, and the page stays
    // unchanged.
    EXPECT_EQ(dialogs->messages().back(), "Invalid File Path.");
    frame->configFilePicker()->SetPath(file);
    press(LiveDataFrame::ID_USE_CONFIG);
    wxListCtrl* config = frame->list(LiveDataFrame::kConfigPage);
    ASSERT_EQ(config->GetItemCount(), 1);
    EXPECT_EQ(cell(config, 0, 0), "B0000010C");
    // The device-code column is widened to fit its text after the file is loaded.
    EXPECT_GT(config->GetColumnWidth(0), config->GetTextExtent("B0000010C").x) << "the device code fits its column";
    EXPECT_EQ(frame->configData().deviceCodes, std::vector<std::string>{"B0000010C"});
    // Row 0 of the configurable page polls engine speed, so it returns the same 0x1AF8 as mode $01
    // PID 0C.
    EXPECT_EQ(frame->Updatepid(0), 0x1AF8u);
    EXPECT_NE(cell(config, 0, 2).Find("1726"), wxNOT_FOUND) << cell(config, 0, 2);

    // "Choose Data" opens the device-setup window in its second mode; a
    // second press raises the same window.
    press(LiveDataFrame::ID_CHOOSE_DATA);
    DeviceSetupFrame* setup = openDeviceSetupFrame;
    ASSERT_NE(setup, nullptr);
    // A device-setup window opened from this page runs in setup mode 2.
    EXPECT_EQ(setup->GetSetupMode(), 2);
    press(LiveDataFrame::ID_CHOOSE_DATA);
    EXPECT_EQ(openDeviceSetupFrame, setup);
    setup->Close(true);
    qalvo::test::PumpEvents();
    // Refused while the tray's device-setup window is open.
    DeviceSetupFrame* trays = OpenDeviceSetupFrame();
    ASSERT_NE(trays, nullptr);
    press(LiveDataFrame::ID_CHOOSE_DATA);
    EXPECT_EQ(dialogs->messages().back(), "Device Setup Frame must be closed in order to proceed.");
    EXPECT_EQ(openDeviceSetupFrame, trays);
    trays->Close(true);
    qalvo::test::PumpEvents();

    // Its "Update" fills the page's lists and code arrays, as here.
    const std::string speed = obd.codesForPid("M01", "0D").at(0);
    // All three lists are emptied first, so only the speed entry below remains.
    frame->configCodeList()->DeleteAllItems();
    frame->configNameList()->DeleteAllItems();
    frame->configPcodeList()->DeleteAllItems();
    frame->configCodeList()->InsertItem(0, "B0000010D");
    frame->configCodeList()->SetItem(0, 1, "Vehicle Speed");
    frame->configNameList()->InsertItem(0, "Vehicle Speed");
    frame->configPcodeList()->InsertItem(0, speed);
    frame->configData().deviceCodes = {"B0000010D"};
    frame->configData().paramCodes = {speed};
    frame->configData().deviceParamCodes = {{speed}};
    // The reply data 0x32 is 50, which the serial test shows as "50.0 kph".
    EXPECT_EQ(frame->Updatepid(0), 0x32u);
    ASSERT_EQ(config->GetItemCount(), 1);
    EXPECT_EQ(cell(config, 0, 0), "B0000010D");
    // Both ECUs answer the speed.
    EXPECT_NE(cell(config, 0, 2).Find(" | "), wxNOT_FOUND) << cell(config, 0, 2);
    // obd is a local, so the global pointer is cleared before it goes out of scope with the test.
    obdData = nullptr;
}

TEST_F(LiveWindow, HandlersOpenAndCloseTheirDebugScopes)
{
    {
        DebugLog log(5, 5);
        debugLog = &log;
        reset();
        showPage(LiveDataFrame::kDtcPage);
        press(LiveDataFrame::ID_READ_DTCS);
        // The global pointer is cleared before the local log is closed and destroyed at the end of
        // the block.
        debugLog = nullptr;
        log.Close();
    }
    const std::string text = qalvo::test::ReadFile(settings.savePath() + "/debuglog.txt");
    // Both the Start and Stop lines carry depth 1, so OnReset's scope is closed before the
    // trouble-code read opens its own at the same depth.
    EXPECT_NE(text.find("-Start-1-- OnReset ----"), std::string::npos) << text;
    EXPECT_NE(text.find("-Stop-1--- OnReset ----"), std::string::npos);
    EXPECT_NE(text.find("-Start-1-- On DtcRead Started ----"), std::string::npos);
    EXPECT_NE(text.find("Dtcs Read Ended"), std::string::npos);
    // No "Irregular" line is written while the two handlers run.
    EXPECT_EQ(text.find("Irregular"), std::string::npos);
}

TEST_F(LiveWindow, LiveValuesOnEveryPage)
{
    OBDData obd(false);
    obdData = &obd;
    reset();
    wxListCtrl* mode01 = frame->list(LiveDataFrame::kMode01Page);
    const long rpm = findPidRow(0x0C);

    // Mode $01, logged: the log starts the polling, a data line per cycle.
    frame->folderPicker(0)->SetPath(settings.savePath());
    // Starting a log on mode $01 also starts polling, which the next check confirms.
    tick(frame->logCheckBox(0), true);
    ASSERT_TRUE(frame->logging());
    EXPECT_FALSE(frame->paused());
    EXPECT_GE(valuesSeen(mode01, rpm, 3, 3).size(), 3u) << "engine speed moves between polls";
    EXPECT_NE(cell(mode01, findPidRow(0x0D), 3).Find(" | "), wxNOT_FOUND) << "both ECUs answer the speed";
    // Status field 0 shows hex text beginning with "0x" while polling runs.
    EXPECT_TRUE(frame->GetStatusBar()->GetStatusText(0).StartsWith("0x"));
    const std::string path = frame->logPath();
    tick(frame->logCheckBox(0), false);
    // Ending the log does not stop polling, so Pause is pressed separately.
    press(LiveDataFrame::ID_PAUSE);
    EXPECT_TRUE(frame->paused());
    const std::string log = qalvo::test::ReadFile(path);
    const size_t data = log.find("SUP E0: 0\r\n");
    ASSERT_NE(data, std::string::npos) << log;
    // The header line "SUP E0: 0" plus its CR LF is 11 characters long, so the data lines begin 11
    // characters past where it is found.
    const std::string lines = log.substr(data + 11);
    EXPECT_GE(std::count(lines.begin(), lines.end(), '\r'), 2) << log;
    // Each data line starts with the number for the dT column.
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(lines[0]))) << lines;
    EXPECT_NE(lines.find(" rpm,"), std::string::npos) << lines;

    // The configurable page.
    const std::string file = settings / "config.txt";
    qalvo::test::WriteFile(file, "B0000010C|B0000010D\nDBC1|" + obd.codesForPid("M01", "0C").at(0) + "|" +
                                     obd.codesForPid("M01", "0D").at(0) + "\n");
    showPage(LiveDataFrame::kConfigPage);
    frame->configFilePicker()->SetPath(file);
    press(LiveDataFrame::ID_USE_CONFIG);
    wxListCtrl* config = frame->list(LiveDataFrame::kConfigPage);
    ASSERT_EQ(config->GetItemCount(), 2);
    // Resume polls the two configured rows; the second Pause stops it again before the page
    // changes.
    press(LiveDataFrame::ID_PAUSE);
    EXPECT_GE(valuesSeen(config, 0, 2, 2).size(), 2u);
    EXPECT_NE(cell(config, 1, 2), "");
    press(LiveDataFrame::ID_PAUSE);

    // Test results: one pass per press, then the button reads "Resume" again.
    showPage(LiveDataFrame::kTidPage);
    press(LiveDataFrame::ID_PAUSE);
    EXPECT_EQ(frame->pauseButton(LiveDataFrame::kTidPage)->GetLabel(), "Pause");
    // A test-result pass runs once and then pauses on its own, so waiting for paused marks the end
    // of that pass.
    ASSERT_TRUE(waitFor([&] { return frame->paused(); }));
    wxListCtrl* tids = frame->list(LiveDataFrame::kTidPage);
    for (long row = 0; row < tids->GetItemCount(); ++row)
        EXPECT_EQ(cell(tids, row, 5), "Minimum") << row;
    EXPECT_EQ(frame->pauseButton(LiveDataFrame::kTidPage)->GetLabel(), "Resume");

    // A scan of mode $01: every PID once; the answered ones stay listed.
    showPage(LiveDataFrame::kScanPage);
    press(LiveDataFrame::ID_PAUSE);
    EXPECT_EQ(frame->pauseButton(LiveDataFrame::kScanPage)->GetLabel(), "Pause");
    // A full mode $01 scan sends every PID once, so the wait allows up to 20 seconds.
    ASSERT_TRUE(waitFor([&] { return frame->paused(); }, 20s));
    EXPECT_EQ(frame->pauseButton(LiveDataFrame::kScanPage)->GetLabel(), "Scan");
    const auto& results = frame->scanResults();
    EXPECT_GE(results.size(), 20u);
    EXPECT_EQ(results.front(), "1,0,4100981B8013");
    // PID 0x49 appears as "49" and is kept because the vehicle answered it.
    EXPECT_NE(std::find(results.begin(), results.end(), "1,49,414926"), results.end());
    // The scan list has one row for each stored result.
    EXPECT_EQ(frame->list(LiveDataFrame::kScanPage)->GetItemCount(), static_cast<int>(results.size()));
    obdData = nullptr;
}

TEST_F(LiveWindow, ButtonsAnswerAtOnceWhileTheVehicleIsSlow)
{
    reset();
    // The answer takes far longer than a loaded machine needs to handle a press:
    // a press that waited for the answer shows, one that did not passes even
    // under a sanitizer on a busy machine.
    sim::Faults slow;
    // Each reply is held back two seconds, so the Pause handler can only finish within a second if
    // it does not wait for the poll in flight.
    slow.replyDelayMs = 2000;
    sim->setFaults(slow);
    const size_t before = sim->commands().size();
    press(LiveDataFrame::ID_PAUSE);
    ASSERT_TRUE(waitFor([&] { return sim->commands().size() > before; }));
    // The short sleep makes sure the poll is already waiting on its delayed reply when Pause
    // arrives.
    std::this_thread::sleep_for(50ms);
    const auto pressed = std::chrono::steady_clock::now();
    wxCommandEvent pause(wxEVT_BUTTON, LiveDataFrame::ID_PAUSE);
    pause.SetEventObject(frame->pauseButton(LiveDataFrame::kMode01Page));
    // The event is queued, not processed directly, so it is handled by the event loop the way a
    // real click is.
    frame->pauseButton(LiveDataFrame::kMode01Page)->GetEventHandler()->AddPendingEvent(pause);
    ASSERT_TRUE(waitFor([&] { return frame->paused(); }, 4s));
    EXPECT_LT(std::chrono::steady_clock::now() - pressed, 1000ms);
    EXPECT_EQ(frame->pauseButton(LiveDataFrame::kMode01Page)->GetLabel(), "Resume");
    // Clearing the faults keeps the delay from reaching later steps.
    sim->setFaults({});
}

TEST_F(LiveWindow, ANewWindowConnectsWhateverTheLastOneLeftOn)
{
    reset();  // leaves reply headers on
    closeWindow();
    // Closing the window leaves the adapter's reply headers switched on.
    EXPECT_TRUE(sim->settings().headers);
    openWindow();
    reset();
    // Reset on the new window raises no message, even though the adapter was left with headers on.
    EXPECT_TRUE(dialogs->messages().empty()) << dialogs->messages().front();
    press(LiveDataFrame::ID_PAUSE);
    EXPECT_GE(valuesSeen(frame->list(LiveDataFrame::kMode01Page), findPidRow(0x0C), 3, 2).size(), 2u);
}

TEST_F(LiveWindow, ASlowAdapterConnects)
{
    sim::Vehicle car = movingCar();
    // The slow flag delays answers with a search first, and trailingSpace leaves a blank after the
    // last byte, as the serial test describes.
    car.adapter.slow = true;
    car.adapter.trailingSpace = true;
    restart(car);
    reset();
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(1), "ISO 15765-4 (CAN 11/500)");
    EXPECT_EQ(cell(frame->list(LiveDataFrame::kMode01Page), findPidRow(0x0C), 1), "Yes");

    // A bus that never answers is shown as it is.
    car.adapter = {};
    car.adapter.connectError = "BUS INIT: ...ERROR";
    restart(car);
    press(LiveDataFrame::ID_RESET);
    ASSERT_FALSE(dialogs->messages().empty());
    EXPECT_EQ(dialogs->messages().back(),
              "Unable to communicate with vehicle:\n\nBUS INIT: ...ERROR\n\nPlease check all connections and try again.");
    // When the connect fails, the protocol field in the status bar is cleared, not left showing
    // the old value.
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(1), "");
}
