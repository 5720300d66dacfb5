/* wsq2pgm: decodes one WSQ fingerprint file into a binary 8-bit PGM, or
 * prints its size and resolution.  Exit status: 0 success, 1 failure,
 * 2 wrong arguments. */
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "nist.h"

#ifndef VELQUIST_VERSION
#define VELQUIST_VERSION "unknown"
#endif

namespace {

const char *const USAGE =
    "usage: wsq2pgm [--threads N] INPUT.wsq OUTPUT.pgm\n"
    "       wsq2pgm [--threads N] --info INPUT.wsq\n"
    "       wsq2pgm --help | --version\n";

const char *const HELP =
    "Decodes a WSQ-compressed grey-scale fingerprint image.\n"
    "\n"
    "  wsq2pgm INPUT.wsq OUTPUT.pgm   write the image as binary 8-bit PGM (P5)\n"
    "  wsq2pgm --info INPUT.wsq       print WIDTH HEIGHT PPI on one line\n"
    "                                 (PPI is -1 when the file states none)\n"
    "  --threads N                    decode on N threads, 1 to 256 (default:\n"
    "                                 one per core); the image is the same\n"
    "  wsq2pgm --help                 this text\n"
    "  wsq2pgm --version              the version\n"
    "\n"
    "Exit status: 0 on success, 1 if the file cannot be read, decoded or\n"
    "written (no output file is left behind), 2 for wrong arguments.\n";

struct image {
  unsigned char *data = nullptr;
  int width = 0, height = 0, ppi = -1;
  ~image() { free(data); }
};

/* 0, or 1 after printing why. */
int decode(const char *path, image *img) {
  FILE *in = fopen(path, "rb");
  if (in == nullptr) {
    fprintf(stderr, "wsq2pgm: %s: cannot open: %s\n", path, strerror(errno));
    return 1;
  }
  int depth, lossy;
  const int ret = wsq_decode_file(&img->data, &img->width, &img->height, &depth, &img->ppi,
                                  &lossy, in);
  fclose(in);
  if (ret != 0) {
    fprintf(stderr, "wsq2pgm: %s: could not be decoded (code %d)\n", path, ret);
    return 1;
  }
  return 0;
}

/* Writes next to the output under a temporary name and renames it into
 * place, so that a failure never leaves a partial file under the name the
 * user gave (nor replaces an existing one). */
int write_pgm(const char *path, const image &img) {
  std::string tmp = std::string(path) + ".XXXXXX";
  const int fd = mkstemp(&tmp[0]);
  if (fd < 0) {
    fprintf(stderr, "wsq2pgm: %s: cannot create: %s\n", path, strerror(errno));
    return 1;
  }
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);

  FILE *out = fdopen(fd, "wb");
  if (out == nullptr) {
    const int err = errno;
    close(fd);
    unlink(tmp.c_str());
    fprintf(stderr, "wsq2pgm: %s: cannot write: %s\n", path, strerror(err));
    return 1;
  }
  const size_t n = static_cast<size_t>(img.width) * static_cast<size_t>(img.height);
  bool ok = fprintf(out, "P5\n%d %d\n255\n", img.width, img.height) > 0;
  ok = ok && fwrite(img.data, 1, n, out) == n;
  ok = (fflush(out) == 0) && ok;
  int err = errno;
  if (fclose(out) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && rename(tmp.c_str(), path) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    unlink(tmp.c_str());
    fprintf(stderr, "wsq2pgm: %s: cannot write: %s\n", path, strerror(err));
    return 1;
  }
  return 0;
}

int usage() {
  fputs(USAGE, stderr);
  return 2;
}

/* N of --threads: a decimal number from 1 to 256, else 0. */
int parse_threads(const char *text) {
  if (text[0] < '0' || text[0] > '9') return 0;
  char *end = nullptr;
  errno = 0;
  const long n = strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || n < 1 || n > 256) return 0;
  return static_cast<int>(n);
}

} // namespace

int main(int argc, char **argv) {
  if (argc == 2 && strcmp(argv[1], "--help") == 0) {
    fputs(USAGE, stdout);
    fputs("\n", stdout);
    fputs(HELP, stdout);
    return 0;
  }
  if (argc == 2 && strcmp(argv[1], "--version") == 0) {
    printf("wsq2pgm %s\n", VELQUIST_VERSION);
    return 0;
  }
  if (argc >= 2 && strcmp(argv[1], "--threads") == 0) {
    const int threads = argc >= 3 ? parse_threads(argv[2]) : 0;
    if (threads == 0) return usage();
    wsq_set_threads(threads);
    argv[2] = argv[0];
    argv += 2;
    argc -= 2;
  }
  /* A file name beginning with a hyphen is taken for a mistyped option. */
  if (argc == 3 && strcmp(argv[1], "--info") == 0) {
    if (argv[2][0] == '-' || argv[2][0] == '\0') return usage();
    image img;
    if (decode(argv[2], &img) != 0) return 1;
    printf("%d %d %d\n", img.width, img.height, img.ppi);
    return fflush(stdout) == 0 ? 0 : 1;
  }
  if (argc != 3 || argv[1][0] == '-' || argv[2][0] == '-' || argv[1][0] == '\0' ||
      argv[2][0] == '\0')
    return usage();

  image img;
  if (decode(argv[1], &img) != 0) return 1;
  return write_pgm(argv[2], img);
}
