// Bitmaps through the program's open path: every kind the toolkit reads
// passes the guard unchanged, and a hostile bitmap gets the open error box
// and leaves the open print, its title and its marks as they were.
#include <map>
#include <string>
#include <vector>

#include <wx/dir.h>
#include <wx/file.h>
#include <wx/filename.h>

#include "LoadWSQ.h"
#include "harness.h"

namespace {

std::vector<wxString> Files(const wxString& dir, const wxString& pattern) {
    wxArrayString names;
    wxDir::GetAllFiles(dir, &names, pattern, wxDIR_FILES);
    names.Sort();
    return std::vector<wxString>(names.begin(), names.end());
}

std::vector<unsigned char> Bytes(const wxString& path) {
    wxFile f(path);
    std::vector<unsigned char> b(static_cast<size_t>(f.Length()));
    if (!b.empty()) f.Read(b.data(), b.size());
    return b;
}

bool SameRgb(const wxImage& a, const wxImage& b) {
    return a.IsOk() && b.IsOk() && a.GetSize() == b.GetSize() &&
           memcmp(a.GetData(), b.GetData(), static_cast<size_t>(a.GetWidth()) * a.GetHeight() * 3) == 0;
}

bool SameImage(const wxImage& a, const wxImage& b) {
    return SameRgb(a, b) && a.HasAlpha() == b.HasAlpha() &&
           (!a.HasAlpha() ||
            memcmp(a.GetAlpha(), b.GetAlpha(), static_cast<size_t>(a.GetWidth()) * a.GetHeight()) == 0);
}

}  // namespace

// The seeds (fuzz/bmp-corpus: 1 to 32 bits, RLE8 and RLE4, bit fields,
// top-down, core to v5 headers) through ReadBmpPixels give what the toolkit
// gives for the file on its own; and the same picture stored in different
// ways reads the same colours.  (Not the same alpha: the toolkit drops the
// alpha mask of 32-bit bit fields, so those come without it.)
TEST(BmpOpen, EveryKindTheToolkitReadsPassesTheGuardUnchanged) {
    std::map<wxString, wxImage> read;
    for (const wxString& path : Files(VELQUIST_BMP_CORPUS, "*.bmp")) {
        const wxString name = wxFileName(path).GetName();
        SCOPED_TRACE(name.ToStdString());
        const std::vector<unsigned char> bytes = Bytes(path);
        wxImage guarded;
        ASSERT_EQ(ReadBmpPixels(bytes.data(), bytes.size(), &guarded), LoadOutcome::Loaded);
        EXPECT_EQ(guarded.GetSize(), wxSize(13, 7));
        wxImage direct;
        ASSERT_TRUE(direct.LoadFile(path, wxBITMAP_TYPE_BMP));
        EXPECT_TRUE(SameImage(guarded, direct));
        read[name] = guarded;
    }
    ASSERT_GE(read.size(), 20u);
    const std::vector<std::vector<const char*>> alike = {
        {"bpp24", "bpp24_topdown", "core_bpp24", "v4_bpp24"},
        {"bpp8", "bpp8_topdown", "core_bpp8", "v5_bpp8"},
        {"bpp4", "rle4"},
        {"bpp1", "core_bpp1"},
        {"bpp32", "bpp32_bitfields_v4", "v5_bpp32_bitfields"},
    };
    for (const auto& group : alike)
        for (const char* name : group) EXPECT_TRUE(SameRgb(read[group[0]], read[name])) << group[0] << " vs " << name;
}

// Files that made the toolkit's reader write or read out of bounds or
// assert: refused before it sees them.
TEST(BmpOpen, RegressionFilesAreRefusedBeforeTheToolkit) {
    const std::vector<wxString> files = Files(wxString(VELQUIST_TEST_DATA) + "/regressions-bmp", "wx_*.bmp");
    ASSERT_GE(files.size(), 9u);
    for (const wxString& path : files) {
        SCOPED_TRACE(path.ToStdString());
        const std::vector<unsigned char> bytes = Bytes(path);
        wxImage out;
        EXPECT_EQ(ReadBmpPixels(bytes.data(), bytes.size(), &out), LoadOutcome::OpenFailed);
        EXPECT_FALSE(out.IsOk());
    }
    // A valid file whose image allocation failed under the fuzzer's cap:
    // here it opens.
    const std::vector<unsigned char> big = Bytes(wxString(VELQUIST_TEST_DATA) +
                                                 "/regressions-bmp/rle4_3456x8199_allocation_fails.bmp");
    wxImage out;
    EXPECT_EQ(ReadBmpPixels(big.data(), big.size(), &out), LoadOutcome::Loaded);
    EXPECT_EQ(out.GetSize(), wxSize(3456, 8199));
}

TEST_F(GuiTest, HostileBitmapOverAMarkedPrintShowsTheOpenErrorAndChangesNothing) {
    TempDir dir;
    WriteTestBmp(dir.path + "/marked.bmp", 80, 60);
    const wxString regressions = wxString(VELQUIST_TEST_DATA) + "/regressions-bmp/";
    for (const char* name : {"wx_rle8_delta_past_image.bmp", "wx_rle4_literal_past_row.bmp",
                             "wx_8bit_colour_past_palette.bmp", "wx_topdown_8454143_rows.bmp"})
        ASSERT_TRUE(wxCopyFile(regressions + name, dir.path + "/" + name));
    Start();
    OpenImage(dir.path, "marked.bmp");
    ClickWindow(frame->cform->bb_di);
    Click(wxPoint(20, 20));
    ASSERT_EQ(frame->cfp->record->deltaCount, 1);
    const FPDelta delta = frame->cfp->record->deltas[0];
    const wxImage shown = frame->cfp->bitmap->ConvertToImage();
    const wxImage* zoomed = frame->cfp->zoomedImage;

    for (const char* name : {"wx_rle8_delta_past_image.bmp", "wx_rle4_literal_past_row.bmp",
                             "wx_8bit_colour_past_palette.bmp", "wx_topdown_8454143_rows.bmp"}) {
        SCOPED_TRACE(name);
        OpenImage(dir.path, name, 1);
        EXPECT_EQ(dialogs.shown.back().message, frame->openErrorBox->GetMessage());
        EXPECT_EQ(frame->GetTitle(), "Velquist - marked.bmp");
        EXPECT_EQ(frame->imageName, "marked");
        EXPECT_EQ(frame->cfp->zoomedImage, zoomed);
        EXPECT_TRUE(SameImage(frame->cfp->bitmap->ConvertToImage(), shown));
        ASSERT_EQ(frame->cfp->record->deltaCount, 1);
        EXPECT_EQ(frame->cfp->record->deltas[0].x, delta.x);
        EXPECT_EQ(frame->cfp->record->deltas[0].y, delta.y);
    }
}
