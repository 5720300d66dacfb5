// The JSON and CSV exports of an annotation, on the worked example of the
// .gtm file.
#include <gtest/gtest.h>

#include <string>

#include "GtmExport.h"

namespace {

GtmContent Example() {
    std::string text, reason;
    EXPECT_TRUE(ReadFileText(VELQUIST_GTM_CORPUS "/worked_example.gtm", kGtmSizeLimit, &text, &reason)) << reason;
    GtmContent c;
    GtmProblem problem;
    EXPECT_TRUE(ReadGtm(text, nullptr, &c, &problem)) << problem.reason;
    return c;
}

}  // namespace

TEST(GtmExport, ImageAndExaminerFromTheFileName) {
    struct Case {
        const char* path;
        std::optional<std::string> image;
        std::optional<int> examiner;
    } cases[] = {
        {"F0012-03.gtm", "F0012", 3}, {"prints/left/F0012-20.gtm", "F0012", 20},
        {"a-b-11.gtm", "a-b", 11},  // the last hyphen separates the ID
        {"F0012-7.gtm", {}, {}},      {"F0012-003.gtm", {}, {}},
        {"F0012-0x.gtm", {}, {}},     {"-03.gtm", {}, {}},
        {"F0012-03.GTM", {}, {}},     {"F0012.gtm", {}, {}},
        {"dir-03.gtm/F0012", {}, {}},
    };
    for (const Case& c : cases) {
        const GtmNameParts parts = SplitGtmFileName(c.path);
        EXPECT_EQ(parts.image, c.image) << c.path;
        EXPECT_EQ(parts.examiner, c.examiner) << c.path;
    }
}

TEST(GtmExport, JsonOfTheWorkedExample) {
    const nlohmann::json expected = nlohmann::json::parse(R"({
      "file": "prints/F0012-03.gtm", "image": "F0012", "examiner": 3, "width": 512, "height": 480,
      "pattern_type": {"code": 3, "name": "right loop", "letter": "R"},
      "quality": {"code": 2, "name": "very good"},
      "completeness": {"code": 1, "name": "excellent"},
      "minutiae": [
        {"id": 0, "x": 120, "y": 200, "angle_256": 32, "angle_degrees": 45.0,
         "type": {"code": 3, "name": "bifurcation"}, "quality": {"code": 1, "name": "excelent"}},
        {"id": 1, "x": 310, "y": 95, "angle_256": 192, "angle_degrees": 270.0,
         "type": {"code": 2, "name": "begin/ending"}, "quality": {"code": 4, "name": "fair"}},
        {"id": 2, "x": 64, "y": 415, "angle_256": 255, "angle_degrees": 358.59375,
         "type": {"code": 1, "name": "other"}, "quality": {"code": 5, "name": "poor"}}
      ],
      "cores": [
        {"id": 0, "x": 250, "y": 180, "angle_256": 64, "angle_degrees": 90.0,
         "position_quality": {"code": 2, "name": "very good"}, "angle_quality": {"code": 3, "name": "good"}}
      ],
      "deltas": [
        {"id": 0, "x": 140, "y": 330,
         "angles": [{"angle_256": 64, "angle_degrees": 90.0}, {"angle_256": 234, "angle_degrees": 329.0625},
                    {"angle_256": 149, "angle_degrees": 209.53125}],
         "quality": {"code": 3, "name": "good"}},
        {"id": 1, "x": 400, "y": 350,
         "angles": [{"angle_256": 213, "angle_degrees": 299.53125}, {"angle_256": 213, "angle_degrees": 299.53125},
                    {"angle_256": 142, "angle_degrees": 199.6875}],
         "quality": {"code": 2, "name": "very good"}}
      ]
    })");
    // Compared as parsed values, so that neither key order nor layout matters.
    const nlohmann::json got = nlohmann::json::parse(GtmJson("prints/F0012-03.gtm", Example()).dump());
    EXPECT_EQ(got, expected) << got.dump(2);
}

TEST(GtmExport, JsonOfAnUnsetDeltaDirectionAndANameWithoutId) {
    GtmContent c;
    c.width = c.height = 100;
    c.marks.patternType = 5;
    c.marks.quality = c.marks.completeness = 3;
    c.marks.deltas = {FPDelta{10, 10, 4, {{361, 10, 10}, {361, 10, 10}, {90, 10, 30}}}};
    const nlohmann::json got = nlohmann::json::parse(GtmJson("loose.gtm", c).dump());
    EXPECT_TRUE(got["image"].is_null());
    EXPECT_TRUE(got["examiner"].is_null());
    EXPECT_EQ(got["deltas"][0]["angles"],
              nlohmann::json::parse(R"([null, null, {"angle_256": 64, "angle_degrees": 90.0}])"));
}

TEST(GtmExport, CsvOfTheWorkedExample) {
    const char* const rows[] = {
        "file,image,examiner,kind,id,x,y,type,type_name,quality,quality_name,angle_256,angle_degrees,"
        "angle_quality,angle_quality_name,angle2_256,angle2_degrees,angle3_256,angle3_degrees,"
        "width,height,completeness,completeness_name",
        "prints/F0012-03.gtm,F0012,3,print,,,,3,right loop,2,very good,,,,,,,,,512,480,1,excellent",
        "prints/F0012-03.gtm,F0012,3,minutia,0,120,200,3,bifurcation,1,excelent,32,45,,,,,,,,,,",
        "prints/F0012-03.gtm,F0012,3,minutia,1,310,95,2,begin/ending,4,fair,192,270,,,,,,,,,,",
        "prints/F0012-03.gtm,F0012,3,minutia,2,64,415,1,other,5,poor,255,358.59375,,,,,,,,,,",
        "prints/F0012-03.gtm,F0012,3,core,0,250,180,,,2,very good,64,90,3,good,,,,,,,,",
        "prints/F0012-03.gtm,F0012,3,delta,0,140,330,,,3,good,64,90,,,234,329.0625,149,209.53125,,,,",
        "prints/F0012-03.gtm,F0012,3,delta,1,400,350,,,2,very good,213,299.53125,,,213,299.53125,142,199.6875,,,,",
    };
    std::string expected;
    for (const char* r : rows) expected += std::string(r) + "\r\n";
    EXPECT_EQ(GtmCsvHeader() + GtmCsvRows("prints/F0012-03.gtm", Example()), expected);
}

TEST(GtmExport, CsvFieldsQuotedAsRfc4180Wants) {
    struct Case {
        const char* text;
        const char* field;
    } cases[] = {
        {"plain name", "plain name"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\rhere", "\"cr\rhere\""},
    };
    for (const Case& c : cases) EXPECT_EQ(CsvField(c.text), c.field) << c.text;
}

// A name on Linux is bytes: a JSON text must be UTF-8, and a script must be
// able to find the file again.
TEST(GtmJson, NameThatIsNotUtf8IsMarkedAndKeptAsBytes) {
    struct Case {
        const char* what;
        std::string name, shown;
    } cases[] = {
        {"UTF-8", "caf\xc3\xa9-01.gtm", "caf\xc3\xa9-01.gtm"},
        {"Latin-1", "caf\xe9-01.gtm", "caf\xef\xbf\xbd-01.gtm"},
        {"cut sequence", "a\xe2\x82", "a\xef\xbf\xbd\xef\xbf\xbd"},
        {"overlong slash", "\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},
        {"surrogate", "\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"four bytes", "\xf0\x9f\x96\x90", "\xf0\x9f\x96\x90"},
    };
    for (const Case& c : cases) {
        const nlohmann::json got = nlohmann::json::parse(GtmJson(c.name, Example()).dump());
        EXPECT_EQ(got["file"], c.shown) << c.what;
        if (c.name == c.shown) {
            EXPECT_FALSE(got.contains("file_bytes")) << c.what;
            continue;
        }
        std::string bytes;
        for (const auto& b : got["file_bytes"]) bytes += static_cast<char>(b.get<int>());
        EXPECT_EQ(bytes, c.name) << c.what;
    }
}
