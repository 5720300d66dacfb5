/*
 * Pins the text that WriteGtm makes from a fingerprint record, the names and type letters that go
 * with it, and how SaveFileReplacing puts such a text on disk. The format tests fill a record from
 * NewRecord and compare the output character by character, so even a changed space fails. The save
 * tests share a fixture that gives each test its own temporary directory and can list it
 * afterwards, which exposes leftover temporaries. Where a save needs a resource limit or lower
 * privileges, it runs in a forked child that reports through its exit code.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Rules.h"
#include "junk_record.h"

namespace {

std::string Gtm(const FPRecord& r, int w, int h, const WholePrint& wp) {
    std::ostringstream out;
    WriteGtm(out, r, w, h, wp);
    return out.str();
}

// Fits only calls with 512, 480 and the whole-print values 'R', 2 and 1. It includes the blank
// line before the minutiae, so the sections can be appended directly.
const char* const kHeader =
    "Width                   : 512 px\n"
    "Height                  : 480 px\n"
    "Fingerprint type        : R\n"
    "Fingerprint quality     : 2\n"
    "Fingerprint completeness: 1\n"
    "\n";

}  // namespace

TEST(Gtm, WorkedExampleByteForByte) {
    auto r = NewRecord();
    r->minutiae[0] = FPMinutia{3, 120, 200, 0, 0, 45, 1};   // bifurcation, excelent
    r->minutiae[1] = FPMinutia{2, 310, 95, 0, 0, 270, 4};   // begin/ending, fair
    r->minutiae[2] = FPMinutia{1, 64, 415, 0, 0, 359, 5};   // other, poor
    r->minutiaCount = 3;
    r->cores[0] = FPCore{250, 180, 0, 0, 2, 90, 3};
    r->coreCount = 1;
    r->deltas[0] = FPDelta{140, 330, 3, {{90, 0, 0}, {330, 0, 0}, {210, 0, 0}}};
    // 361 means not set, so the first column repeats the second angle: 300 appears as 213 twice.
    r->deltas[1] = FPDelta{400, 350, 2, {{361, 0, 0}, {300, 0, 0}, {200, 0, 0}}};
    r->deltaCount = 2;

    // Stored values are converted on the way out. Types drop by one, so 3 prints as 2. Degrees are
    // scaled to 256 steps and rounded down: 330 * 256 / 360 = 234.67 prints as 234. Quality grades
    // 1 to 5 print as 90, 70, 50, 30 and 10.
    const std::string expected = std::string(kHeader) +
        "Number of minutiae: 3\n"
        "-----------------------------------------------------------\n"
        " id:  type,   x  ,   y  , angle, quality of minutia \n"
        "-----------------------------------------------------------\n"
        "  0:     2,   120,   200,    32,   90\n"
        "  1:     1,   310,    95,   192,   30\n"
        "  2:     0,    64,   415,   255,   10\n"
        "\n"
        "Number of cores    : 1\n"
        "-----------------------------------------------------------------\n"
        " id:   x  ,   y  , quality of position, angle, quality of angle \n"
        "-----------------------------------------------------------------\n"
        "  0:   250,   180,                  70,    64,   50\n"
        "\n"
        "Number of deltas   : 2\n"
        "--------------------------------------------------------\n"
        " id:   x  ,   y  , angle, angle, angle, quality of delta \n"
        "--------------------------------------------------------\n"
        "  0:   140,   330,    64,   234,   149,   50\n"
        "  1:   400,   350,   213,   213,   142,   70\n";
    EXPECT_EQ(Gtm(*r, 512, 480, {TypeLetter("right loop"), 2, 1}), expected);
}

TEST(Gtm, EmptySectionsAreStillWrittenAndWideNumbersPushRight) {
    auto r = NewRecord();
    // Six digits overflow the five-character x field, so this row grows by one character and no
    // digit is lost.
    r->minutiae[0] = FPMinutia{2, 123456, 7, 0, 0, 0, 3};
    r->minutiaCount = 1;
    const std::string expected = std::string(kHeader) +
        "Number of minutiae: 1\n"
        "-----------------------------------------------------------\n"
        " id:  type,   x  ,   y  , angle, quality of minutia \n"
        "-----------------------------------------------------------\n"
        "  0:     1, 123456,     7,     0,   50\n"
        "\n"
        "Number of cores    : 0\n"
        "-----------------------------------------------------------------\n"
        " id:   x  ,   y  , quality of position, angle, quality of angle \n"
        "-----------------------------------------------------------------\n"
        "\n"
        "Number of deltas   : 0\n"
        "--------------------------------------------------------\n"
        " id:   x  ,   y  , angle, angle, angle, quality of delta \n"
        "--------------------------------------------------------\n";
    // The stream's own width and fill must not leak into the columns.
    std::ostringstream out;
    // A stream's width applies to the next formatted item only, while its fill stays set. A leaked
    // width would pad the start of the file; a leaked fill would put stars in the padded columns.
    out.width(40);
    out.fill('*');
    WriteGtm(out, *r, 512, 480, {'R', 2, 1});
    EXPECT_EQ(out.str(), expected);
}

// A missing first angle borrows the second; a missing second or third borrows the first, hence 64
// and not 234 in the third case. With the first two both missing there is nothing to borrow, and
// 361 * 256 / 360 = 256.7 prints as 256.
TEST(Gtm, DeltaColumnsSubstituteMissingAngles) {
    // angles 1..3 as stored -> the three columns (361 means not set)
    const struct { uint32_t a[3]; const char* cols; } cases[] = {
        {{361, 300, 200}, "  213,   213,   142"},
        {{90, 361, 200}, "   64,    64,   142"},
        {{90, 330, 361}, "   64,   234,    64"},
        {{361, 361, 200}, "  256,   256,   142"},  // two gone (only possible via the arrow tool): 256
    };
    for (const auto& c : cases) {
        auto r = NewRecord();
        r->deltas[0] = FPDelta{1, 2, 1, {{c.a[0], 0, 0}, {c.a[1], 0, 0}, {c.a[2], 0, 0}}};
        r->deltaCount = 1;
        const std::string file = Gtm(*r, 10, 10, {'A', 1, 1});
        const std::string row = std::string("  0:     1,     2, ") + c.cols + ",   90\n";
        // Without this check a shorter file would make the unsigned subtraction below wrap, and
        // substr would throw.
        ASSERT_GE(file.size(), row.size());
        EXPECT_EQ(file.substr(file.size() - row.size()), row) << c.a[0] << " " << c.a[1] << " " << c.a[2];
    }
}

TEST(Gtm, CountsPastTheArraysWriteOnlyTheArrays) {
    auto r = NewRecord();
    // Only the counts are raised; the writer has to cut them to 255 minutiae, 15 cores and 15
    // deltas, in the printed totals as well as in the rows.
    r->minutiaCount = r->coreCount = r->deltaCount = 60000;
    const std::string file = Gtm(*r, 10, 10, {'A', 1, 1});
    for (const char* count : {"Number of minutiae: 255\n", "Number of cores    : 15\n", "Number of deltas   : 15\n"})
        EXPECT_NE(file.find(count), std::string::npos) << count;
    // The last row is the last delta entry.
    const size_t last = file.rfind("\n", file.size() - 2);
    // The search began before the closing newline, so it found the one that ends the row above.
    // Ids count from 0, which makes 14 the fifteenth row.
    ASSERT_NE(last, std::string::npos);
    EXPECT_EQ(file.compare(last + 1, 5, " 14: "), 0) << file.substr(last + 1);
}

TEST(Gtm, TypeLettersAndFileNames) {
    const struct { const char* choice; char letter; } letters[] = {
        {"arch", 'A'}, {"left loop", 'L'}, {"right loop", 'R'}, {"whirl", 'W'}, {"unknown", 'U'}, {"", '\0'},
    };
    for (const auto& c : letters) EXPECT_EQ(TypeLetter(c.choice), c.letter) << c.choice;

    // The folder is joined as given, so it must end with a slash. The number is padded to two
    // digits.
    EXPECT_EQ(GtmFileName("/data/prints/", "F0012", 0), "/data/prints/F0012-00.gtm");
    EXPECT_EQ(GtmFileName("/data/prints/", "F0012", 7), "/data/prints/F0012-07.gtm");
    EXPECT_EQ(GtmFileName("/data/prints/", "F0012", 20), "/data/prints/F0012-20.gtm");
    EXPECT_EQ(GtmFileName("/d/", ImageNameOf("F0012.WSQ"), 7), "/d/F0012-07.gtm");
}

namespace {

// Owns a fresh directory per test. path_ is only a name inside it until a test saves there.
class SaveFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = ::testing::TempDir() + "gtmsaveXXXXXX";
        // mkdtemp overwrites the X characters in place, so it needs the string's own writable
        // buffer.
        ASSERT_NE(::mkdtemp(&tmpl[0]), nullptr);
        dir_ = tmpl;
        path_ = dir_ + "/F0012-07.gtm";
    }
    // Unlinking the entry "sub" fails harmlessly because it is a directory; rmdir then removes it,
    // but only if the test has emptied it.
    void TearDown() override {
        for (const std::string& name : Entries()) ::unlink((dir_ + "/" + name).c_str());
        ::rmdir((dir_ + "/sub").c_str());
        ::rmdir(dir_.c_str());
    }
    // Lists hidden names too, so a temporary file left by a save shows up. The order is whatever
    // readdir gives, so exact comparisons suit a single expected name.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        if (DIR* d = ::opendir(dir_.c_str())) {
            while (dirent* e = ::readdir(d))
                if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
            ::closedir(d);
        }
        return names;
    }
    // A file that cannot be opened reads as an empty string.
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string dir_, path_;
};

}  // namespace

TEST_F(SaveFile, ReplacesWholeContentAndKeepsPermissions) {
    std::string reason;
    // The first content is much longer than the second, so a save that overwrote without
    // truncating would leave a tail of 'a' characters.
    ASSERT_TRUE(SaveFileReplacing(path_, std::string(5000, 'a'), &reason)) << reason;
    // chmod is not subject to the umask, so the mode to be kept is exactly 0640.
    ASSERT_EQ(::chmod(path_.c_str(), 0640), 0);
    ASSERT_TRUE(SaveFileReplacing(path_, "short\n", &reason)) << reason;
    EXPECT_EQ(Read(path_), "short\n");
    struct stat st {};
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(Entries(), std::vector<std::string>{"F0012-07.gtm"});
}

TEST_F(SaveFile, ASymbolicLinkIsWrittenThroughAndStaysALink) {
    ASSERT_EQ(::mkdir((dir_ + "/sub").c_str(), 0755), 0);
    const std::string target = dir_ + "/sub/shared.gtm";
    ASSERT_TRUE(SaveFileReplacing(target, "old\n", nullptr));
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    struct {
        const char* link;     // relative to the link's folder, or absolute
        const char* content;
    } cases[] = {{"sub/shared.gtm", "through a relative link\n"}, {nullptr, "through an absolute link\n"}};
    // Each round removes the previous link first, since symlink refuses an existing name. A null
    // link stands for the absolute path of the target.
    for (const auto& c : cases) {
        ::unlink(path_.c_str());
        ASSERT_EQ(::symlink(c.link ? c.link : target.c_str(), path_.c_str()), 0);
        std::string reason;
        ASSERT_TRUE(SaveFileReplacing(path_, c.content, &reason)) << reason;
        struct stat st {};
        ASSERT_EQ(::lstat(path_.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced by a file";
        EXPECT_EQ(Read(target), c.content);
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
    // A link whose target is not there yet: the target is made.
    ::unlink(target.c_str());
    // path_ is still the absolute link from the last round, now dangling.
    std::string reason;
    ASSERT_TRUE(SaveFileReplacing(path_, "new\n", &reason)) << reason;
    EXPECT_EQ(Read(target), "new\n");
    // A loop of links is refused, and nothing is written.
    const std::string a = dir_ + "/a.gtm", b = dir_ + "/b.gtm";
    ASSERT_EQ(::symlink(b.c_str(), a.c_str()), 0);
    ASSERT_EQ(::symlink(a.c_str(), b.c_str()), 0);
    EXPECT_FALSE(SaveFileReplacing(a, "x\n", &reason));
    EXPECT_NE(reason.find("cannot follow the symbolic link"), std::string::npos) << reason;
    ::unlink((dir_ + "/sub/shared.gtm").c_str());
    ::unlink(a.c_str());
    ::unlink(b.c_str());
}

TEST_F(SaveFile, FailureWhileWritingLeavesTheEarlierFileAlone) {
    const std::string earlier = "Width                   : 512 px\nearlier annotation\n";
    ASSERT_TRUE(SaveFileReplacing(path_, earlier, nullptr));

    // A child with a 1 KiB file size limit (a full disk in small) tries to
    // save 64 KiB; the write fails with EFBIG instead of killing it.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The limit and the ignored signal stay in the child. It leaves through _exit so that it
    // neither flushes buffers copied from the parent nor runs the test program's exit handlers.
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim {1024, 1024};
        if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) ::_exit(3);
        std::string reason;
        // The first write may be cut short at 1024 bytes and only the next one fail, so a short
        // write must not count as success.
        const bool saved = SaveFileReplacing(path_, std::string(65536, 'x'), &reason);
        ::_exit(saved ? 1 : reason.empty() ? 2 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: reported success, 2: no reason, 3: no limit";

    EXPECT_EQ(Read(path_), earlier);
    EXPECT_EQ(Entries(), std::vector<std::string>{"F0012-07.gtm"});
}

TEST_F(SaveFile, FileThatCannotBeCreatedFailsCleanly) {
    std::string reason;
    EXPECT_FALSE(SaveFileReplacing(dir_ + "/missing/F0012-07.gtm", "x\n", &reason));
    EXPECT_FALSE(reason.empty());

    // The name is taken by a directory: the rename fails, the temporary goes.
    ASSERT_EQ(::mkdir((dir_ + "/sub").c_str(), 0755), 0);
    // Cleared so that the text from the first failure cannot satisfy the second check.
    reason.clear();
    EXPECT_FALSE(SaveFileReplacing(dir_ + "/sub", "x\n", &reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(Entries(), std::vector<std::string>{"sub"});
}

TEST_F(SaveFile, ReadOnlyDirectoryOrFileIsRefusedAndLeftAlone) {
    // In the first case the directory refuses new names. In the second it would allow a rename
    // over the file, so the refusal has to come from the file's own mode.
    const struct {
        mode_t dir, file;
    } cases[] = {{0555, 0644}, {0777, 0444}};
    for (const auto& c : cases) {
        // The trace prints the mode in decimal: 0555 appears as 365 and 0777 as 511.
        SCOPED_TRACE(c.dir);
        const std::string earlier = "earlier annotation\n";
        // Makes the directory and the file writable for the setup save. In the first round the
        // file does not exist yet and its chmod fails without effect.
        ASSERT_EQ(::chmod(dir_.c_str(), 0700), 0);
        ::chmod(path_.c_str(), 0644);
        ASSERT_TRUE(SaveFileReplacing(path_, earlier, nullptr));
        ASSERT_EQ(::chmod(path_.c_str(), c.file), 0);
        ASSERT_EQ(::chmod(dir_.c_str(), c.dir), 0);

        // Permissions do not bind root: the save runs in a child that has
        // become an ordinary user, as an examiner would be.
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The group goes first, because after setuid the process may no longer change it. An
            // ordinary user skips both calls.
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
            std::string reason;
            const bool saved = SaveFileReplacing(path_, "new content\n", &reason);
            ::_exit(saved ? 1 : reason.empty() ? 2 : 0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ::chmod(dir_.c_str(), 0700);
        // The directory is writable again by now: a failed assertion leaves the test at once, and
        // TearDown could not unlink files in a 0555 directory.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "1: reported success, 2: no reason, 3: could not drop privileges";
        EXPECT_EQ(Read(path_), earlier);
        EXPECT_EQ(Entries(), std::vector<std::string>{"F0012-07.gtm"});
    }
}
