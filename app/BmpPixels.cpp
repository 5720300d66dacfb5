// The bytes-to-pixels step of opening a bitmap, apart from the file and the
// screen so that the fuzz target runs exactly this on its inputs; it needs
// wx's core but no display.
#include <cstdio>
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
