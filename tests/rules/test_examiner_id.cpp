/*
 * Checks that ParseExaminerId takes a whole string as a decimal number from 0 to 20, with leading
 * blanks and a sign allowed.
 */
#include <gtest/gtest.h>

#include "Rules.h"

TEST(ExaminerId, AcceptsStrtolFormsWithinRange) {
    const struct { const char* text; uint32_t id; } cases[] = {
        {"7", 7}, {" 7", 7}, {"+7", 7}, {"07", 7}, {"020", 20}, {"-0", 0}, {"0", 0}, {"\t 12", 12},
    };
    // Starting from 99 shows that the parser stored the id, even when it is 0.
    for (const auto& c : cases) {
        uint32_t id = 99;
        EXPECT_TRUE(ParseExaminerId(c.text, &id)) << '"' << c.text << '"';
        EXPECT_EQ(id, c.id) << '"' << c.text << '"';
    }
}

TEST(ExaminerId, RefusesOutOfRangeAndTrailingText) {
    const char* cases[] = {"21", "-1", "7 ", "7a", "0x7", "", " ", "+", "-", "99999999999999999999", "1e1"};
    for (const char* text : cases) {
        uint32_t id = 99;
        EXPECT_FALSE(ParseExaminerId(text, &id)) << '"' << text << '"';
    }
}
