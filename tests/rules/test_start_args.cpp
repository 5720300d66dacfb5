#include <gtest/gtest.h>

#include "Rules.h"

TEST(StartArgs, OneFileOrOneOfTheTwoOptions) {
    struct Case {
        std::vector<std::string> args;
        StartArgs::Action action;
        const char* file;
        const char* error;
    };
    const Case cases[] = {
        {{}, StartArgs::Run, "", ""},
        {{"F0012.wsq"}, StartArgs::Run, "F0012.wsq", ""},
        {{"/data/s 02/F0012.BMP"}, StartArgs::Run, "/data/s 02/F0012.BMP", ""},
        {{"-"}, StartArgs::Run, "-", ""},  // a file named "-"
        {{"--", "-odd.bmp"}, StartArgs::Run, "-odd.bmp", ""},
        {{"--help"}, StartArgs::Help, "", ""},
        {{"--version"}, StartArgs::Version, "", ""},
        {{"--help", "a.wsq"}, StartArgs::Usage, "", "unknown option '--help'"},
        {{"-h"}, StartArgs::Usage, "", "unknown option '-h'"},
        {{"--display=:1"}, StartArgs::Usage, "", "unknown option '--display=:1'"},
        {{"a.wsq", "b.wsq"}, StartArgs::Usage, "", "one file at a time"},
        {{"--", "a", "b"}, StartArgs::Usage, "", "one file at a time"},
        {{""}, StartArgs::Usage, "", "an empty file name"},
    };
    for (const Case& c : cases) {
        const StartArgs s = ParseStartArgs(c.args);
        SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args[0]);
        EXPECT_EQ(s.action, c.action);
        EXPECT_EQ(s.file, c.file);
        EXPECT_EQ(s.error, c.error);
    }
}
