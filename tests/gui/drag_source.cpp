// A file manager's part in a drop, for the shell tests: a window whose box
// offers one file's URI to be dragged. It says on standard output when the
// drag has begun ("began"), when the window under it would take the file
// ("accepted") and when the target asks for the file ("asked"). Given a
// process id, it stops that process as the target asks, before the answer
// is sent, so that a test can close the target while the drop is under way.
//   drag_source URI [PID]
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <gtk/gtk.h>

namespace {

const char* uri = nullptr;
pid_t target = 0;

void Say(const char* what) {
    std::printf("%s\n", what);
    std::fflush(stdout);
}

void ActionChanged(GdkDragContext*, GdkDragAction action, gpointer) {
    if (action == GDK_ACTION_COPY) Say("accepted");
}

void Began(GtkWidget*, GdkDragContext* context, gpointer) {
    g_signal_connect(context, "action-changed", G_CALLBACK(ActionChanged), nullptr);
    Say("began");
}

void Asked(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
    if (target > 0) kill(target, SIGSTOP);
    Say("asked");
    gchar* uris[] = {const_cast<gchar*>(uri), nullptr};
    gtk_selection_data_set_uris(data, uris);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: drag_source URI [PID]\n");
        return 2;
    }
    uri = argv[1];
    if (argc > 2) target = static_cast<pid_t>(std::atol(argv[2]));
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Drag source");
    GtkWidget* box = gtk_event_box_new();
    gtk_widget_set_size_request(box, 160, 160);
    gtk_container_add(GTK_CONTAINER(window), box);
    GtkTargetEntry uriList = {const_cast<gchar*>("text/uri-list"), 0, 0};
    gtk_drag_source_set(box, GDK_BUTTON1_MASK, &uriList, 1, GDK_ACTION_COPY);
    g_signal_connect(box, "drag-begin", G_CALLBACK(Began), nullptr);
    g_signal_connect(box, "drag-data-get", G_CALLBACK(Asked), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
