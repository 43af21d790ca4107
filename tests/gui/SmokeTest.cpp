/*
 * Shows a frame holding one button, pumps events, closes it, and expects that pumping again leaves
 * no top-level window behind.
 */
#include "tests/gui/GuiHarness.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/sizer.h>

TEST(GuiHarness, OpensAndClosesAFrame)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, "Smoke");
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxButton(frame, wxID_OK, "OK"));
    frame->SetSizerAndFit(sizer);
    frame->Show();
    qalvo::test::PumpEvents();
    EXPECT_TRUE(frame->IsShown());
    frame->Close(true);
    // Close(true) alone leaves the frame listed; it is deleted only when these events run.
    qalvo::test::PumpEvents();
    EXPECT_EQ(wxTopLevelWindows.GetCount(), 0u);
}
