/* Writes the writer-made part of the fuzz seed corpus into the directory
 * given as the only argument: small valid files of every structure the test
 * writer knows, from the smallest accepted size up, and a few tables-only
 * variants.  Small on purpose: each seed is decoded many thousand times a
 * second, and the fuzzer grows large inputs by itself when they pay.
 *
 *   fuzz/run.sh builds and runs it when fuzz/corpus is missing; by hand:
 *   g++ -std=c++17 -O2 -Iwsq -Itests/wsqwriter fuzz/make_seeds.cpp \
 *       tests/wsqwriter/wsq_writer.cpp wsq/[a-z]*.cpp -o make_seeds */
#include <cstdio>
#include <string>
#include <vector>

#include "wsq_writer.h"

namespace {

using wsqwriter::layout;
using wsqwriter::writer_options;

struct seed {
    const char *name;
    int w, h;
    unsigned pattern;
    writer_options opt;
};

writer_options with(void (*edit)(writer_options &))
{
    writer_options o;
    edit(o);
    return o;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: make_seeds DIRECTORY\n");
        return 2;
    }
    const std::string dir = argv[1];

    const seed seeds[] = {
        {"smallest_49x49", 49, 49, 1, writer_options{}},
        {"smallest_49x49_nonist", 49, 49, 2, with([](writer_options &o) { o.nistcom = false; })},
        {"noppi_64x50", 64, 50, 3, with([](writer_options &o) { o.ppi = -1; })},
        {"tables_first_57x61", 57, 61, 4,
         with([](writer_options &o) { o.structure = layout::tables_first; })},
        {"onedht_80x64", 80, 64, 5, with([](writer_options &o) {
             o.structure = layout::tables_first;
             o.one_dht_segment = true;
         })},
        {"between_96x72", 96, 72, 6, with([](writer_options &o) { o.structure = layout::between; })},
        {"one_block_one_table_50x90", 50, 90, 7, with([](writer_options &o) {
             o.blocks = 1;
             o.two_tables = false;
         })},
        {"two_blocks_120x49", 120, 49, 8, with([](writer_options &o) { o.blocks = 2; })},
        {"fine_step_64x64", 64, 64, 9, with([](writer_options &o) { o.step = 0.5; })},
        {"coarse_step_128x96", 128, 96, 10, with([](writer_options &o) { o.step = 40.0; })},
        {"rate_2_25_100x100", 100, 100, 11, with([](writer_options &o) { o.bitrate = 2.25; })},
        {"odd_sizes_67x53", 67, 53, 12, writer_options{}},
        {"no_dtt_49x49", 49, 49, 13, with([](writer_options &o) { o.with_dtt = false; })},
        {"no_dqt_49x49", 49, 49, 14, with([](writer_options &o) { o.with_dqt = false; })},
    };

    int failed = 0;
    for (const seed &s : seeds) {
        const std::vector<unsigned char> grey = wsqwriter::synthetic_print(s.w, s.h, s.pattern);
        const std::vector<unsigned char> file = wsqwriter::wsq_write(grey.data(), s.w, s.h, s.opt);
        const std::string path = dir + "/" + s.name + ".wsq";
        FILE *out = file.empty() ? nullptr : fopen(path.c_str(), "wb");
        if (out == nullptr || fwrite(file.data(), 1, file.size(), out) != file.size()) {
            fprintf(stderr, "make_seeds: cannot write %s\n", path.c_str());
            failed = 1;
        }
        if (out != nullptr && fclose(out) != 0)
            failed = 1;
    }
    return failed;
}
