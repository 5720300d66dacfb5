#include "LoadWSQ.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "GtmFile.h"
#include "nist.h"

std::string NativePath(const wxString& path) {
#ifdef _WIN32
    return std::string(path.utf8_str());
#else
    return std::string(path.fn_str());
#endif
}

wxString PathFromNative(const std::string& path) {
#ifdef _WIN32
    return wxString::FromUTF8(path.c_str());
#else
    return wxString(path.c_str(), wxConvFile);
#endif
}

LoadOutcome LoadWSQ(const wxString& path, wxBitmap& bitmap, wxImage* image) {
    FILE* in = OpenFile(NativePath(path), "rb");
    if (!in) return LoadOutcome::OpenFailed;
    unsigned char* grey = nullptr;
    int width = 0, height = 0, depth = 0, ppi = 0, lossy = 0;
    const int ret = wsq_decode_file(&grey, &width, &height, &depth, &ppi, &lossy, in);
    std::fclose(in);
    if (ret != 0) return LoadOutcome::DecodeFailed;
    if (width <= 0 || height <= 0) {
        std::free(grey);
        std::fprintf(stderr, "ERROR : LoadWSQ : image without pixels\n");
        return LoadOutcome::DecodeFailed;
    }

    // The decoder bounds width and height by 65535, so the pixel count fits a
    // size_t; but the toolkit keeps an image's byte count in an int, and the
    // RGB copy may not fit in memory.
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    auto* rgb = pixels * 3 > static_cast<size_t>(INT_MAX) ? nullptr
                                                           : static_cast<unsigned char*>(std::malloc(pixels * 3));
    if (!rgb) {
        std::free(grey);
        std::fprintf(stderr, "ERROR : LoadWSQ : malloc : image of %d x %d pixels\n", width, height);
        return LoadOutcome::DecodeFailed;
    }
    for (size_t i = 0; i < pixels; ++i) std::memset(rgb + 3 * i, grey[i], 3);
    std::free(grey);

    wxImage decoded(width, height, rgb, false);  // takes the malloc'd pixels
    wxBitmap result(decoded);
    if (!decoded.IsOk() || !result.IsOk()) {
        std::fprintf(stderr, "ERROR : LoadWSQ : image of %d x %d pixels cannot be shown\n", width, height);
        return LoadOutcome::DecodeFailed;
    }
    bitmap = result;
    if (image) *image = decoded;
    return LoadOutcome::Loaded;
}

LoadOutcome LoadBMP(const wxString& path, wxBitmap& bitmap, wxImage* image) {
    // A bitmap the program shows is well under 2 GB (its RGB copy must fit an int).
    std::string bytes, reason;
    if (!ReadFileText(NativePath(path), INT_MAX, &bytes, &reason)) return LoadOutcome::OpenFailed;

    wxImage pixels;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    if (ReadBmpPixels(data, bytes.size(), &pixels) != LoadOutcome::Loaded) return LoadOutcome::OpenFailed;
    wxBitmap result(pixels);
    if (!result.IsOk()) return LoadOutcome::OpenFailed;
    bitmap = result;
    if (image) *image = pixels;
    return LoadOutcome::Loaded;
}
