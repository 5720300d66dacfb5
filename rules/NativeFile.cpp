#include "NativeFile.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>
#include <shellapi.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

std::string ErrnoReason(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// The file's data on the disk, not only in the system's cache: per system.
bool FlushToDisk(std::FILE* file);

// The second half of a save on every system: `content` into the new
// temporary file `out` (named `tmp`), flushed to the disk and closed, then
// renamed over `path`. On failure the temporary is gone and `why` says why.
bool WriteAndReplace(std::FILE* out, const std::string& tmp, const std::string& path, const std::string& content,
                     std::string& why) {
    const auto fail = [&](const char* what) {
        why = ErrnoReason(what);
        return false;
    };
    bool ok = std::fwrite(content.data(), 1, content.size(), out) == content.size() || fail("cannot write the file");
    ok = ok && (std::fflush(out) == 0 || fail("cannot write the file"));
    ok = ok && (FlushToDisk(out) || fail("cannot flush the file to disk"));
    if (std::fclose(out) != 0 && ok) ok = fail("cannot close the file");
    ok = ok && (RenameOver(tmp, path) || fail("cannot replace the file"));
    if (!ok) RemoveFile(tmp);
    return ok;
}

}  // namespace

#ifdef _WIN32

namespace {

std::wstring Wide(const std::string& utf8) {
    if (utf8.empty()) return std::wstring();
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], n);
    return wide;
}

std::string Utf8(const wchar_t* wide) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return std::string();
    std::string utf8(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, &utf8[0], n, nullptr, nullptr);
    utf8.pop_back();  // the terminating NUL
    return utf8;
}

// The C library's errno for what the last Windows call failed with, so that
// every reason reads the same way as on Linux.
void SetErrnoFromLastError() {
    switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        errno = ENOENT;
        break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        errno = EACCES;
        break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        errno = ENOSPC;
        break;
    default:
        errno = EIO;
    }
}

bool FlushToDisk(std::FILE* file) { return _commit(_fileno(file)) == 0; }

// A temporary beside `path`, created exclusively, in text or binary mode.
std::FILE* CreateBeside(const std::string& path, std::string* temporary, bool text) {
    const unsigned long long stamp = GetTickCount64() ^ (static_cast<unsigned long long>(GetCurrentProcessId()) << 32);
    for (unsigned n = 0; n < 100; ++n) {
        const std::string name = path + "." + std::to_string(stamp % 1000000007ULL + n);
        const int fd = _wsopen(Wide(name).c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | (text ? _O_TEXT : _O_BINARY),
                               _SH_DENYRW, _S_IREAD | _S_IWRITE);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return nullptr;
        }
        std::FILE* file = _fdopen(fd, text ? "wt" : "wb");
        if (!file) {
            _close(fd);
            _wunlink(Wide(name).c_str());
            return nullptr;
        }
        *temporary = name;
        return file;
    }
    errno = EEXIST;
    return nullptr;
}

}  // namespace

std::FILE* OpenFile(const std::string& path, const char* mode) { return _wfopen(Wide(path).c_str(), Wide(mode).c_str()); }

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    int n = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n);
    std::vector<std::string> args;
    if (!wide || n != argc) {  // not the command line argv was made from: keep argv
        for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    } else {
        for (int i = 1; i < n; ++i) args.push_back(Utf8(wide[i]));
    }
    if (wide) LocalFree(wide);
    return args;
}

std::FILE* CreateFileBeside(const std::string& path, std::string* temporary) {
    return CreateBeside(path, temporary, false);
}

bool RenameOver(const std::string& from, const std::string& to) {
    if (MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    SetErrnoFromLastError();
    return false;
}

void RemoveFile(const std::string& path) { _wunlink(Wide(path).c_str()); }

bool SaveFileReplacing(const std::string& path, const std::string& content, std::string* reason) {
    std::string dummy;
    std::string& why = reason ? *reason : dummy;
    why.clear();
    // Writing over a read-only annotation is refused, as opening it for
    // writing would be; the replacement below would otherwise get past that.
    const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        errno = EACCES;
        why = ErrnoReason("the file is not writable");
        return false;
    }
    std::string tmp;
    std::FILE* out = CreateBeside(path, &tmp, true);
    if (!out) {
        why = ErrnoReason("cannot create the file");
        return false;
    }
    return WriteAndReplace(out, tmp, path, content, why);
}

bool SameFile(const std::string& a, const std::string& b) {
    // A file's volume and index, as the system knows it; the names cannot
    // tell (case, short names, links).
    const auto identity = [](const std::string& path, BY_HANDLE_FILE_INFORMATION* info) {
        HANDLE h = CreateFileW(Wide(path).c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE) return false;
        const bool ok = GetFileInformationByHandle(h, info) != 0;
        CloseHandle(h);
        return ok;
    };
    BY_HANDLE_FILE_INFORMATION x, y;
    return identity(a, &x) && identity(b, &y) && x.dwVolumeSerialNumber == y.dwVolumeSerialNumber &&
           x.nFileIndexHigh == y.nFileIndexHigh && x.nFileIndexLow == y.nFileIndexLow;
}

#else  // POSIX

namespace {

bool FlushToDisk(std::FILE* file) { return ::fsync(::fileno(file)) == 0; }

std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The file a path names after every symbolic link is followed (the path
// itself when it is none); the target need not exist yet.
bool LinkTarget(const std::string& path, std::string* target) {
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            *target = current;
            return true;
        }
        std::vector<char> buffer(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = ::readlink(current.c_str(), buffer.data(), buffer.size());
        if (n < 0) return false;
        if (static_cast<size_t>(n) >= buffer.size()) {
            errno = ENAMETOOLONG;
            return false;
        }
        const std::string next(buffer.data(), static_cast<size_t>(n));
        current = !next.empty() && next[0] == '/' ? next : DirectoryOf(current) + "/" + next;
    }
    errno = ELOOP;
    return false;
}


}  // namespace

std::FILE* OpenFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

std::vector<std::string> ProgramArguments(int argc, char** argv) { return std::vector<std::string>(argv + 1, argv + argc); }

std::FILE* CreateFileBeside(const std::string& path, std::string* temporary) {
    std::vector<char> tmpl(path.begin(), path.end());
    const char suffix[] = ".XXXXXX";
    tmpl.insert(tmpl.end(), suffix, suffix + sizeof suffix);  // with its NUL
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0) return nullptr;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    std::FILE* file = ::fchmod(fd, 0666 & ~mask) == 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!file) {
        const int err = errno;
        ::close(fd);
        ::unlink(tmpl.data());
        errno = err;
        return nullptr;
    }
    *temporary = tmpl.data();
    return file;
}

bool RenameOver(const std::string& from, const std::string& to) { return std::rename(from.c_str(), to.c_str()) == 0; }

void RemoveFile(const std::string& path) { ::unlink(path.c_str()); }

bool SameFile(const std::string& a, const std::string& b) {
    struct stat x, y;
    return ::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

bool SaveFileReplacing(const std::string& linkOrPath, const std::string& content, std::string* reason) {
    std::string dummy;
    std::string& why = reason ? *reason : dummy;
    why.clear();
    // A symbolic link (a data set shared between folders) is written through
    // to its target and stays a link: the rename below replaces whatever
    // name it is given.
    std::string path;
    if (!LinkTarget(linkOrPath, &path)) {
        why = ErrnoReason("cannot follow the symbolic link");
        return false;
    }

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

    std::string tmp;
    std::FILE* out = CreateFileBeside(path, &tmp);
    if (!out) {
        why = ErrnoReason("cannot create the file");
        return false;
    }
    if (::fchmod(::fileno(out), mode) != 0) {
        why = ErrnoReason("cannot set the file's permissions");
        std::fclose(out);
        RemoveFile(tmp);
        return false;
    }
    if (!WriteAndReplace(out, tmp, path, content, why)) return false;

    // Make the rename itself durable; the new content is already complete, so
    // a failure here is not worth reporting as a failed save.
    const int dir = ::open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

#endif

bool ReadFileText(const std::string& path, size_t limit, std::string* content, std::string* reason) {
    std::FILE* in = OpenFile(path, "rb");
    if (!in) {
        *reason = ErrnoReason("cannot open the file");
        return false;
    }
    std::string text;
    char buffer[65536];
    bool ok = true;
    for (;;) {
        const size_t n = std::fread(buffer, 1, sizeof buffer, in);
        if (n == 0) {
            if (std::ferror(in)) {
                *reason = ErrnoReason("cannot read the file");
                ok = false;
            }
            break;
        }
        if (text.size() + n > limit) {
            *reason = "the file is larger than any annotation (over " + std::to_string(limit) + " bytes)";
            ok = false;
            break;
        }
        text.append(buffer, n);
    }
    std::fclose(in);
    if (ok) *content = std::move(text);
    return ok;
}
