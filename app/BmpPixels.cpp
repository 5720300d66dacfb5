// The bytes-to-pixels step of opening a bitmap, apart from the file and the
// screen so that the fuzz target runs exactly this on its inputs; it needs
// wx's core but no display.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include "BmpHeader.h"
#include "LoadWSQ.h"

LoadOutcome ReadBmpPixels(const unsigned char* data, size_t size, wxImage* out) {
    std::string reason;
    if (!BmpReadable(std::string_view(reinterpret_cast<const char*>(data), size), &reason)) {
        std::fprintf(stderr, "ERROR : LoadBMP : %s\n", reason.c_str());
        return LoadOutcome::OpenFailed;
    }
    // The reader asserts (a dialog in the program) when it cannot allocate
    // the image: its RGB copy and alpha plane are asked for first, and a
    // bitmap they do not fit is refused like any other.
    // (volatile: the compiler may not drop the pair of calls as unused.)
    ImageSize dims{0, 0};
    BmpSize(std::string_view(reinterpret_cast<const char*>(data), size), &dims, &reason);
    const size_t area = static_cast<size_t>(dims.width) * static_cast<size_t>(dims.height);
    void* volatile rgb = std::malloc(area * 3);
    void* volatile alpha = std::malloc(area);
    std::free(rgb);
    std::free(alpha);
    if (!rgb || !alpha) {
        std::fprintf(stderr, "ERROR : LoadBMP : no memory for an image of %d x %d pixels\n", dims.width, dims.height);
        return LoadOutcome::OpenFailed;
    }
    wxLogNull quiet;  // the open error box is the one report of a failed load
    wxMemoryInputStream stream(data, size);
    wxImage pixels;
    if (!pixels.LoadFile(stream, wxBITMAP_TYPE_BMP) || !pixels.IsOk()) {
        std::fprintf(stderr, "ERROR : LoadBMP : the toolkit could not read the bitmap\n");
        return LoadOutcome::OpenFailed;
    }
    *out = pixels;
    return LoadOutcome::Loaded;
}
