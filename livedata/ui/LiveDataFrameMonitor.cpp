#include "livedata/ui/LiveDataFrame.h"

#include "livedata/LiveDebugScope.h"
#include "livedata/ui/LivePageParts.h"
#include "livedata/ui/RawCanPage.h"
#include "platform/TraceLog.h"
#include "platform/ui/ViewText.h"
#include "transport/IO_Module.h"

#include <wx/checkbox.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>

// The live window's raw CAN monitor, which runs from idle events, and the
// watch over the connection while nothing else talks to the logger.
namespace qalvo {

namespace {
// Frames shown per idle event at most: a busy bus is drained, and the
// window still answers between events.
constexpr size_t kFramesPerIdle = 2000;
// A silent bus is waited for this long per idle event, so that idle events
// do not spin.
constexpr uint32_t kIdleWaitMs = 20;
} // namespace

void LiveDataFrame::OnIdle(wxIdleEvent& event)
{
    if (busy_ || closing_ || lost_ || IsBeingDeleted())
        return;
    // The other pages poll from the timer.
    if (paused_ || notebook_->GetSelection() != kRawCanPage) {
        if (paused_)
            monitor_.restartRate(steadyMs());
        return;
    }
    takeConnection();
    // Every frame that has arrived since the last event, not one: at
    // thousands a second the rows would fall behind the bus.
    std::vector<std::string> frames = link_.Take_messages(kFramesPerIdle);
    if (frames.empty() && link_.Wait_input(kIdleWaitMs))
        frames = link_.Take_messages(kFramesPerIdle);
    if (!checkLink())
        return;
    monitor_.addDropped(link_.Take_dropped());
    const uint64_t now = steadyMs();
    const bool colorData = rawCan_->colorData->GetValue();
    std::vector<RawCanMonitor::Update> updates;
    std::string logLines;
    for (const std::string& f : frames) {
        RawCanMonitor::Update u = monitor_.processFrame(reinterpret_cast<const uint8_t*>(f.data()),
                                                        static_cast<int>(f.size()), colorData, logging(), now,
                                                        logFile_.sinceStart(now));
        if (!u.isCan) {
            Write_tracelog(u.trace);
            continue;
        }
        logLines += u.logLine;
        updates.push_back(std::move(u));
    }
    rawCan_->showUpdates(updates, monitor_);
    if (!logLines.empty())
        logFile_.write(logLines);
    if (!updates.empty())
        SetStatusText(fromBytes(updates.back().status), 0);
    SetStatusText(fromBytes(monitor_.rateText(now)), 2);
    event.RequestMore();
}

void LiveDataFrame::OnWatch(wxTimerEvent&)
{
    // Only while nobody talks to the logger: the readers notice a hang-up
    // themselves, and a message box shown here may run events of its own.
    if (ticking_ || busy_ || closing_ || lost_ || IsBeingDeleted() || poller_.busy() || poller_.running())
        return;
    if (!paused_ && notebook_->GetSelection() == kRawCanPage)
        return;
    link_.Watch();
    checkLink();
}

void LiveDataFrame::OnLogSelected(wxCommandEvent&)
{
    LiveDebugScope scope("OnLogSelected", 3);
    for (long row : selectedRows(rawCan_->list)) {
        monitor_.setState(static_cast<size_t>(row), CanRowState::Logged);
        rawCan_->paintRow(row, CanRowState::Logged);
    }
}

void LiveDataFrame::OnCanDisableSelected(wxCommandEvent&)
{
    LiveDebugScope scope("OnCanDisableSelected", 3);
    for (long row : selectedRows(rawCan_->list)) {
        monitor_.setState(static_cast<size_t>(row), CanRowState::Disabled);
        rawCan_->paintRow(row, CanRowState::Disabled);
    }
}

void LiveDataFrame::OnUpdateColor(wxCommandEvent&)
{
    LiveDebugScope scope("OnUpdateColor", 3);
    changedRowColour_ = wxColour(colourComponent(toBytes(rawCan_->colourFields[0]->GetValue())),
                                 colourComponent(toBytes(rawCan_->colourFields[1]->GetValue())),
                                 colourComponent(toBytes(rawCan_->colourFields[2]->GetValue())), 255);
}


} // namespace qalvo
