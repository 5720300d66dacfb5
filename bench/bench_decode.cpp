// Decode benchmark: a 2048 x 2048 fingerprint-like print at about 0.75 bits
// per pixel, made with the test writer, decoded by the wsq2pgm tool as a
// child process (end to end: start, read, decode, write the PGM) and by
// wsq_decode_file in process.  Prints megapixels per second and the peak
// resident memory of the child.
//
//   bench_decode [PATH_TO_WSQ2PGM] [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "nist.h"
#include "wsq_writer.h"

extern char **environ;

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point t0) {
  return std::chrono::duration<double>(clock_type::now() - t0).count();
}

bool run_child(const std::string &tool, const std::string &in, const std::string &out) {
  std::vector<char *> argv = {const_cast<char *>(tool.c_str()), const_cast<char *>(in.c_str()),
                              const_cast<char *>(out.c_str()), nullptr};
  pid_t pid;
  if (posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<unsigned char> read_all(const std::string &path) {
  std::vector<unsigned char> b;
  FILE *f = fopen(path.c_str(), "rb");
  if (f == nullptr) return b;
  unsigned char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + n);
  fclose(f);
  return b;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

} // namespace

/* Runs the tool `runs` times and prints one line per run (seconds) and a
 * last line with the children's peak resident set in kilobytes.  This runs
 * in a fresh, small process: a child spawned straight from the benchmark
 * would be charged the benchmark's own resident set, which it shares until
 * it executes the tool. */
int spawn_mode(const std::string &tool, const std::string &in, const std::string &out, int runs) {
  for (int i = 0; i < runs; i++) {
    const auto t0 = clock_type::now();
    if (!run_child(tool, in, out)) {
      fprintf(stderr, "%s failed\n", tool.c_str());
      return 1;
    }
    printf("run %.6f\n", seconds_since(t0));
  }
  struct rusage ru;
  getrusage(RUSAGE_CHILDREN, &ru);
  printf("maxrss %ld\n", static_cast<long>(ru.ru_maxrss));
  return 0;
}

int main(int argc, char **argv) {
  if (argc == 6 && strcmp(argv[1], "--spawn") == 0)
    return spawn_mode(argv[2], argv[3], argv[4], atoi(argv[5]));
  const std::string tool = argc > 1 ? argv[1] : WSQ2PGM_PATH;
  const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 7;
  const int w = 2048, h = 2048;
  const double mp = w * h / 1e6;

  const std::vector<unsigned char> grey = wsqwriter::synthetic_print(w, h, 11);
  wsqwriter::writer_options opt;
  opt.bitrate = 0.75;
  const std::vector<unsigned char> file = wsqwriter::wsq_write(grey.data(), w, h, opt);

  char dir_tmpl[] = "/tmp/bench_decode_XXXXXX";
  if (mkdtemp(dir_tmpl) == nullptr) {
    perror("mkdtemp");
    return 1;
  }
  const std::string dir = dir_tmpl;
  const std::string in = dir + "/print.wsq";
  const std::string out = dir + "/print.pgm";
  FILE *f = fopen(in.c_str(), "wb");
  if (f == nullptr || fwrite(file.data(), 1, file.size(), f) != file.size()) {
    perror(in.c_str());
    return 1;
  }
  fclose(f);
  printf("input: %d x %d, %zu bytes, %.3f bits per pixel\n", w, h, file.size(),
         file.size() * 8.0 / (w * h));

  /* In process. */
  std::vector<double> inproc;
  std::vector<unsigned char> reference;
  for (int i = 0; i < runs; i++) {
    FILE *fp = fopen(in.c_str(), "rb");
    unsigned char *pixels = nullptr;
    int ow, oh, depth, ppi, lossy;
    const auto t0 = clock_type::now();
    const int ret = wsq_decode_file(&pixels, &ow, &oh, &depth, &ppi, &lossy, fp);
    inproc.push_back(seconds_since(t0));
    fclose(fp);
    if (ret != 0) {
      fprintf(stderr, "decode failed: %d\n", ret);
      return 1;
    }
    if (reference.empty()) reference.assign(pixels, pixels + static_cast<size_t>(w) * h);
    free(pixels);
  }

  /* End to end through the tool, spawned from a fresh copy of this program. */
  std::vector<double> child;
  double peak_mb = -1.0;
  {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
      perror("readlink");
      return 1;
    }
    self[n] = '\0';
    const std::string cmd = std::string("'") + self + "' --spawn '" + tool + "' '" + in + "' '" + out +
                            "' " + std::to_string(runs);
    FILE *p = popen(cmd.c_str(), "r");
    char line[256];
    while (p != nullptr && fgets(line, sizeof line, p) != nullptr) {
      double t;
      long kb;
      if (sscanf(line, "run %lf", &t) == 1) child.push_back(t);
      if (sscanf(line, "maxrss %ld", &kb) == 1) peak_mb = kb / 1024.0; /* kilobytes on Linux */
    }
    if (p == nullptr || pclose(p) != 0 || child.empty()) {
      fprintf(stderr, "%s failed\n", tool.c_str());
      return 1;
    }
  }

  const std::vector<unsigned char> pgm = read_all(out);
  const std::string header = "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  const bool same = pgm.size() == header.size() + reference.size() &&
                    std::equal(reference.begin(), reference.end(), pgm.begin() + header.size());
  std::remove(in.c_str());
  std::remove(out.c_str());
  rmdir(dir.c_str());

  const double limit_mb = (10.0 * w * h) / (1024.0 * 1024.0) + 20.0;
  printf("in process:  median %.1f ms, best %.1f ms: %.1f megapixels per second (median)\n",
         median(inproc) * 1e3, *std::min_element(inproc.begin(), inproc.end()) * 1e3,
         mp / median(inproc));
  printf("wsq2pgm end to end (%d runs): median %.1f ms, best %.1f ms: %.1f megapixels per second (median)\n",
         runs, median(child) * 1e3, *std::min_element(child.begin(), child.end()) * 1e3,
         mp / median(child));
  printf("wsq2pgm peak resident memory: %.1f MB (%.2f bytes per pixel; limit %.1f MB)\n", peak_mb,
         peak_mb * 1024.0 * 1024.0 / (w * h), limit_mb);
  printf("targets: end to end >= 20 megapixels per second: %s; memory: %s\n",
         mp / median(child) >= 20.0 ? "met" : "NOT met", peak_mb <= limit_mb ? "met" : "NOT met");
  printf("tool output identical to the in-process decode: %s\n", same ? "yes" : "NO");
  return same ? 0 : 1;
}
