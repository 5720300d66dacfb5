// The annotation record: everything the examiner marks on the open image.
// Plain data only; the rules that edit and read it live in Rules.h.
#pragma once

#include <algorithm>
#include <cstdint>

struct FPMinutia {
    uint32_t type;
    uint32_t x;
    uint32_t y;
    uint32_t dirX;
    uint32_t dirY;
    uint32_t angle;
    uint32_t quality;
};

struct FPCore {
    uint32_t x;
    uint32_t y;
    uint32_t dirX;
    uint32_t dirY;
    uint32_t posQuality;
    uint32_t angle;
    uint32_t angleQuality;
};

struct FPDeltaAngle {
    uint32_t angle;
    uint32_t dirX;
    uint32_t dirY;
};

struct FPDelta {
    uint32_t x;
    uint32_t y;
    uint32_t quality;
    FPDeltaAngle angles[3];
};

// The values that mean "not set": in every type and quality field, and in
// every angle field.
constexpr uint32_t kNoValue = 0;
constexpr uint32_t kNoAngle = 361;

// How many entries of each kind the record holds.
constexpr int kMinutiaSlots = 255;
constexpr int kCoreSlots = 15;
constexpr int kDeltaSlots = 15;

struct FPRecord {
    uint16_t minutiaCount = 0;
    uint16_t activeMinutia = 0;
    uint16_t coreCount = 0;
    uint16_t activeCore = 0;
    uint16_t deltaCount = 0;
    uint16_t activeDelta = 0;
    uint16_t maxMinutiae = 255;
    uint16_t maxCores = 15;
    uint16_t maxDeltas = 15;
    uint32_t noValue = kNoValue;
    uint32_t noAngle = kNoAngle;
    uint32_t userId = 0;
    // Entries at and above each count are free and may hold anything: every
    // insertion writes a whole entry, so they are deliberately left as they are.
    FPMinutia minutiae[kMinutiaSlots];
    FPCore cores[kCoreSlots];
    FPDelta deltas[kDeltaSlots];
};

// The counts as far as the arrays reach: whatever a count holds, the entries
// read or written stay inside the record.
inline int MinutiaCount(const FPRecord& r) { return std::min<int>(r.minutiaCount, kMinutiaSlots); }
inline int CoreCount(const FPRecord& r) { return std::min<int>(r.coreCount, kCoreSlots); }
inline int DeltaCount(const FPRecord& r) { return std::min<int>(r.deltaCount, kDeltaSlots); }

// The editing tool chosen on the attribute panel.
enum ToolMode : int32_t {
    TOOL_ARROW = 0,
    TOOL_MINUTIA_INSERT = 1,
    TOOL_MINUTIA_DELETE = 2,
    TOOL_CORE_INSERT = 3,
    TOOL_CORE_DELETE = 4,
    TOOL_DELTA_INSERT = 5,
    TOOL_DELTA_DELETE = 6,
    TOOL_DELTA_ANGLE_INSERT = 7,
    TOOL_DELTA_ANGLE_DELETE = 8
};

// Completeness of one entry: the shared rule behind the canvas's refusals and
// the save check.
inline bool IsComplete(const FPRecord& r, const FPMinutia& m) {
    return m.type != r.noValue && m.quality != r.noValue && m.angle != r.noAngle;
}
inline bool IsComplete(const FPRecord& r, const FPCore& c) {
    return c.posQuality != r.noValue && c.angleQuality != r.noValue && c.angle != r.noAngle;
}
inline bool IsComplete(const FPRecord& r, const FPDelta& d) {
    return d.quality != r.noValue;
}
