// A window closed while an open it has deferred is still waiting: the open
// never reaches the closed window, shows nothing, and the window goes.
#include <memory>

#include <wx/dnd.h>
#include <wx/weakref.h>

#include "harness.h"

namespace {

// A missing print: an open that did happen would show the open error box,
// which no script here answers.
const char kMissing[] = "/nonexistent/F0012.bmp";

}  // namespace

TEST_F(GuiTest, WindowClosedBeforeThePrintOfTheCommandLineOpensOpensNothing) {
    Start();
    std::unique_ptr<wxTimer> opener = OpenWhenSized(frame, kMissing);
    wxWeakRef<CFrame> watched(frame);
    frame->Close(true);  // what the window manager's close leads to
    frame = nullptr;
    ASSERT_TRUE(watched && watched->IsClosed());
    // Ticks while the window is closing, more than the wait ever takes.
    for (int i = 0; i < 25 && opener->IsRunning(); ++i) opener->Notify();
    EXPECT_FALSE(opener->IsRunning());
    ASSERT_TRUE(WaitFor([&] { return !watched; })) << "the closed window was not deleted";
    opener->Notify();  // a tick after the window is gone
    EXPECT_EQ(dialogs.shown.size(), 1u);  // the ID prompt alone
}

TEST_F(GuiTest, WindowClosedRightAfterADropOpensNothing) {
    Start();
    auto* target = dynamic_cast<wxFileDropTarget*>(frame->GetDropTarget());
    ASSERT_NE(target, nullptr);
    wxArrayString files;
    files.Add(kMissing);
    // What the toolkit calls once the drop has its data: the open waits
    // until the drop is over.
    ASSERT_TRUE(target->OnDropFiles(150, 150, files));
    wxWeakRef<CFrame> watched(frame);
    frame->Close(true);
    frame = nullptr;
    ASSERT_TRUE(WaitFor([&] { return !watched; })) << "the closed window was not deleted";
    EXPECT_EQ(dialogs.shown.size(), 1u);
}
