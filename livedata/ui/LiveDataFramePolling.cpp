#include "livedata/ui/LiveDataFrame.h"

#include "livedata/LiveDebugScope.h"
#include "livedata/ui/ConfigPage.h"
#include "livedata/ui/Mode01Page.h"
#include "livedata/ui/ScanPage.h"
#include "livedata/ui/TidPage.h"
#include "livedata/ui/LivePageParts.h"
#include "parameters/OBDData.h"
#include "parameters/PidFormatTable.h"
#include "platform/Dialogs.h"
#include "platform/ui/ViewText.h"

#include <wx/listctrl.h>
#include <wx/notebook.h>

#include <cstdio>

// The live window's polling: the timer's ticks, the items of each page, and
// what their answers show.
namespace qalvo {

namespace {
// Polling ticks: often enough that replies follow each other closely, and a
// button press never waits behind one.
constexpr int kPollTickMs = 10;
} // namespace

void LiveDataFrame::OnTimer(wxTimerEvent&)
{
    // A message box shown from a poll runs events of its own: no tick inside
    // a tick, none while a handler talks to the logger.
    if (ticking_ || busy_ || closing_ || IsBeingDeleted())
        return;
    ticking_ = true;
    poller_.tick(steadyMs());
    if (checkLink()) {
        // The test results and a scan run once per press.
        if (!poller_.running() && !paused_ && notebook_->GetSelection() != kRawCanPage)
            togglePause();
        if (!poller_.running() && !poller_.busy())
            pollTimer_.Stop();
    }
    ticking_ = false;
}

void LiveDataFrame::OnNoAction(wxCommandEvent&) {}

void LiveDataFrame::startPolling()
{
    const int page = notebook_->GetSelection();
    std::unique_ptr<PollPlan> plan;
    auto rows = [this, page](bool continuous, RowPlan::Count count, RowPlan::Local local = {}) {
        return std::make_unique<RowPlan>(
            std::move(count),
            [this, page](long n, uint32_t& request) {
                uint32_t scanMode = 0;
                return requestFor(page, n, request, scanMode);
            },
            continuous, std::move(local));
    };
    switch (page) {
    case kMode01Page:
        plan = rows(true, [this] { return mode01_->list->GetItemCount(); });
        break;
    case kConfigPage:
        // "Choose Data" may have filled the lists since.
        readConfigRows();
        config_.errorCount.resize(config_.deviceCodes.size(), 0);
        // Trip values ask the vehicle nothing: they are computed in their place.
        plan = rows(
            true, [this] { return static_cast<long>(config_.deviceCodes.size()); },
            [this](long n) { return obdData && config_.isTrip(static_cast<size_t>(n)); });
        break;
    case kTidPage:
        plan = rows(false, [this] { return tid_->list->GetItemCount(); });
        break;
    case kScanPage:
        plan = std::make_unique<ScanPlan>(scan_->mode());
        break;
    default:
        return;  // the raw CAN monitor runs from idle events
    }
    poller_.start(
        std::move(plan),
        [this, page](const PollItem& item, const std::vector<EcuMessage>& messages) {
            if (item.local) {
                if (page == kConfigPage)
                    showTrip(item.index);
                return;
            }
            uint32_t request = 0;
            uint32_t scanMode = 0;
            if (requestFor(page, item.index, request, scanMode) && request == item.request)
                showPoll(page, item.index, scanMode, messages);
        },
        [this] { logPollCycle(); });
    pollTimer_.Start(kPollTickMs);
}

void LiveDataFrame::stopPolling()
{
    poller_.stop();
}

void LiveDataFrame::takeConnection()
{
    poller_.finish();
}

uint64_t LiveDataFrame::Updatepid(long n)
{
    LiveDebugScope scope("Updatepid(pidno)", 3);
    Busy busy(busy_);
    try {
        const int page = notebook_->GetSelection();
        uint32_t request = 0;
        uint32_t scanMode = 0;
        // "Choose Data" may have filled the configurable lists since.
        if (page == kConfigPage) {
            readConfigRows();
            if (n >= 0 && obdData && config_.isTrip(static_cast<size_t>(n))) {
                showTrip(n);
                return 0;
            }
        }
        if (!requestFor(page, n, request, scanMode))
            return 0;
        char line[48];
        std::snprintf(line, sizeof line, "Reqpid = %X", request);
        scope.write(line, 2);
        takeConnection();
        if (!linkReady())
            return 0;
        const std::vector<EcuMessage> answers = requests_.requestEcuMessages(request);
        if (!checkLink())
            return 0;
        showPoll(page, n, scanMode, answers);
        return pollReturnValue(answers, request);
    } catch (const std::exception& e) {
        scope.write("Updatepid Failed", 1);
        scope.write(std::string("Failure Message: ") + e.what(), 1);
        dialogs().Message("Error in Updatepid", "Message");
        return 0;
    }
}

bool LiveDataFrame::requestFor(int page, long n, uint32_t& request, uint32_t& scanMode)
{
    if (n < 0)
        return false;
    const size_t item = static_cast<size_t>(n);
    switch (page) {
    case kMode01Page:
        // Rows switched off (grey) are not asked for.
        if (n >= mode01_->list->GetItemCount() || pidFormatTable[n].pid == 0 || !mode01_->rowOn(n))
            return false;
        request = mode01RequestNumber(static_cast<int>(n));
        return true;
    case kConfigPage:
        // A trip value is no request of the vehicle.
        if (item >= config_.deviceCodes.size() || !obdData || config_.isTrip(item))
            return false;
        // Ten failures in a row switch a device code off.
        if (item < config_.errorCount.size() && config_.errorCount[item] == 10)
            return false;
        request = deviceCodeRequestNumber(config_.deviceCodes[item]);
        return true;
    case kTidPage:
        if (n >= tid_->list->GetItemCount())
            return false;
        request = tidRequestNumber(toBytes(tid_->list->GetItemText(n, 0)));
        return true;
    case kScanPage:
        scanMode = scan_->mode();
        return scanRequestNumber(scanMode, item, request);
    default:
        return false;
    }
}

void LiveDataFrame::showPoll(int page, long n, uint32_t scanMode, const std::vector<EcuMessage>& answers)
{
    LiveDebugScope scope("Updatepid(pidno)", 3);
    rString_ = pollValueText(answers);
    scope.write("RString = " + rString_, 2);
    const size_t item = static_cast<size_t>(n);
    std::string status;
    switch (page) {
    case kMode01Page: {
        const std::string text = mode01PollText(answers, static_cast<int>(n));
        mode01_->showValue(n, text);
        status = hexCell(static_cast<unsigned>(pidFormatTable[n].pid)) + " - " + text;
        break;
    }
    case kConfigPage:
        status = config_.poll(item, answers, *obdData, metricUnits != 0, logging());
        showConfigRows();
        break;
    case kTidPage: {
        const TidPollResult r = tidPollTexts(answers);
        tid_->showResult(n, r);
        status = toBytes(tid_->list->GetItemText(n, 0)) + " - " + r.columns[1];
        break;
    }
    case kScanPage: {
        const ScanPollResult r = scanPollTexts(scanMode, static_cast<uint32_t>(item), answers);
        scan_->showResult(r, scanRowsKept_);
        status = r.status;
        if (r.answered || r.unreadable)
            ++scanRowsKept_;
        if (r.answered) {
            scanResults_.push_back(r.result);
            if (!r.vinMessage.empty())
                dialogs().Message(r.vinMessage, "Message");
        }
        break;
    }
    default:
        break;
    }
    if (!status.empty())
        SetStatusText(fromBytes(status), 0);
    scope.write("Panel Update Completed", 2);
    monitor_.countPoll(steadyMs());
}

void LiveDataFrame::showTrip(long n)
{
    const std::string status = config_.pollTrip(static_cast<size_t>(n), steadyMs(), *obdData);
    showConfigRows();
    SetStatusText(fromBytes(status), 0);
}

} // namespace qalvo
