// libFuzzer target: arbitrary bytes as a bitmap, through the program's own
// bytes-to-pixels step (ReadBmpPixels: the guard, then the toolkit's reader).
// The reader here is the toolkit's own source built with the instrumentation
// (fuzz/wx/): whatever the guard lets through must not make it read or write
// out of bounds, trip a toolkit assertion, or give an image of another size
// than the header's.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <wx/image.h>
#include <wx/imagbmp.h>
#include <wx/init.h>

#include "BmpHeader.h"
#include "LoadWSQ.h"

// A header may claim 65535 x 32767 pixels, and a few bytes of RLE can
// lawfully code such an image.  Single allocations above 32 MB fail (as they
// would on a smaller machine), so that images above about 11M pixels take the
// reader's allocation-failure path; images up to 1M pixels are read whole.
// Those in between would be read too, at tens of milliseconds each: the
// fuzzer leaves them out and spends its time on structure.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1:max_allocation_size_mb=32"; }

namespace {

constexpr long long kWholeReadPixels = 1LL << 20;
constexpr long long kFailingAllocPixels = (32LL << 20) / 3;

// In the program an assertion opens the toolkit's dialog: here it is a
// finding like a sanitizer report.
void AbortOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
    std::fprintf(stderr, "wx assertion %s failed in %s (%s:%d): %s\n", static_cast<const char*>(cond.utf8_str()),
                 static_cast<const char*>(func.utf8_str()), static_cast<const char*>(file.utf8_str()), line,
                 static_cast<const char*>(msg.utf8_str()));
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static wxInitializer toolkit;  // wx's base and its image handlers, no display
    if (!toolkit.IsOk()) {
        std::fprintf(stderr, "fuzz_bmp: wxWidgets does not start\n");
        std::abort();
    }
    wxSetAssertHandler(AbortOnAssert);
    // The instrumented reader (wxBMPHandler renamed, see fuzz/CMakeLists.txt)
    // in place of the library's.
    while (wxImageHandler* stock = wxImage::FindHandler(wxBITMAP_TYPE_BMP)) wxImage::RemoveHandler(stock->GetName());
    wxImage::AddHandler(new wxBMPHandler);
    if (wxImage::FindHandler(wxBITMAP_TYPE_BMP)->GetClassInfo() != wxCLASSINFO(wxBMPHandler)) {
        std::fprintf(stderr, "fuzz_bmp: the instrumented reader is not the one in use\n");
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    ImageSize header{0, 0};
    std::string reason;
    const bool sized = BmpSize(bytes, &header, &reason);
    if (sized) {
        const long long pixels = static_cast<long long>(header.width) * header.height;
        if (pixels > kWholeReadPixels && pixels <= kFailingAllocPixels) return 0;
    }
    wxImage image;
    if (ReadBmpPixels(data, size, &image) != LoadOutcome::Loaded) return 0;
    if (!sized || !image.IsOk() || image.GetWidth() != header.width || image.GetHeight() != header.height) {
        std::fprintf(stderr, "fuzz_bmp: an image of %d x %d from a header of %d x %d\n",
                     image.IsOk() ? image.GetWidth() : 0, image.IsOk() ? image.GetHeight() : 0, header.width,
                     header.height);
        std::abort();
    }
    return 0;
}
