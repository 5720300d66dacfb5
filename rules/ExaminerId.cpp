#include "ExaminerId.h"

namespace {

// The white space strtol skips in the "C" locale; wx hands the text over
// without any locale of its own for this conversion.
bool IsCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

bool ParseExaminerId(const std::string& text, uint32_t* id) {
    size_t i = 0;
    while (i < text.size() && IsCSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const size_t firstDigit = i;
    // Saturating: anything past 20 is refused anyway, and a long run of digits
    // must not overflow on the way there.
    uint32_t value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        if (value <= 20) value = value * 10 + static_cast<uint32_t>(text[i] - '0');
        ++i;
    }
    if (i == firstDigit || i != text.size()) return false;
    if (value > 20 || (negative && value != 0)) return false;
    if (id) *id = value;
    return true;
}
