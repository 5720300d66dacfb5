// WSQ prints in the window: decoded pixels become the canvas bitmap; a file
// the decoder refuses changes nothing and shows no box.
#include <fstream>
#include <iterator>

#include <wx/filename.h>

#include "harness.h"

namespace {

std::vector<unsigned char> ReadBytes(const wxString& path) {
    std::ifstream in(path.fn_str(), std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST_F(GuiTest, WsqPrintOpensLikeABitmapWithItsDecodedGreys) {
    TempDir dir;
    const wxString sample = wxString(VELQUIST_TEST_DATA) + "/print_600x600_075";
    ASSERT_TRUE(wxCopyFile(sample + ".wsq", dir.path + "/F0012.WSQ"));
    Start();
    OpenImage(dir.path, "F0012.WSQ");
    EXPECT_EQ(frame->GetTitle(), "Velquist - F0012.wsq");
    EXPECT_EQ(frame->imageName, "F0012");
    ASSERT_TRUE(frame->cfp->HasImage());
    EXPECT_EQ(frame->cfp->bitmap->GetSize(), wxSize(600, 600));
    EXPECT_EQ(frame->cfp->zoom, 60);  // the 375 x 925 canvas fits it at 60.8 %

    // Every pixel is grey and equals the decoder's byte for it.
    const std::vector<unsigned char> pgm = ReadBytes(sample + ".expected.pgm");
    const unsigned char* expected = pgm.data() + pgm.size() - 600 * 600;
    const wxImage shown = frame->cfp->bitmap->ConvertToImage();
    int mismatches = 0;
    for (int i = 0; i < 600 * 600; ++i) {
        const unsigned char* p = shown.GetData() + 3 * i;
        if (p[0] != expected[i] || p[1] != expected[i] || p[2] != expected[i]) ++mismatches;
    }
    EXPECT_EQ(mismatches, 0);

    // The same file again gives the same picture.
    OpenImage(dir.path, "F0012.WSQ");
    const wxImage again = frame->cfp->bitmap->ConvertToImage();
    EXPECT_EQ(0, memcmp(again.GetData(), shown.GetData(), 600 * 600 * 3));
}

TEST_F(GuiTest, DamagedWsqChangesNothingAndShowsNoBox) {
    TempDir dir;
    std::vector<unsigned char> bytes = ReadBytes(wxString(VELQUIST_TEST_DATA) + "/print_300x240_onedht.wsq");
    {
        std::ofstream cut((dir.path + "/cut.wsq").fn_str(), std::ios::binary);
        cut.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size() / 2));
    }
    // Frames that claim 65535 x 65535 pixels over a few hundred bytes: the
    // largest size a header can state must not cost the open its state.
    const wxString regressions = wxString(VELQUIST_TEST_DATA) + "/regressions/";
    ASSERT_TRUE(wxCopyFile(regressions + "frame_65535x65535_data_of_64x56.wsq", dir.path + "/short.wsq"));
    ASSERT_TRUE(wxCopyFile(regressions + "frame_65535x65535_no_quantization_table.wsq", dir.path + "/nodqt.wsq"));
    WriteTestBmp(dir.path + "/before.bmp", 80, 60);
    Start();
    OpenImage(dir.path, "before.bmp");
    ClickWindow(frame->cform->bb_di);
    Click(wxPoint(20, 20));
    for (const char* name : {"cut.wsq", "short.wsq", "nodqt.wsq"}) {
        SCOPED_TRACE(name);
        OpenImage(dir.path, name);
        EXPECT_EQ(dialogs.shown.back().kind, "file");  // no box after the dialog
        EXPECT_EQ(frame->GetTitle(), "Velquist - before.bmp");
        EXPECT_EQ(frame->cfp->bitmap->GetWidth(), 80);
        EXPECT_EQ(frame->cfp->record->deltaCount, 1);
    }
}
