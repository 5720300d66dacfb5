// Finding one's way on a large print: classic scroll bars, and zooming with
// Ctrl + the mouse wheel at the pointer, driven by real wheel clicks.
#include <gtk/gtk.h>
#include <wx/uiaction.h>

#include "Rules.h"
#include "harness.h"

namespace {

struct WheelCounter {
    int turns = 0;
    void Turned(wxMouseEvent& e) {
        ++turns;
        e.Skip();
    }
};

// A real wheel notch (X buttons 4 and 5) where the pointer is, Ctrl held or
// not; returns once the canvas has had it.
void Wheel(wxWindow* canvas, bool up, bool ctrl) {
    WheelCounter seen;
    canvas->Bind(wxEVT_MOUSEWHEEL, &WheelCounter::Turned, &seen);
    const wxString click = wxString::Format("click %d", up ? 4 : 5);
    const wxString command = ctrl ? "xdotool keydown ctrl " + click + " keyup ctrl" : "xdotool " + click;
    // Without NODISABLE the windows would ignore input while xdotool runs.
    EXPECT_EQ(wxExecute(command, wxEXEC_SYNC | wxEXEC_NODISABLE), 0) << command;
    EXPECT_TRUE(WaitFor([&] { return seen.turns == 1; })) << "the canvas did not get the wheel";
    canvas->Unbind(wxEVT_MOUSEWHEEL, &WheelCounter::Turned, &seen);
}

struct PointerWatch {
    wxPoint at{-1, -1};
    void Moved(wxMouseEvent& e) {
        at = e.GetPosition();
        e.Skip();
    }
};

}  // namespace

TEST_F(GuiTest, CtrlWheelZoomsAtThePointerAndTheScrollBarsShowWhereThePrintGoesOn) {
    TempDir dir;
    WriteTestBmp(dir.path + "/F0012.bmp", 300, 600);
    Start();
    OpenImage(dir.path, "F0012.bmp");
    CFP* canvas = frame->cfp;
    ASSERT_EQ(canvas->zoom, 100);
    GtkScrolledWindow* scrolled = GTK_SCROLLED_WINDOW(canvas->GetHandle());
    EXPECT_FALSE(gtk_scrolled_window_get_overlay_scrolling(scrolled));
    GtkWidget* hbar = gtk_scrolled_window_get_hscrollbar(scrolled);
    GtkWidget* vbar = gtk_scrolled_window_get_vscrollbar(scrolled);
    EXPECT_FALSE(gtk_widget_get_mapped(vbar));  // the whole print is in view

    // The wheel turns where the pointer is: over the canvas, once the canvas
    // has seen it there.
    const auto pointAt = [&](wxPoint client) {
        const wxPoint screen = canvas->ClientToScreen(client);
        if (wxGetMousePosition() == screen) return;
        PointerWatch watch;
        canvas->Bind(wxEVT_MOTION, &PointerWatch::Moved, &watch);
        wxUIActionSimulator sim;
        sim.MouseMove(screen);
        EXPECT_TRUE(WaitFor([&] { return watch.at == client; })) << "the pointer did not reach the canvas";
        canvas->Unbind(wxEVT_MOTION, &PointerWatch::Moved, &watch);
    };
    // The image point under client point `at`, in each axis.
    const auto imagePoint = [&](wxPoint at) {
        int vx, vy;
        canvas->GetViewStart(&vx, &vy);
        return wxPoint(MouseToImage(at.x, vx, 10, canvas->zoom), MouseToImage(at.y, vy, 10, canvas->zoom));
    };
    const wxPoint at(150, 250);
    pointAt(at);
    const wxPoint target = imagePoint(at);
    for (int expected : {125, 150, 175, 200}) {
        Wheel(canvas, true, true);
        ASSERT_EQ(canvas->zoom, expected);
    }
    // The view can follow at 200 %: the point is back under the pointer, to
    // the scrolling's steps of 10 canvas pixels.
    const wxPoint now = imagePoint(at);
    EXPECT_LE(std::abs(now.x - target.x) * 2, 5) << now.x << " " << target.x;
    EXPECT_LE(std::abs(now.y - target.y) * 2, 5) << now.y << " " << target.y;
    // 600 x 1200 pixels are past the window both ways: the bars are there
    // without the pointer on them, and take their room beside the print.
    EXPECT_TRUE(gtk_widget_get_mapped(hbar));
    EXPECT_TRUE(gtk_widget_get_mapped(vbar));
    EXPECT_GT(gtk_widget_get_allocated_width(vbar), 0);
    EXPECT_TRUE(frame->menuBar->IsEnabled(ID_MENU_ZOOM_DOWN));

    // Without Ctrl the wheel scrolls and leaves the zoom.
    int vx, vy;
    canvas->GetViewStart(&vx, &vy);
    Wheel(canvas, false, false);
    EXPECT_TRUE(WaitFor([&] {
        int x, y;
        canvas->GetViewStart(&x, &y);
        return y > vy;
    })) << "the wheel did not scroll";
    EXPECT_EQ(canvas->zoom, 200);

    // Down the ladder to its bottom: the same steps and menu states as the commands.
    for (int expected : {175, 150, 125, 100, 90, 80, 70, 60, 50, 40, 30, 20, 10}) {
        Wheel(canvas, false, true);
        ASSERT_EQ(canvas->zoom, expected);
    }
    EXPECT_FALSE(frame->menuBar->IsEnabled(ID_MENU_ZOOM_DOWN));
    EXPECT_TRUE(frame->menuBar->IsEnabled(ID_MENU_ZOOM_UP));
    Wheel(canvas, false, true);
    EXPECT_EQ(canvas->zoom, 10);
}

namespace {

void ProvideUri(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer uri) {
    gchar* uris[] = {static_cast<gchar*>(uri), nullptr};
    gtk_selection_data_set_uris(data, uris);
}

void KeepDrag(GtkWidget*, GdkDragContext* context, gpointer drag) {
    *static_cast<GdkDragContext**>(drag) = context;
}

}  // namespace

// A print dragged from a file manager (here a GTK drag source offering its
// URI, as file managers do) and dropped on the canvas opens as if chosen.
TEST_F(GuiTest, PrintDroppedOnTheWindowOpens) {
    TempDir dir;
    WriteTestBmp(dir.path + "/F0013.BMP", 200, 150);
    Start();
    ASSERT_FALSE(frame->cfp->HasImage());

    GtkWidget* source = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* box = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(source), box);
    gtk_widget_set_size_request(box, 120, 120);
    gtk_window_move(GTK_WINDOW(source), 1000, 100);
    gtk_widget_show_all(source);
    GtkTargetEntry uriList = {const_cast<gchar*>("text/uri-list"), 0, 0};
    gtk_drag_source_set(box, GDK_BUTTON1_MASK, &uriList, 1, GDK_ACTION_COPY);
    gchar* uri = g_filename_to_uri((dir.path + "/F0013.BMP").utf8_str(), nullptr, nullptr);
    g_signal_connect(box, "drag-data-get", G_CALLBACK(ProvideUri), uri);
    GdkDragContext* drag = nullptr;
    g_signal_connect(box, "drag-begin", G_CALLBACK(KeepDrag), &drag);
    ASSERT_TRUE(WaitFor([&] { return gtk_widget_get_mapped(box); }));
    SyncWithServer();

    // Pressed on the source and moved past the drag threshold, the drag
    // begins; over the canvas, the window takes the drop once it has
    // answered that it would.
    wxUIActionSimulator sim;
    const wxPoint from(1060, 160);
    const wxPoint to = frame->cfp->ClientToScreen(wxPoint(150, 150));
    sim.MouseMove(from);
    sim.MouseDown();
    for (int i = 1; i <= 3; ++i) sim.MouseMove(from + (to - from) * i / 20);
    ASSERT_TRUE(WaitFor([&] { return drag != nullptr; })) << "no drag began";
    for (int i = 4; i <= 20; ++i) sim.MouseMove(from + (to - from) * i / 20);
    EXPECT_TRUE(WaitFor([&] { return gdk_drag_context_get_selected_action(drag) == GDK_ACTION_COPY; }))
        << "the window did not offer to take the drop";
    sim.MouseUp();
    EXPECT_TRUE(WaitFor([&] { return frame->cfp->HasImage(); }, 5000)) << "the drop opened nothing";
    EXPECT_EQ(frame->GetTitle(), "Velquist - F0013.bmp");
    EXPECT_EQ(frame->imageDir, dir.path + "/");
    EXPECT_EQ(frame->cfp->bitmap->GetWidth(), 200);
    EXPECT_TRUE(frame->menuBar->IsEnabled(ID_MENU_SAVE));

    gtk_widget_destroy(source);
    g_free(uri);
}
