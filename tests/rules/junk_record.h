#pragma once

#include <cstring>
#include <memory>

#include "FPRecord.h"

// A record as the canvas makes it; free entries filled with junk so that a
// rule reading past a count shows up.
inline std::unique_ptr<FPRecord> NewRecord() {
    auto r = std::make_unique<FPRecord>();
    std::memset(r->minutiae, 0x5A, sizeof r->minutiae);
    std::memset(r->cores, 0x5A, sizeof r->cores);
    std::memset(r->deltas, 0x5A, sizeof r->deltas);
    return r;
}
