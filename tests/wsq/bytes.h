/* Helpers for decoder tests: byte sequences as in-memory binary streams, and
 * capture of what the code under test prints on stderr. */
#ifndef VELQUIST_TESTS_WSQ_BYTES_H
#define VELQUIST_TESTS_WSQ_BYTES_H

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

namespace wsqtest {

using Bytes = std::vector<unsigned char>;

inline void append(Bytes &b, std::initializer_list<int> v) {
    for (int x : v) b.push_back(static_cast<unsigned char>(x));
}
inline void append(Bytes &b, const Bytes &v) { b.insert(b.end(), v.begin(), v.end()); }
inline void append_text(Bytes &b, const std::string &s) { b.insert(b.end(), s.begin(), s.end()); }
inline void u16(Bytes &b, unsigned v) { append(b, {int((v >> 8) & 0xFF), int(v & 0xFF)}); }
inline void u32(Bytes &b, unsigned long v) {
    append(b, {int((v >> 24) & 0xFF), int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF)});
}

/* A seekable binary stream holding exactly the given bytes. A tmpfile rather
 * than fmemopen, because fmemopen refuses a zero-length buffer and its EOF
 * handling differs between C libraries. Closes itself. */
class Stream {
public:
    explicit Stream(const Bytes &b) : fp_(std::tmpfile()) {
        if (fp_ != nullptr) {
            if (!b.empty()) std::fwrite(b.data(), 1, b.size(), fp_);
            std::rewind(fp_);
        }
    }
    ~Stream() { if (fp_ != nullptr) std::fclose(fp_); }
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;
    FILE *get() const { return fp_; }
    operator FILE *() const { return fp_; }
    long pos() const { return std::ftell(fp_); }

private:
    FILE *fp_;
};

/* A stream that cannot be repositioned: the bytes come through a pipe, so
 * ftell and fseek fail as they would on a terminal or socket. Holds at most
 * what the pipe buffers (64 KiB on Linux). */
class PipeStream {
public:
    explicit PipeStream(const Bytes &b) : fp_(nullptr) {
        int fds[2];
#ifdef _WIN32
        if (_pipe(fds, 1 << 16, _O_BINARY) != 0) return;
#else
        if (pipe(fds) != 0) return;
#endif
        size_t done = 0;
        while (done < b.size()) {
            ssize_t n = write(fds[1], b.data() + done, b.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        close(fds[1]);
        fp_ = fdopen(fds[0], "rb");
        if (fp_ == nullptr) close(fds[0]);
    }
    ~PipeStream() { if (fp_ != nullptr) std::fclose(fp_); }
    PipeStream(const PipeStream &) = delete;
    PipeStream &operator=(const PipeStream &) = delete;
    operator FILE *() const { return fp_; }

private:
    FILE *fp_;
};

/* Redirects file descriptor 2 into a temporary file while alive; text()
 * returns everything written so far. Nested captures are not supported. */
class StderrCapture {
public:
    StderrCapture() : file_(std::tmpfile()), saved_(-1) {
        std::fflush(stderr);
        if (file_ != nullptr) {
            saved_ = dup(2);
            dup2(fileno(file_), 2);
        }
    }
    ~StderrCapture() {
        restore();
        if (file_ != nullptr) std::fclose(file_);
    }
    StderrCapture(const StderrCapture &) = delete;
    StderrCapture &operator=(const StderrCapture &) = delete;

    std::string text() {
        std::fflush(stderr);
        std::string out;
        if (file_ == nullptr) return out;
        long end = std::ftell(file_);
        std::fseek(file_, 0, SEEK_END);
        long size = std::ftell(file_);
        std::rewind(file_);
        out.resize(static_cast<size_t>(size));
        if (size > 0) out.resize(std::fread(&out[0], 1, out.size(), file_));
        std::fseek(file_, end, SEEK_SET);
        return out;
    }

private:
    void restore() {
        if (saved_ >= 0) {
            std::fflush(stderr);
            dup2(saved_, 2);
            close(saved_);
            saved_ = -1;
        }
    }
    FILE *file_;
    int saved_;
};

}  // namespace wsqtest

#endif
