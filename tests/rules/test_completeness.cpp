/*
 * Checks which parts of an annotation still block saving, and the message that lists them. Each
 * case fills a fresh record, passes it to FindGaps with the three whole-print choices, and
 * compares the text GapReport makes from the result with an expected one built from numbered
 * lines. A second test holds FindGaps to the same verdict as IsComplete, so that saving and
 * editing agree on what a finished minutia is.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "Rules.h"

namespace {

std::unique_ptr<FPRecord> NewRecord() {
    auto r = std::make_unique<FPRecord>();
    std::memset(r->minutiae, 0, sizeof r->minutiae);  // free entries look incomplete
    std::memset(r->cores, 0, sizeof r->cores);
    std::memset(r->deltas, 0, sizeof r->deltas);
    return r;
}

void AddMinutia(FPRecord& r, uint32_t type, uint32_t quality, uint32_t angle) {
    // The initializer takes angle before quality, the reverse of the parameters. Nothing checks
    // the count against the array, so callers must stay within it.
    r.minutiae[r.minutiaCount++] = FPMinutia{type, 10, 10, 20, 10, angle, quality};
}

const char* const kHead = "Can not save results. \n";
// Report numbers these from 1, so inserting or moving a line shifts the numbers in the cases
// below. The comparison is exact, down to the space before each newline.
const char* const kLines[] = {
    "Fingerprint type is not set. \n",
    "Fingerprint quality is not set. \n",
    "Fingerprint completeness level is not set. \n",
    "No minutia is set. \n",
    "Some minutiae does not contain information about its type. \n",
    "Some minutiae does not contain information about its quality. \n",
    "Some minutiae does not contain information about angle. \n",
    "Some core does not contain information about quality of angles. \n",
    "Some core does not contain information about quality of position. \n",
    "Some core does not contain information about angle. \n",
    "Some delta does not contain information about its quality. \n",
};

std::string Report(std::initializer_list<int> lines) {
    std::string s = kHead;
    for (int i : lines) s += kLines[i - 1];
    return s;
}

}  // namespace

TEST(Completeness, ReportListsEachKindOfGapOnceInOrder) {
    struct Case {
        const char* what;
        void (*fill)(FPRecord&);
        int type, quality, complet;
        std::string report;  // empty: saving may go on
    };
    const Case cases[] = {
        {"nothing set", [](FPRecord&) {}, 0, 0, 0, Report({1, 2, 3, 4})},
        {"complete minutiae, no cores or deltas", [](FPRecord& r) { AddMinutia(r, 1, 2, 0); }, 3, 2, 1, ""},
        {"only type missing", [](FPRecord& r) { AddMinutia(r, 1, 2, 0); }, 0, 2, 1, Report({1})},
        {"two without type, one without angle",
         [](FPRecord& r) {
             AddMinutia(r, 0, 1, 10);
             AddMinutia(r, 0, 1, 361);
             AddMinutia(r, 2, 1, 20);
         },
         1, 1, 1, Report({5, 7})},
        {"core with nothing set, angle qualities first",
         [](FPRecord& r) {
             AddMinutia(r, 1, 1, 1);
             r.cores[0] = FPCore{5, 5, 5, 5, 0, 361, 0};
             r.coreCount = 1;
         },
         1, 1, 1, Report({8, 9, 10})},
        {"delta with angles but no quality",
         [](FPRecord& r) {
             AddMinutia(r, 1, 1, 1);
             r.deltas[0] = FPDelta{5, 5, 0, {{90, 5, 0}, {330, 9, 9}, {209, 1, 9}}};
             r.deltaCount = 1;
         },
         1, 1, 1, Report({11})},
        {"delta with quality and a deleted angle",
         [](FPRecord& r) {
             AddMinutia(r, 1, 1, 1);
             // Angle 361 marks a freed slot, which is no gap in a delta, unlike in a minutia or
             // core.
             r.deltas[0] = FPDelta{5, 5, 2, {{361, 5, 0}, {330, 9, 9}, {209, 1, 9}}};
             r.deltaCount = 1;
         },
         1, 1, 1, ""},
        {"every gap",
         [](FPRecord& r) {
             AddMinutia(r, 0, 0, 361);
             r.cores[0] = FPCore{5, 5, 5, 5, 0, 361, 0};
             r.deltas[0] = FPDelta{5, 5, 0, {}};
             r.coreCount = r.deltaCount = 1;
         },
         0, 0, 0, Report({1, 2, 3, 5, 6, 7, 8, 9, 10, 11})},
        {"entries past the counts are not looked at",
         [](FPRecord& r) {
             AddMinutia(r, 1, 1, 1);
             r.coreCount = 0;  // cores[0] is all zero, so incomplete, but free
         },
         1, 1, 1, ""},
        {"counts past the arrays stop at their ends",
         [](FPRecord& r) { r.minutiaCount = r.coreCount = r.deltaCount = 60000; },
         1, 1, 1, Report({5, 6, 8, 9, 11})},  // angle 0 is set
    };
    for (const Case& c : cases) {
        auto r = NewRecord();
        c.fill(*r);
        const std::vector<Gap> gaps = FindGaps(*r, c.type, c.quality, c.complet);
        EXPECT_EQ(gaps.empty(), c.report.empty()) << c.what;
        // The text for an empty gap list is left unchecked.
        if (!gaps.empty()) {
            EXPECT_EQ(GapReport(gaps), c.report) << c.what;
        }
    }
}

TEST(Completeness, AgreesWithTheEntryRuleUsedByEditing) {
    auto r = NewRecord();
    AddMinutia(*r, 1, 1, 0);  // angle 0 points right and is set
    EXPECT_TRUE(IsComplete(*r, r->minutiae[0]));
    EXPECT_TRUE(FindGaps(*r, 1, 1, 1).empty());
    // Changes the angle alone, so both rules must flip because of it.
    r->minutiae[0].angle = 361;
    EXPECT_FALSE(IsComplete(*r, r->minutiae[0]));
    EXPECT_EQ(FindGaps(*r, 1, 1, 1), std::vector<Gap>{Gap::MinutiaAngle});
}
