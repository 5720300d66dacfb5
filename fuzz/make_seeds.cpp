/* Writes the writer-made part of the fuzz seed corpus into the directory
 * given as the only argument: small valid files of every structure the test
 * writer knows, from the smallest accepted size up, and a few tables-only
 * variants.  Small on purpose: each seed is decoded many thousand times a
 * second, and the fuzzer grows large inputs by itself when they pay.
 *
 *   fuzz/run.sh builds and runs it when fuzz/corpus is missing; by hand,
 *   in the tree fuzz/run.sh configures:
 *   cmake --build build-fuzz --target make_seeds && build-fuzz/make_seeds DIR */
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

using bytes = std::vector<unsigned char>;

/* The file with its transform table replaced by one of other filter
 * lengths: the first entries of each half kept, missing ones zero.  Random
 * mutation almost never finds these, because a length byte fixes how many
 * six-byte entries follow; without them the synthesis of even-length and
 * long filters would go unexplored. */
bytes with_filter_lengths(const bytes &file, int hi_len, int lo_len)
{
    size_t at = 2;
    while (at + 4 <= file.size() && !(file[at] == 0xFF && file[at + 1] == 0xA4))
        at += 2 + ((size_t{file[at + 2]} << 8) | file[at + 3]);
    if (at + 6 > file.size())
        return {};
    const size_t old_end = at + 2 + ((size_t{file[at + 2]} << 8) | file[at + 3]);
    const int old_first = (file[at + 4] + 1) / 2, old_second = (file[at + 5] + 1) / 2;
    auto entry = [&](int group, int i) {
        const int have = group == 0 ? old_first : old_second;
        const size_t e = at + 6 + 6 * static_cast<size_t>((group == 0 ? 0 : old_first) + i);
        return i < have ? bytes(file.begin() + e, file.begin() + e + 6) : bytes(6, 0);
    };
    bytes table = {static_cast<unsigned char>(hi_len), static_cast<unsigned char>(lo_len)};
    for (int i = 0; i < (hi_len + 1) / 2; i++) {
        const bytes e = entry(0, i);
        table.insert(table.end(), e.begin(), e.end());
    }
    for (int i = 0; i < (lo_len + 1) / 2; i++) {
        const bytes e = entry(1, i);
        table.insert(table.end(), e.begin(), e.end());
    }
    const size_t length = table.size() + 2;
    bytes out(file.begin(), file.begin() + at + 2);
    out.push_back(static_cast<unsigned char>(length >> 8));
    out.push_back(static_cast<unsigned char>(length));
    out.insert(out.end(), table.begin(), table.end());
    out.insert(out.end(), file.begin() + old_end, file.end());
    return out;
}

/* The file with a comment segment of the given text right after SOI.  The
 * NISTCOM reader's limits (names and values of at most 511 characters, a
 * list that grows past its first hundred entries) need long
 * runs of text that mutation does not build. */
bytes with_comment(const bytes &file, const std::string &text)
{
    const size_t length = text.size() + 2;
    bytes out(file.begin(), file.begin() + 2);
    out.insert(out.end(), {0xFF, 0xA8, static_cast<unsigned char>(length >> 8),
                           static_cast<unsigned char>(length)});
    out.insert(out.end(), text.begin(), text.end());
    out.insert(out.end(), file.begin() + 2, file.end());
    return out;
}

bool write_file(const std::string &path, const bytes &file)
{
    FILE *out = file.empty() ? nullptr : fopen(path.c_str(), "wb");
    bool ok = out != nullptr && fwrite(file.data(), 1, file.size(), out) == file.size();
    if (out != nullptr && fclose(out) != 0)
        ok = false;
    if (!ok)
        fprintf(stderr, "make_seeds: cannot write %s\n", path.c_str());
    return ok;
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
        if (!write_file(dir + "/" + s.name + ".wsq", file))
            failed = 1;
    }

    /* Other filter lengths, on images large enough for them (long filters
     * need regions wider than the smallest image has). */
    const struct {
        int hi, lo, w, h;
    } lengths[] = {{10, 8, 67, 58}, {9, 8, 67, 58}, {10, 7, 67, 58}, {2, 2, 67, 58},
                   {1, 1, 67, 58},  {3, 3, 67, 58}, {4, 2, 67, 58},  {11, 9, 211, 190},
                   {17, 15, 211, 190}, {16, 14, 211, 190}};
    for (const auto &l : lengths) {
        const std::vector<unsigned char> grey = wsqwriter::synthetic_print(l.w, l.h, 15);
        const bytes file = wsqwriter::wsq_write(grey.data(), l.w, l.h, writer_options{});
        const std::string name = dir + "/filters_" + std::to_string(l.hi) + "_" +
                                 std::to_string(l.lo) + "_" + std::to_string(l.w) + "x" +
                                 std::to_string(l.h) + ".wsq";
        if (!write_file(name, with_filter_lengths(file, l.hi, l.lo)))
            failed = 1;
    }

    /* Comments for the NISTCOM reader, on a file that has none of its own. */
    std::string many = "NIST_COM 130\n";
    for (int i = 0; i < 129; i++)
        many += "F" + std::to_string(i) + " " + std::to_string(i) + "\n";
    const struct {
        const char *name;
        std::string text;
    } comments[] = {
        {"comment_130_fields", many + "PPI 500\n"},
        {"comment_long_name", "NIST_COM 2\n" + std::string(512, 'N') + " 1\n"},
        {"comment_long_value", "NIST_COM 2\nPPI " + std::string(512, '5') + "\n"},
        {"comment_repeated_ppi", "NIST_COM 3\nPPI 500\nPPI\nPPI 1000\n"},
    };
    const std::vector<unsigned char> grey = wsqwriter::synthetic_print(49, 49, 16);
    const bytes plain = wsqwriter::wsq_write(grey.data(), 49, 49,
                                             with([](writer_options &o) { o.nistcom = false; }));
    for (const auto &c : comments)
        if (!write_file(dir + "/" + c.name + "_49x49.wsq", with_comment(plain, c.text)))
            failed = 1;
    return failed;
}
