// The texts of the panel's radio choices, indexed by selection, which is also
// the code the record and the .gtm file keep. The panel and the command-line
// exports read the same tables, so a name never differs between them.
#pragma once

#include <cstddef>

inline constexpr const char* kPatternTypeNames[] = {"not set", "arch", "left loop", "right loop", "whirl", "unknown"};
// Quality and completeness of the whole print.
inline constexpr const char* kPrintQualityNames[] = {"not set", "excellent", "very good", "good", "fair", "poor"};
inline constexpr const char* kMinutiaTypeNames[] = {"not set", "other", "begin/ending", "bifurcation"};
// The qualities of minutiae, cores and deltas; "excelent" is the panel's own
// spelling and stays, since exported names are matched by scripts.
inline constexpr const char* kMarkQualityNames[] = {"not set", "excelent", "very good", "good", "fair", "poor"};

// The name of `code` in `names`, or "" for a code the table does not have.
template <size_t N>
const char* ChoiceName(const char* const (&names)[N], long long code) {
    return code >= 0 && code < static_cast<long long>(N) ? names[code] : "";
}
