// Starts wx inside the test binary without a main loop: wxYield delivers the
// events the tests wait for.
#include <cstdlib>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/wx.h>

namespace {

class TestApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

// A failed wx assertion must fail the test, not open GTK's own dialog, which
// nothing could close.
void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
    ADD_FAILURE_AT(file.utf8_str(), line) << "wx assertion in " << func << ": " << cond << " " << msg;
}

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(TestApp);

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    // The file chooser keeps its settings through GSettings: in memory here,
    // so the tests neither need a session bus nor touch the user's settings.
    setenv("GSETTINGS_BACKEND", "memory", 0);
    if (!wxEntryStart(argc, argv)) {
        fprintf(stderr, "cannot start wx (no display?)\n");
        return 1;
    }
    // Without animations a radio button or a menu is in its final state as
    // soon as it has changed, in the tests' waits and in the screenshots.
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
    wxTheApp->CallOnInit();
    wxInitAllImageHandlers();
    wxSetAssertHandler(FailOnAssert);
    const int result = RUN_ALL_TESTS();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return result;
}
