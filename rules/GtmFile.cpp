#include "GtmFile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Right-aligned in `width`, written in full when wider. Formatted by hand so
// that neither the stream's locale nor its flags can change the columns.
void Field(std::string& line, long long v, size_t width) {
    const std::string digits = std::to_string(v);
    if (digits.size() < width) line.append(width - digits.size(), ' ');
    line += digits;
}

struct Cell {
    long long value;
    size_t width;
};

// A table row: the entry's index, a colon, then the cells separated by commas.
void Row(std::string& s, int id, std::initializer_list<Cell> cells) {
    Field(s, id, 3);
    s += ": ";
    const char* separator = "";
    for (const Cell& c : cells) {
        s += separator;
        Field(s, c.value, c.width);
        separator = ", ";
    }
    s += '\n';
}

// "Number of ...: N" and the table's heading between two rules of dashes.
void TableHead(std::string& s, const char* label, int count, size_t ruleLength, const std::string& columns) {
    s += label;
    Field(s, count, 0);
    s += '\n';
    const std::string rule(ruleLength, '-');
    s += rule + '\n' + columns + '\n' + rule + '\n';
}

long long QualityValue(uint32_t code) { return 110 - 20 * static_cast<long long>(code); }

// 256ths of a turn; an unset angle (361) comes out as 256.
long long AngleValue(uint32_t angle) { return static_cast<long long>(static_cast<uint64_t>(angle) * 256 / 360); }

void Put(std::ostream& out, const std::string& s) { out.write(s.data(), static_cast<std::streamsize>(s.size())); }

std::string ErrnoReason(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool WriteAll(int fd, const std::string& content) {
    const char* p = content.data();
    size_t left = content.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

char TypeLetter(const std::string& choiceText) {
    if (choiceText.empty()) return '\0';
    return static_cast<char>(std::toupper(static_cast<unsigned char>(choiceText[0])));
}

void WriteGtm(std::ostream& out, const FPRecord& r, int width, int height, const WholePrint& wp) {
    std::string s;
    s += "Width                   : ";
    Field(s, width, 0);
    s += " px\nHeight                  : ";
    Field(s, height, 0);
    s += " px\nFingerprint type        : ";
    if (wp.typeLetter != '\0') s += wp.typeLetter;
    s += "\nFingerprint quality     : ";
    Field(s, wp.quality, 0);
    s += "\nFingerprint completeness: ";
    Field(s, wp.completeness, 0);
    s += "\n\n";

    const int minutiae = MinutiaCount(r);
    TableHead(s, "Number of minutiae: ", minutiae, 59, " id:  type,   x  ,   y  , angle, quality of minutia ");
    for (int i = 0; i < minutiae; ++i) {
        const FPMinutia& m = r.minutiae[i];
        Row(s, i, {{static_cast<long long>(m.type) - 1, 5}, {m.x, 5}, {m.y, 5}, {AngleValue(m.angle), 5},
                   {QualityValue(m.quality), 4}});
    }

    const int cores = CoreCount(r);
    TableHead(s, "\nNumber of cores    : ", cores, 65,
              " id:   x  ,   y  , quality of position, angle, quality of angle ");
    for (int i = 0; i < cores; ++i) {
        const FPCore& c = r.cores[i];
        Row(s, i, {{c.x, 5}, {c.y, 5}, {QualityValue(c.posQuality), 19}, {AngleValue(c.angle), 5},
                   {QualityValue(c.angleQuality), 4}});
    }

    const int deltas = DeltaCount(r);
    TableHead(s, "\nNumber of deltas   : ", deltas, 56, " id:   x  ,   y  , angle, angle, angle, quality of delta ");
    for (int i = 0; i < deltas; ++i) {
        const FPDelta& d = r.deltas[i];
        const uint32_t a1 = d.angles[0].angle, a2 = d.angles[1].angle, a3 = d.angles[2].angle;
        // A removed direction is written as a copy of another one, so that
        // every row keeps three angle columns.
        const uint32_t col1 = a1 != r.noAngle ? a1 : a2;
        const uint32_t col2 = a2 != r.noAngle ? a2 : a1;
        const uint32_t col3 = a3 != r.noAngle ? a3 : a1;
        Row(s, i, {{d.x, 5}, {d.y, 5}, {AngleValue(col1), 5}, {AngleValue(col2), 5}, {AngleValue(col3), 5},
                   {QualityValue(d.quality), 4}});
    }
    Put(out, s);
}

std::string GtmFileName(const std::string& imageDir, const std::string& imageName, uint32_t userId) {
    std::string name = imageDir + imageName + "-";
    name += static_cast<char>('0' + userId / 10 % 10);
    name += static_cast<char>('0' + userId % 10);
    return name + ".gtm";
}

bool SaveFileReplacing(const std::string& path, const std::string& content, std::string* reason) {
    std::string dummy;
    std::string& why = reason ? *reason : dummy;
    why.clear();

    // Writing over a read-only annotation is refused, as opening it for
    // writing would be; the rename below would otherwise get past that.
    struct stat old {};
    const bool exists = ::stat(path.c_str(), &old) == 0;
    if (exists && ::access(path.c_str(), W_OK) != 0) {
        why = ErrnoReason("the file is not writable");
        return false;
    }
    mode_t mode;
    if (exists) {
        mode = old.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }

    std::vector<char> tmpl(path.begin(), path.end());
    const char suffix[] = ".XXXXXX";
    tmpl.insert(tmpl.end(), suffix, suffix + sizeof suffix);  // with its NUL
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0) {
        why = ErrnoReason("cannot create the file");
        return false;
    }
    const std::string tmp(tmpl.data());
    const auto fail = [&](const char* what) {
        why = ErrnoReason(what);
        return false;
    };

    bool ok = ::fchmod(fd, mode) == 0 || fail("cannot set the file's permissions");
    ok = ok && (WriteAll(fd, content) || fail("cannot write the file"));
    ok = ok && (::fsync(fd) == 0 || fail("cannot flush the file to disk"));
    if (::close(fd) != 0 && ok) ok = fail("cannot close the file");
    ok = ok && (::rename(tmp.c_str(), path.c_str()) == 0 || fail("cannot replace the file"));
    if (!ok) {
        ::unlink(tmp.c_str());
        return false;
    }

    // Make the rename itself durable; the new content is already complete, so
    // a failure here is not worth reporting as a failed save.
    const int dir = ::open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}
