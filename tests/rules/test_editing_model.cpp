// Long random editing sessions played at once on a record, through the rules,
// and on a small model of what the rules are meant to do, written here from
// their documented behaviour without calling them. After every event the two
// must agree (entries, counts, active indices, the refusal shown, the delta a
// press grabbed), the record must keep the invariants the rules promise, and
// a complete annotation must write a file that reads back into the same bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Rules.h"
#include "junk_record.h"

namespace {

// --- The model ---------------------------------------------------------------

struct MDir {
    int x, y;
    bool set;  // false: no direction (the record's angle 361)
};

// A direction aimed from (x, y) at (X, Y); aiming at the mark itself gives none.
MDir Aim(int x, int y, int X, int Y) { return {X, Y, X != x || Y != y}; }

// Minutiae and cores have the same shape: a position, a direction and two
// codes (type and quality, or quality of position and of angle), all needed.
struct MMark {
    int x, y;
    MDir dir;
    uint32_t codeA, codeB;
};
struct MDelta {
    int x, y;
    uint32_t quality;
    MDir dirs[3];
};

bool Complete(const MMark& m) { return m.codeA != 0 && m.codeB != 0 && m.dir.set; }
bool Complete(const MDelta& d) { return d.quality != 0; }

bool Near(int px, int py, int X, int Y) { return std::abs(px - X) <= 4 && std::abs(py - Y) <= 4; }

template <typename Entry>
struct MList {
    std::vector<Entry> entries;
    int capacity;
    int active = 0;

    int Size() const { return static_cast<int>(entries.size()); }
    Entry* Active() { return active < Size() ? &entries[active] : nullptr; }
    bool ActiveIncomplete() const { return active < Size() && !Complete(entries[active]); }
    int FirstAt(int X, int Y) const {
        for (int i = 0; i < Size(); ++i)
            if (Near(entries[i].x, entries[i].y, X, Y)) return i;
        return -1;
    }
    void Remove(int i) {
        if (i < 0 || i >= Size()) return;
        entries.erase(entries.begin() + i);
        active = active == i ? 0 : active > i ? active - 1 : active;
    }
};

struct Model {
    MList<MMark> minutiae{{}, 255};
    MList<MMark> cores{{}, 15};
    MList<MDelta> deltas{{}, 15};
    int W = 0, H = 0;

    bool Inside(int X, int Y) const { return X >= 0 && Y >= 0 && X <= W && Y <= H; }

    // Opening a print forgets the marks; the active indices stay as they were.
    void Open(int w, int h) {
        W = w;
        H = h;
        minutiae.entries.clear();
        cores.entries.clear();
        deltas.entries.clear();
    }

    Refusal Insert(MList<MMark>& list, int X, int Y, Refusal incomplete, Refusal full) {
        if (list.ActiveIncomplete()) return incomplete;
        if (list.Size() >= list.capacity) return full;
        list.entries.push_back({X, Y, {X, Y, false}, 0, 0});
        list.active = list.Size() - 1;
        return Refusal::None;
    }

    Refusal InsertDelta(int X, int Y) {
        if (deltas.ActiveIncomplete()) return Refusal::InsertDelta;
        if (deltas.Size() >= deltas.capacity) return Refusal::MaxDeltas;
        // Up, down right and down left, drawn in to the image's edges.
        const int px[3] = {X, std::min(X + 26, W), std::max(X - 26, 0)};
        const int py[3] = {std::max(Y - 30, 0), std::min(Y + 15, H), std::min(Y + 15, H)};
        MDelta d{X, Y, 0, {}};
        for (int j = 0; j < 3; ++j) d.dirs[j] = Aim(X, Y, px[j], py[j]);
        deltas.entries.push_back(d);
        deltas.active = deltas.Size() - 1;
        return Refusal::None;
    }

    PressResult Arrow(int X, int Y) {
        if (int m = minutiae.FirstAt(X, Y); m >= 0) {
            if (minutiae.ActiveIncomplete()) return {Refusal::ChangeMinutia, -1};
            minutiae.active = m;
            return {Refusal::None, -1};
        }
        if (int c = cores.FirstAt(X, Y); c >= 0) {
            if (cores.ActiveIncomplete()) return {Refusal::ChangeCore, -1};
            cores.active = c;
            return {Refusal::None, -1};
        }
        // A direction's end point, even of a removed direction, is grabbed:
        // the direction is gone until the release aims one again.
        for (int i = 0; i < deltas.Size(); ++i)
            for (MDir& dir : deltas.entries[i].dirs) {
                if (!Near(dir.x, dir.y, X, Y)) continue;
                if (deltas.ActiveIncomplete() && i != deltas.active) return {Refusal::ChangeDelta, -1};
                dir.set = false;
                deltas.active = i;
                return {Refusal::None, i};
            }
        if (int d = deltas.FirstAt(X, Y); d >= 0) {
            if (deltas.ActiveIncomplete() && d != deltas.active) return {Refusal::ChangeDelta, -1};
            deltas.active = d;
        }
        return {Refusal::None, -1};
    }

    Refusal DeleteAngle(int X, int Y) {
        for (MDelta& d : deltas.entries)
            for (MDir& dir : d.dirs) {
                if (!dir.set || !Near(dir.x, dir.y, X, Y)) continue;
                for (const MDir& other : d.dirs)
                    if (!other.set) return Refusal::DeleteDeltaAngle;
                dir.set = false;
                return Refusal::None;
            }
        return Refusal::None;
    }

    PressResult Press(int tool, int X, int Y) {
        if (!Inside(X, Y)) return {Refusal::None, -1};
        switch (tool) {
        case TOOL_ARROW: return Arrow(X, Y);
        case TOOL_MINUTIA_INSERT: return {Insert(minutiae, X, Y, Refusal::InsertMinutia, Refusal::MaxMinutiae), -1};
        case TOOL_MINUTIA_DELETE: minutiae.Remove(minutiae.FirstAt(X, Y)); break;
        case TOOL_CORE_INSERT: return {Insert(cores, X, Y, Refusal::InsertCore, Refusal::MaxCores), -1};
        case TOOL_CORE_DELETE: cores.Remove(cores.FirstAt(X, Y)); break;
        case TOOL_DELTA_INSERT: return {InsertDelta(X, Y), -1};
        case TOOL_DELTA_DELETE: deltas.Remove(deltas.FirstAt(X, Y)); break;
        case TOOL_DELTA_ANGLE_INSERT: {
            const int d = deltas.FirstAt(X, Y);
            if (d < 0) break;
            for (const MDir& dir : deltas.entries[d].dirs)
                if (!dir.set) {
                    deltas.active = d;
                    return {Refusal::None, d};
                }
            break;
        }
        case TOOL_DELTA_ANGLE_DELETE: return {DeleteAngle(X, Y), -1};
        }
        return {Refusal::None, -1};
    }

    void Release(int tool, int X, int Y, int grabbed) {
        if (!Inside(X, Y)) return;
        if (tool == TOOL_MINUTIA_INSERT || tool == TOOL_CORE_INSERT) {
            // Aims the active mark, whatever the press did (refused, or off
            // the image); after an opening the active index names no mark in
            // use and nothing shows.
            MList<MMark>& list = tool == TOOL_MINUTIA_INSERT ? minutiae : cores;
            if (MMark* m = list.Active()) m->dir = Aim(m->x, m->y, X, Y);
        } else if ((tool == TOOL_ARROW || tool == TOOL_DELTA_ANGLE_INSERT) && grabbed >= 0 && grabbed < deltas.Size()) {
            MDelta& d = deltas.entries[grabbed];
            for (MDir& dir : d.dirs)
                if (!dir.set) {
                    dir = Aim(d.x, d.y, X, Y);
                    break;
                }
        }
    }

    void Code(MarkCode field, uint32_t code) {
        MMark* m = minutiae.Active();
        MMark* c = cores.Active();
        MDelta* d = deltas.Active();
        switch (field) {
        case MarkCode::MinutiaType:
            if (m) m->codeA = code;
            break;
        case MarkCode::MinutiaQuality:
            if (m) m->codeB = code;
            break;
        case MarkCode::CorePosQuality:
            if (c) c->codeA = code;
            break;
        case MarkCode::CoreAngleQuality:
            if (c) c->codeB = code;
            break;
        case MarkCode::DeltaQuality:
            if (d) d->quality = code;
            break;
        }
    }

    bool Saveable(int type, int quality, int completeness) const {
        if (type <= 0 || quality <= 0 || completeness <= 0 || minutiae.entries.empty()) return false;
        for (const MMark& m : minutiae.entries)
            if (!Complete(m)) return false;
        for (const MMark& c : cores.entries)
            if (!Complete(c)) return false;
        for (const MDelta& d : deltas.entries)
            if (!Complete(d)) return false;
        return true;
    }
};

// --- Comparing the record with the model ---------------------------------------

// The record's whole degree for a direction: the true angle (counter-clockwise
// from the x axis, y growing downwards) rounded down, 361 for none. The rules
// work in single precision, so a hair either side of a whole degree may fall
// into the neighbouring one.
bool AngleFits(uint32_t angle, int x, int y, const MDir& dir) {
    if (!dir.set) return angle == 361;
    double t = std::atan2(static_cast<double>(y - dir.y), static_cast<double>(dir.x - x)) * 180.0 / std::acos(-1.0);
    if (t < 0) t += 360;
    for (double hair : {-1e-3, 1e-3})
        if ((static_cast<int>(std::floor(t + hair)) + 360) % 360 == static_cast<int>(angle)) return true;
    return false;
}

std::string DirDiff(const char* what, int i, int x, int y, uint32_t dirX, uint32_t dirY, uint32_t angle,
                    const MDir& dir) {
    if (dirX != static_cast<uint32_t>(dir.x) || dirY != static_cast<uint32_t>(dir.y) || !AngleFits(angle, x, y, dir))
        return std::string(what) + " " + std::to_string(i) + " direction: record (" + std::to_string(dirX) + ", " +
               std::to_string(dirY) + ") angle " + std::to_string(angle) + ", model (" + std::to_string(dir.x) + ", " +
               std::to_string(dir.y) + ") " + (dir.set ? "set" : "none");
    return "";
}

std::string MarkDiff(const char* what, int i, uint32_t x, uint32_t y, uint32_t dirX, uint32_t dirY, uint32_t angle,
                     uint32_t codeA, uint32_t codeB, const MMark& m) {
    if (x != static_cast<uint32_t>(m.x) || y != static_cast<uint32_t>(m.y) || codeA != m.codeA || codeB != m.codeB)
        return std::string(what) + " " + std::to_string(i) + ": record (" + std::to_string(x) + ", " +
               std::to_string(y) + ") codes " + std::to_string(codeA) + "/" + std::to_string(codeB) + ", model (" +
               std::to_string(m.x) + ", " + std::to_string(m.y) + ") codes " + std::to_string(m.codeA) + "/" +
               std::to_string(m.codeB);
    return DirDiff(what, i, m.x, m.y, dirX, dirY, angle, m.dir);
}

// The first difference between the record and the model, "" when they agree.
std::string Difference(const FPRecord& r, const Model& m) {
    const auto counts = [](int a, int b, int c) {
        return std::to_string(a) + "/" + std::to_string(b) + "/" + std::to_string(c);
    };
    const std::string recordCounts = counts(r.minutiaCount, r.coreCount, r.deltaCount);
    const std::string modelCounts = counts(m.minutiae.Size(), m.cores.Size(), m.deltas.Size());
    if (recordCounts != modelCounts) return "counts: record " + recordCounts + ", model " + modelCounts;
    const std::string recordActive = counts(r.activeMinutia, r.activeCore, r.activeDelta);
    const std::string modelActive = counts(m.minutiae.active, m.cores.active, m.deltas.active);
    if (recordActive != modelActive) return "active: record " + recordActive + ", model " + modelActive;
    for (int i = 0; i < m.minutiae.Size(); ++i) {
        const FPMinutia& e = r.minutiae[i];
        const std::string d = MarkDiff("minutia", i, e.x, e.y, e.dirX, e.dirY, e.angle, e.type, e.quality,
                                       m.minutiae.entries[i]);
        if (!d.empty()) return d;
    }
    for (int i = 0; i < m.cores.Size(); ++i) {
        const FPCore& e = r.cores[i];
        const std::string d = MarkDiff("core", i, e.x, e.y, e.dirX, e.dirY, e.angle, e.posQuality, e.angleQuality,
                                       m.cores.entries[i]);
        if (!d.empty()) return d;
    }
    for (int i = 0; i < m.deltas.Size(); ++i) {
        const FPDelta& e = r.deltas[i];
        const MDelta& d = m.deltas.entries[i];
        if (e.x != static_cast<uint32_t>(d.x) || e.y != static_cast<uint32_t>(d.y) || e.quality != d.quality)
            return "delta " + std::to_string(i) + ": record (" + std::to_string(e.x) + ", " + std::to_string(e.y) +
                   ") quality " + std::to_string(e.quality) + ", model (" + std::to_string(d.x) + ", " +
                   std::to_string(d.y) + ") quality " + std::to_string(d.quality);
        for (int j = 0; j < 3; ++j) {
            const FPDeltaAngle& a = e.angles[j];
            const std::string s = DirDiff("delta", i, d.x, d.y, a.dirX, a.dirY, a.angle, d.dirs[j]);
            if (!s.empty()) return s + " slot " + std::to_string(j);
        }
    }
    return "";
}

// --- What the rules promise whatever the model says -----------------------------

int DirectionsOf(const FPRecord& r, const FPDelta& d) {
    int n = 0;
    for (const FPDeltaAngle& a : d.angles) n += a.angle != r.noAngle;
    return n;
}

std::string BrokenInvariant(const FPRecord& r, int W, int H) {
    if (r.minutiaCount > 255 || r.coreCount > 15 || r.deltaCount > 15) return "a count past its capacity";
    // After an opening the counts are 0 and the active indices keep their old
    // values until the next insertion; they stay inside the arrays even then.
    if (r.activeMinutia >= 255 || r.activeCore >= 15 || r.activeDelta >= 15) return "an active index past its array";
    if ((r.minutiaCount > 0 && r.activeMinutia >= r.minutiaCount) || (r.coreCount > 0 && r.activeCore >= r.coreCount) ||
        (r.deltaCount > 0 && r.activeDelta >= r.deltaCount))
        return "an active index past the marks in use";
    const auto inside = [&](uint32_t x, uint32_t y) {
        return x <= static_cast<uint32_t>(W) && y <= static_cast<uint32_t>(H);
    };
    const auto angleOk = [](uint32_t a) { return a < 360 || a == 361; };
    for (int i = 0; i < r.minutiaCount; ++i) {
        const FPMinutia& m = r.minutiae[i];
        if (!inside(m.x, m.y) || !inside(m.dirX, m.dirY)) return "minutia " + std::to_string(i) + " off the image";
        if (!angleOk(m.angle)) return "minutia " + std::to_string(i) + " has angle " + std::to_string(m.angle);
        // Neither an insertion nor a selection gets past an unfinished
        // active minutia, so an unfinished one is always the active one.
        if (!IsComplete(r, m) && i != r.activeMinutia) return "unfinished minutia " + std::to_string(i) + " not active";
    }
    for (int i = 0; i < r.coreCount; ++i) {
        const FPCore& c = r.cores[i];
        if (!inside(c.x, c.y) || !inside(c.dirX, c.dirY)) return "core " + std::to_string(i) + " off the image";
        if (!angleOk(c.angle)) return "core " + std::to_string(i) + " has angle " + std::to_string(c.angle);
        if (!IsComplete(r, c) && i != r.activeCore) return "unfinished core " + std::to_string(i) + " not active";
    }
    // Deltas have no such promise: the direction tool picks a delta whatever
    // the active one lacks, and leaves that one behind unfinished.
    for (int i = 0; i < r.deltaCount; ++i) {
        const FPDelta& d = r.deltas[i];
        if (!inside(d.x, d.y)) return "delta " + std::to_string(i) + " off the image";
        for (const FPDeltaAngle& a : d.angles) {
            if (!inside(a.dirX, a.dirY)) return "a direction of delta " + std::to_string(i) + " off the image";
            if (!angleOk(a.angle)) return "delta " + std::to_string(i) + " has angle " + std::to_string(a.angle);
        }
    }
    return "";
}

// --- The sessions -----------------------------------------------------------------

// How often each kind of event comes, in parts of the whole.
struct Profile {
    int tool, press, code, wholePrint, deleteByIndex, zoom, open, burst;
};
// Some of everything, a new print now and then.
constexpr Profile kEveryday{8, 36, 18, 4, 3, 6, 1, 14};
// An examiner marking one print without pause: the lists reach their capacities.
constexpr Profile kBusy{2, 14, 6, 1, 0, 3, 0, 50};

constexpr int kUnit = 10;  // the canvas's scroll rate in pixels

struct Tally {
    int events = 0;
    int saves = 0;
    int refusals[11] = {};
    int mostMinutiae = 0;
};

class Session {
public:
    Session(uint32_t seed, const Profile& p, Tally* tally) : rng_(seed), p_(p), tally_(tally), seed_(seed) {}

    void Run(int events) {
        Open();
        while (tally_->events < events && !::testing::Test::HasFatalFailure()) {
            if (pressed_) {
                const int k = Pick(0, 19);
                if (k < 7)
                    Drag();
                else if (k < 9)
                    Zoom();
                else
                    Release();
                continue;
            }
            const int total = p_.tool + p_.press + p_.code + p_.wholePrint + p_.deleteByIndex + p_.zoom + p_.open +
                              p_.burst;
            int k = Pick(0, total - 1);
            if ((k -= p_.tool) < 0)
                ChooseTool(Pick(TOOL_ARROW, TOOL_DELTA_ANGLE_DELETE));
            else if ((k -= p_.press) < 0)
                Press(Target());
            else if ((k -= p_.code) < 0)
                Code(static_cast<MarkCode>(Pick(0, 4)), -1);
            else if ((k -= p_.wholePrint) < 0)
                WholePrintChoice();
            else if ((k -= p_.deleteByIndex) < 0)
                DeleteByIndex();
            else if ((k -= p_.zoom) < 0)
                Zoom();
            else if ((k -= p_.open) < 0)
                Open();
            else
                Burst();
        }
        if (pressed_) Release();
    }

private:
    struct Point {
        int x, y;
    };

    int Pick(int lo, int hi) { return lo + static_cast<int>(rng_() % static_cast<uint32_t>(hi - lo + 1)); }

    // A canvas pixel showing image coordinate p: the first or the last of
    // them (below 100 % not every image pixel has one of its own, and the
    // neighbour it falls on is what the examiner gets).
    int64_t CanvasFor(int p) {
        const int64_t scaled = static_cast<int64_t>(p) * zoom_;
        return Pick(0, 1) ? (scaled + 99) / 100 : scaled / 100;
    }

    // The pointer at that canvas pixel, the view scrolled somewhere that keeps
    // it in the window, converted as the canvas does.
    int ToImage(int64_t canvas) {
        const int start = canvas > 0 ? Pick(0, static_cast<int>(canvas / kUnit)) : 0;
        return MouseToImage(static_cast<int>(canvas - static_cast<int64_t>(start) * kUnit), start, kUnit, zoom_);
    }

    int64_t AxisTarget(int size) {
        const int k = Pick(0, 19);
        if (k < 10) return CanvasFor(Pick(0, size));
        if (k < 14) return CanvasFor(Pick(0, 1) ? 0 : size);  // the edges
        if (k < 17) return CanvasFor(size + Pick(1, 12));     // just past them
        return -Pick(1, 40);  // left of or above the image: only a release dragged out gets there
    }

    // Where the pointer goes: near a point already marked (hits, and misses by
    // a pixel), or anywhere in, on or off the image.
    Point Target() {
        if (Pick(0, 9) < 5) {
            std::vector<Point> marked;
            for (const MMark& m : model_.minutiae.entries)
                marked.insert(marked.end(), {{m.x, m.y}, {m.dir.x, m.dir.y}});
            for (const MMark& c : model_.cores.entries) marked.insert(marked.end(), {{c.x, c.y}, {c.dir.x, c.dir.y}});
            for (const MDelta& d : model_.deltas.entries) {
                marked.push_back({d.x, d.y});
                for (const MDir& dir : d.dirs) marked.push_back({dir.x, dir.y});
            }
            if (!marked.empty()) {
                const Point p = marked[static_cast<size_t>(Pick(0, static_cast<int>(marked.size()) - 1))];
                return Exactly({p.x + Pick(-5, 5), p.y + Pick(-5, 5)});
            }
        }
        return {ToImage(AxisTarget(W_)), ToImage(AxisTarget(H_))};
    }

    // The pointer put on image point p, as near as the zoom allows.
    Point Exactly(Point p) { return {ToImage(CanvasFor(p.x)), ToImage(CanvasFor(p.y))}; }

    // A point inside the image, away from (x, y) when the image allows it.
    Point AwayFrom(int x, int y) {
        Point q{x, y};
        for (int i = 0; i < 8 && std::abs(q.x - x) < 5 && std::abs(q.y - y) < 5; ++i) q = {Pick(0, W_), Pick(0, H_)};
        return q;
    }

    void Describe(const std::string& what) {
        ++tally_->events;
        event_ = "seed " + std::to_string(seed_) + ", event " + std::to_string(tally_->events) + ": " + what +
                 " (tool " + std::to_string(tool_) + ", image " + std::to_string(W_) + "x" + std::to_string(H_) +
                 ", zoom " + std::to_string(zoom_) + ")";
    }

    void Check(const FPRecord& before) {
        ASSERT_EQ(Difference(*record_, model_), "") << event_;
        ASSERT_EQ(BrokenInvariant(*record_, W_, H_), "") << event_;
        tally_->mostMinutiae = std::max<int>(tally_->mostMinutiae, record_->minutiaCount);
        // No event takes more than one direction from a delta. Fewer than two
        // is no broken promise: a direction grabbed with the arrow and
        // dropped off the image or on the delta itself stays removed, and
        // the file writes such a delta too.
        if (before.deltaCount == record_->deltaCount) {
            for (int i = 0; i < record_->deltaCount; ++i) {
                ASSERT_GE(DirectionsOf(*record_, record_->deltas[i]), DirectionsOf(before, before.deltas[i]) - 1)
                    << event_;
            }
        }
        CheckSave();
    }

    // A complete annotation is saved: the file reads back against the image
    // into what the model holds, and writes back into the same bytes.
    void CheckSave() {
        const bool complete = FindGaps(*record_, type_, quality_, completeness_).empty();
        ASSERT_EQ(complete, model_.Saveable(type_, quality_, completeness_)) << event_;
        if (!complete) return;
        std::ostringstream out;
        WriteGtm(out, *record_, W_, H_, {kPatternLetters[type_ - 1], quality_, completeness_});
        const std::string text = out.str();
        if (text == lastSaved_) return;  // read already
        lastSaved_ = text;
        ++tally_->saves;
        const ImageSize image{W_, H_};
        GtmContent content;
        GtmProblem problem;
        ASSERT_TRUE(ReadGtm(text, &image, &content, &problem))
            << event_ << "\nline " << problem.line << ": " << problem.reason << "\n"
            << text;
        ASSERT_EQ(GtmText(content), text) << event_;
        const Annotation& a = content.marks;
        EXPECT_EQ(a.patternType, type_) << event_;
        ASSERT_EQ(a.minutiae.size(), model_.minutiae.entries.size()) << event_;
        ASSERT_EQ(a.cores.size(), model_.cores.entries.size()) << event_;
        ASSERT_EQ(a.deltas.size(), model_.deltas.entries.size()) << event_;
        const auto same = [](uint32_t x, uint32_t y, uint32_t codeA, uint32_t codeB, int mx, int my, uint32_t mA,
                             uint32_t mB) {
            return x == static_cast<uint32_t>(mx) && y == static_cast<uint32_t>(my) && codeA == mA && codeB == mB;
        };
        for (size_t i = 0; i < a.minutiae.size(); ++i) {
            const FPMinutia& got = a.minutiae[i];
            const MMark& m = model_.minutiae.entries[i];
            ASSERT_TRUE(same(got.x, got.y, got.type, got.quality, m.x, m.y, m.codeA, m.codeB)) << event_ << " #" << i;
        }
        for (size_t i = 0; i < a.cores.size(); ++i) {
            const FPCore& got = a.cores[i];
            const MMark& c = model_.cores.entries[i];
            ASSERT_TRUE(same(got.x, got.y, got.posQuality, got.angleQuality, c.x, c.y, c.codeA, c.codeB))
                << event_ << " #" << i;
        }
        for (size_t i = 0; i < a.deltas.size(); ++i) {
            const FPDelta& got = a.deltas[i];
            const MDelta& d = model_.deltas.entries[i];
            ASSERT_TRUE(same(got.x, got.y, got.quality, 0, d.x, d.y, d.quality, 0)) << event_ << " #" << i;
        }
    }

    void Open() {
        const auto side = [&] { return Pick(0, 4) == 0 ? Pick(1, 12) : Pick(60, 700); };
        W_ = side();
        H_ = side();
        zoom_ = ZoomDownStep(FitZoom(Pick(150, 1400), Pick(150, 1400), W_, H_)).zoom;
        Describe("open");
        const FPRecord before = *record_;
        record_->minutiaCount = record_->coreCount = record_->deltaCount = 0;
        model_.Open(W_, H_);
        Check(before);
    }

    void ChooseTool(int tool) {
        tool_ = tool;
        Describe("tool");
        Check(*record_);
    }

    void Press(Point p) {
        Describe("press at " + std::to_string(p.x) + ", " + std::to_string(p.y));
        const FPRecord before = *record_;
        const PressResult got = ApplyPress(*record_, tool_, p.x, p.y, W_, H_);
        const PressResult want = model_.Press(tool_, p.x, p.y);
        ASSERT_EQ(static_cast<int>(got.refusal), static_cast<int>(want.refusal))
            << event_ << "\nthe rules refused with \"" << RefusalMessage(got.refusal) << "\"";
        ASSERT_EQ(got.dragDelta, want.dragDelta) << event_;
        ++tally_->refusals[static_cast<int>(got.refusal)];
        pressed_ = true;
        drag_ = got.dragDelta;
        if (!PressInsideImage(p.x, p.y, W_, H_)) {
            ASSERT_EQ(std::memcmp(&before, record_.get(), sizeof before), 0) << event_;
        }
        if (tool_ == TOOL_DELTA_ANGLE_DELETE)
            for (int i = 0; i < record_->deltaCount; ++i) {
                // The removal tool never leaves a delta with fewer than two.
                const int was = DirectionsOf(before, before.deltas[i]),
                          now = DirectionsOf(*record_, record_->deltas[i]);
                ASSERT_TRUE(now == was || (was == 3 && now == 2)) << event_ << " delta " << i;
            }
        Check(before);
    }

    void Drag() {
        Describe("drag");
        Target();  // the pointer moves; nothing is edited until the release
        const FPRecord before = *record_;
        Check(before);
        ASSERT_EQ(std::memcmp(&before, record_.get(), sizeof before), 0) << event_;
    }

    void Release(Point p) {
        Describe("release at " + std::to_string(p.x) + ", " + std::to_string(p.y));
        const FPRecord before = *record_;
        ApplyRelease(*record_, tool_, p.x, p.y, W_, H_, drag_);
        model_.Release(tool_, p.x, p.y, drag_);
        pressed_ = false;
        drag_ = -1;
        if (!PressInsideImage(p.x, p.y, W_, H_)) {
            ASSERT_EQ(std::memcmp(&before, record_.get(), sizeof before), 0) << event_;
        }
        Check(before);
    }
    void Release() { Release(Target()); }

    // A radio box of the marks; -1 picks any of its choices, "not set" too.
    void Code(MarkCode field, int code) {
        const int choices = field == MarkCode::MinutiaType ? 3 : 5;
        if (code < 0) code = Pick(0, choices);
        Describe("code " + std::to_string(static_cast<int>(field)) + " = " + std::to_string(code));
        const FPRecord before = *record_;
        SetActiveCode(*record_, field, code);
        model_.Code(field, static_cast<uint32_t>(code));
        Check(before);
    }

    void WholePrintChoice() {
        int* box[] = {&type_, &quality_, &completeness_};
        *box[Pick(0, 2)] = Pick(0, 5);
        Describe("whole-print choice");
        Check(*record_);
    }

    // The delete functions called with any index, those outside the list too.
    void DeleteByIndex() {
        const int kind = Pick(0, 2);
        const int count = kind == 0 ? record_->minutiaCount : kind == 1 ? record_->coreCount : record_->deltaCount;
        const int i = Pick(-1, count);
        Describe("delete " + std::to_string(kind) + " #" + std::to_string(i));
        const FPRecord before = *record_;
        if (kind == 0) {
            DeleteMinutia(*record_, i);
            model_.minutiae.Remove(i);
        } else if (kind == 1) {
            DeleteCore(*record_, i);
            model_.cores.Remove(i);
        } else {
            DeleteDelta(*record_, i);
            model_.deltas.Remove(i);
        }
        Check(before);
    }

    void Zoom() {
        zoom_ = (Pick(0, 1) ? ZoomUpStep(zoom_) : ZoomDownStep(zoom_)).zoom;
        Describe("zoom step");
        Check(*record_);
    }

    // An examiner's whole gesture: a mark inserted, aimed and given its
    // codes; a mark selected (a delta's direction grabbed and aimed again); a
    // delta's direction removed and put back.
    void Burst() {
        const int kind = Pick(0, 9);
        if (kind < 5)
            MarkGesture(kind < 3 ? TOOL_MINUTIA_INSERT : kind < 4 ? TOOL_CORE_INSERT : TOOL_DELTA_INSERT);
        else if (kind < 8)
            SelectGesture();
        else
            DirectionGesture();
    }

    void MarkGesture(int tool) {
        ChooseTool(tool);
        const Point at{Pick(0, W_), Pick(0, H_)};
        Press(Exactly(at));
        if (Pick(0, 1)) Drag();
        Release(Exactly(AwayFrom(at.x, at.y)));
        if (tool == TOOL_MINUTIA_INSERT) {
            Code(MarkCode::MinutiaType, Pick(1, 3));
            Code(MarkCode::MinutiaQuality, Pick(1, 5));
        } else if (tool == TOOL_CORE_INSERT) {
            Code(MarkCode::CorePosQuality, Pick(1, 5));
            Code(MarkCode::CoreAngleQuality, Pick(1, 5));
        } else {
            Code(MarkCode::DeltaQuality, Pick(1, 5));
        }
    }

    void SelectGesture() {
        ChooseTool(TOOL_ARROW);
        Press(Target());
        Release();
    }

    void DirectionGesture() {
        if (model_.deltas.entries.empty()) return;
        const MDelta& d = model_.deltas.entries[static_cast<size_t>(Pick(0, model_.deltas.Size() - 1))];
        const Point centre{d.x, d.y};
        const MDir dir = d.dirs[Pick(0, 2)];
        ChooseTool(TOOL_DELTA_ANGLE_DELETE);
        Press(Exactly({dir.x, dir.y}));
        Release();
        ChooseTool(TOOL_DELTA_ANGLE_INSERT);
        Press(Exactly(centre));
        Release(Exactly(AwayFrom(centre.x, centre.y)));
    }

    std::mt19937 rng_;
    Profile p_;
    Tally* tally_;
    uint32_t seed_;
    std::unique_ptr<FPRecord> record_ = NewRecord();
    Model model_;
    int W_ = 0, H_ = 0, zoom_ = 100;
    int tool_ = TOOL_ARROW;
    bool pressed_ = false;
    int drag_ = -1;
    int type_ = 1, quality_ = 1, completeness_ = 1;
    std::string event_;
    std::string lastSaved_;
};

constexpr int kEventsPerSession = 6000;

}  // namespace

TEST(EditingModel, EverydaySessionsAgreeWithTheModel) {
    Tally all;
    for (uint32_t seed : {11u, 2024u, 777001u}) {
        Tally tally;
        Session(seed, kEveryday, &tally).Run(kEventsPerSession);
        if (HasFatalFailure()) return;
        all.saves += tally.saves;
        for (int k = 0; k < 11; ++k) all.refusals[k] += tally.refusals[k];
    }
    // The sessions reach every refusal but the capacities (the busy session's
    // part), and save.
    for (Refusal r : {Refusal::InsertMinutia, Refusal::ChangeMinutia, Refusal::InsertCore, Refusal::ChangeCore,
                      Refusal::InsertDelta, Refusal::ChangeDelta, Refusal::DeleteDeltaAngle})
        EXPECT_GT(all.refusals[static_cast<int>(r)], 0) << RefusalMessage(r);
    EXPECT_GT(all.saves, 50);
}

TEST(EditingModel, BusySessionFillsEveryList) {
    Tally tally;
    Session(90210u, kBusy, &tally).Run(kEventsPerSession);
    if (HasFatalFailure()) return;
    EXPECT_EQ(tally.mostMinutiae, 255);
    for (Refusal r : {Refusal::MaxMinutiae, Refusal::MaxCores, Refusal::MaxDeltas})
        EXPECT_GT(tally.refusals[static_cast<int>(r)], 0) << RefusalMessage(r);
    EXPECT_GT(tally.saves, 50);
}
