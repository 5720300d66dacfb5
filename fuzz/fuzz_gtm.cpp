// libFuzzer target: arbitrary bytes as an annotation file. The reader must
// never read past its input, and whatever it accepts must be exactly what the
// writer writes: the record it gives back writes the same bytes (line endings
// as LF).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Rules.h"

namespace {

std::string WithLf(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    return out;
}

void CheckAccepted(const std::string& text, const GtmContent& c) {
    if (GtmText(c) != WithLf(text)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly `size` bytes on the heap, so that AddressSanitizer
    // sees any read past the end.
    const std::string text(reinterpret_cast<const char*>(data), size);
    GtmContent c;
    GtmProblem problem;
    if (ReadGtm(std::string_view(text.data(), text.size()), nullptr, &c, &problem)) {
        CheckAccepted(text, c);
        // The same file against an image of its own size, and of another.
        const ImageSize same{c.width, c.height};
        if (!ReadGtm(text, &same, &c, &problem)) std::abort();
        const ImageSize other{c.width + 1, c.height};
        if (ReadGtm(text, &other, &c, &problem) || problem.line != 1) std::abort();
    } else if (problem.line < 1 || problem.reason.empty()) {
        std::abort();
    }
    return 0;
}
