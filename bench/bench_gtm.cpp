// Agreement benchmark: two annotations with the most minutiae a file holds
// (255 each), compared in process (CompareAnnotations) and end to end by the
// gtm tool as a child process (start, read both files, pair, print), plus the
// consensus of three such files in process. Two layouts: a second examiner's
// jittered copy of a print-wide annotation, and the worst case for the
// pairing, every minutia within reach of every other.
//
//   bench_gtm [PATH_TO_GTM] [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "Agreement.h"
#include "GtmFile.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// 255 minutiae in a `spread` x `spread` square of a 512 x 480 print, each
// moved by up to `jitter` px and turned by up to `jitter` degrees.
GtmContent Annotated(unsigned seed, int spread, int jitter) {
    std::mt19937 base(7), noise(seed);
    GtmContent c;
    c.width = 512;
    c.height = 480;
    c.marks.patternType = 4;
    c.marks.quality = c.marks.completeness = 2;
    std::uniform_int_distribution<int> pos(0, spread - 1), angle(0, 359), shift(-jitter, jitter), code(1, 5);
    for (int i = 0; i < kMinutiaSlots; ++i) {
        const int x = std::clamp(pos(base) + shift(noise), 0, c.width);
        const int y = std::clamp(pos(base) + shift(noise), 0, c.height);
        const int a = (angle(base) + shift(noise) + 360) % 360;
        const uint32_t type = static_cast<uint32_t>(1 + code(noise) % 3);
        c.marks.minutiae.push_back(FPMinutia{type, uint32_t(x), uint32_t(y), uint32_t(x), uint32_t(y), uint32_t(a),
                                             static_cast<uint32_t>(code(noise))});
    }
    return c;
}

bool Save(const std::string& path, const GtmContent& c) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const std::string text = GtmText(c);
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string tool = argc > 1 ? argv[1] : GTM_PATH;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    char dir[] = "/tmp/bench_gtm_XXXXXX";
    if (!mkdtemp(dir)) return 1;

    struct Layout {
        const char* name;
        int spread;
    } layouts[] = {{"print-wide, jittered copy", 470}, {"all within reach", 12}};
    std::printf("gtm compare, 255 x 255 minutiae, median of %d runs\n", runs);
    for (const Layout& l : layouts) {
        const GtmContent a = Annotated(1, l.spread, 5), b = Annotated(2, l.spread, 5), c = Annotated(3, l.spread, 5);
        const std::string pa = std::string(dir) + "/a-01.gtm", pb = std::string(dir) + "/b-02.gtm";
        if (!Save(pa, a) || !Save(pb, b)) return 1;

        std::vector<double> inProcess, endToEnd, consensus;
        int paired = 0;
        for (int r = 0; r < runs; ++r) {
            auto t0 = Clock::now();
            paired = CompareAnnotations(a.marks, b.marks, PairingLimits{}).minutiae.paired;
            inProcess.push_back(SecondsSince(t0));

            t0 = Clock::now();
            if (std::system((tool + " compare " + pa + " " + pb + " >/dev/null").c_str()) != 0) return 1;
            endToEnd.push_back(SecondsSince(t0));

            t0 = Clock::now();
            BuildConsensus({a.marks, b.marks, c.marks}, 2, PairingLimits{});
            consensus.push_back(SecondsSince(t0));
        }
        std::printf("  %-26s %3d paired  in process %8.2f ms  gtm compare %8.2f ms  consensus of 3 %8.2f ms\n", l.name,
                    paired, Median(inProcess) * 1e3, Median(endToEnd) * 1e3, Median(consensus) * 1e3);
    }
    std::system((std::string("rm -rf ") + dir).c_str());
    return 0;
}
