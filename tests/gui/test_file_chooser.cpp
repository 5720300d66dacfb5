// The real GTK file chooser: the print that opens is the one chosen, in
// whatever folder the chooser was showing, and the filters list every name
// the program opens.
#include <wx/filename.h>

#include <gtk/gtk.h>

#include "harness.h"

namespace {

bool SamePixels(const wxImage& a, const wxImage& b) {
    return a.GetSize() == b.GetSize() && memcmp(a.GetData(), b.GetData(), size_t(a.GetWidth()) * a.GetHeight() * 3) == 0;
}

wxImage LoadBmp(const wxString& path) {
    wxImage image;
    EXPECT_TRUE(image.LoadFile(path, wxBITMAP_TYPE_BMP)) << path;
    return image;
}

}  // namespace

class FileChooserTest : public GuiTest {
protected:
    // "File" > "Open image file..." from the keyboard, as the menu bar takes it.
    void OpenFromTheMenu() { ChooseFromFileMenu(1); }

    TempDir dir;
};

TEST_F(FileChooserTest, PrintChosenInAnotherFolderOpensAndIsSavedBesideIt) {
    // Data sets reuse names across subject folders: the chooser shows the
    // top folder, which holds a different F0012.bmp, and the examiner types
    // a path into the sub-folder.
    WriteTestBmp(dir.path + "/F0012.bmp", 80, 60);
    wxMkdir(dir.path + "/s02");
    wxMkdir(dir.path + "/s03");
    WriteTestBmp(dir.path + "/s02/F0012.bmp", 120, 90);
    WriteTestBmp(dir.path + "/s03/P7.BMP", 70, 110);
    Start();

    dialogs.TypeInChooser("s02/F0012.bmp", dir.path);
    OpenFromTheMenu();
    ASSERT_TRUE(frame->cfp->HasImage());
    EXPECT_TRUE(SamePixels(frame->cfp->bitmap->ConvertToImage(), LoadBmp(dir.path + "/s02/F0012.bmp")));
    EXPECT_EQ(frame->GetTitle(), "Velquist - F0012.bmp");
    EXPECT_EQ(frame->imageDir, dir.path + "/s02/");
    EXPECT_EQ(frame->imageName, "F0012");

    // A complete annotation lands beside the chosen print, not in the folder shown.
    CForm* panel = frame->cform;
    MarkMinutia(wxPoint(30, 30), wxPoint(60, 30), 1, 1);
    for (wxRadioBox* b : {panel->fp_rb_type, panel->fp_rb_quality, panel->fp_rb_complet}) ChooseRadio(b, 1);
    dialogs.Ok();
    wxCommandEvent save(wxEVT_MENU, ID_MENU_SAVE);
    frame->ProcessWindowEvent(save);
    EXPECT_EQ(dialogs.shown.back().message, "Minutiae were saved succesfully.");
    EXPECT_TRUE(wxFileExists(dir.path + "/s02/F0012-07.gtm"));
    EXPECT_FALSE(wxFileExists(dir.path + "/F0012-07.gtm"));

    // An upper-case bitmap name, typed relative to the folder shown.
    dialogs.TypeInChooser("s03/P7.BMP", dir.path);
    OpenFromTheMenu();
    EXPECT_TRUE(SamePixels(frame->cfp->bitmap->ConvertToImage(), LoadBmp(dir.path + "/s03/P7.BMP")));
    EXPECT_EQ(frame->GetTitle(), "Velquist - P7.bmp");
    EXPECT_EQ(frame->imageDir, dir.path + "/s03/");
    EXPECT_EQ(frame->cfp->record->minutiaCount, 0);
}

TEST_F(FileChooserTest, FiltersListEveryNameTheProgramOpens) {
    Start();
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(frame->openDialog->GetHandle());
    GSList* filters = gtk_file_chooser_list_filters(chooser);
    ASSERT_EQ(g_slist_length(filters), 3u);
    EXPECT_EQ(frame->openDialog->GetFilterIndex(), 0);
    EXPECT_EQ(gtk_file_chooser_get_filter(chooser), g_slist_nth_data(filters, 0));

    const struct {
        const char* label;
        const char* listed;  // the names of a.wsq A.WSQ a.bmp A.BMP a.png a.Wsq it lists, as 0/1
    } expected[] = {
        {"Fingerprint images (*.wsq; *.bmp)", "111100"},
        {"Bitmap (*.bmp)", "001100"},
        {"Wavelet Scalar Quantization (*.wsq)", "110000"},
    };
    const char* names[] = {"a.wsq", "A.WSQ", "a.bmp", "A.BMP", "a.png", "a.Wsq"};
    for (int f = 0; f < 3; ++f) {
        auto* filter = GTK_FILE_FILTER(g_slist_nth_data(filters, f));
        SCOPED_TRACE(expected[f].label);
        EXPECT_STREQ(gtk_file_filter_get_name(filter), expected[f].label);
        for (int n = 0; n < 6; ++n) {
            GtkFileFilterInfo info = {};
            info.contains = static_cast<GtkFileFilterFlags>(GTK_FILE_FILTER_DISPLAY_NAME | GTK_FILE_FILTER_FILENAME);
            info.display_name = names[n];
            info.filename = names[n];
            EXPECT_EQ(gtk_file_filter_filter(filter, &info) != 0, expected[f].listed[n] == '1') << names[n];
        }
    }
    g_slist_free(filters);
}
