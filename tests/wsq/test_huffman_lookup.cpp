// Huffman decoding by table against the bit-by-bit loop, on random tables
// (canonical, overfull, with long codes and bad symbols) and random data
// (stuffed bytes, markers, cut anywhere): the same coefficients, count,
// result, message and stream position, whatever the bytes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "bytes.h"
#include "nist.h"

namespace {

using wsqtest::Bytes;

struct decoded {
  int ret = 0;
  size_t count = 0;
  long pos = 0;
  std::string err;
  std::vector<short> out;
};

decoded run(const Bytes &stream, table_dht *tables, int lookup) {
  decoded d;
  table_dtt dtt{};
  table_dqt dqt{};
  d.out.assign(600, 12345);
  const int old = wsq_set_huffman_lookup(lookup);
  wsqtest::Stream in(stream);
  {
    wsqtest::StderrCapture err;
    d.ret = huffman_decode_data_count(d.out.data(), &dtt, &dqt, tables, in, d.out.size(), &d.count);
    d.err = err.text();
  }
  d.pos = in.pos();
  wsq_set_huffman_lookup(old);
  free(dtt.lofilt);
  free(dtt.hifilt);
  return d;
}

/* Code counts for lengths 1 to 16: canonical ones, filled to a random
 * depth, or overfull ones that wrap past 16 bits. */
void random_table(std::mt19937 &rng, table_dht *t) {
  *t = table_dht{};
  t->table_set = 1;
  const int kind = rng() % 3;
  int total = 0;
  long room = 1; /* codes still free at the current length */
  for (int l = 0; l < 16 && total < 200; l++) {
    room *= 2;
    int n;
    if (kind == 2)
      n = static_cast<int>(rng() % 40);
    else
      n = static_cast<int>(rng() % (room > 12 ? 12 : room));
    if (kind == 1 && l < 7) n = 0; /* long codes only */
    if (n > 200 - total) n = 200 - total;
    if (kind != 2 && n >= room) n = static_cast<int>(room - 1);
    room -= n;
    t->huffbits[l] = static_cast<unsigned char>(n);
    total += n;
  }
  for (int i = 0; i < total; i++) {
    const int r = static_cast<int>(rng() % 100);
    /* mostly values, some runs and escapes, a few invalid symbols */
    t->huffvalues[i] = static_cast<unsigned char>(r < 60 ? 107 + rng() % 148 : r < 80 ? 1 + rng() % 100
                                                  : r < 96 ? 101 + rng() % 6 : (r % 2 ? 0 : 255));
  }
}

TEST(HuffmanLookup, DecodesEveryStreamAsTheBitByBitLoop) {
  std::mt19937 rng(17);
  int completed = 0, failed = 0;
  for (int round = 0; round < 3000; round++) {
    SCOPED_TRACE(round);
    table_dht tables[MAX_DHT_TABLES] = {};
    random_table(rng, &tables[0]);
    random_table(rng, &tables[1]);
    Bytes s{0xFF, 0xA3, 0x00, 0x03, static_cast<unsigned char>(rng() % 2)};
    const int len = static_cast<int>(rng() % 120);
    for (int i = 0; i < len; i++) {
      const int r = static_cast<int>(rng() % 100);
      if (r < 6) {
        wsqtest::append(s, {0xFF, 0x00});
      } else if (r < 8) {
        /* a new block, or a marker no block may hold */
        wsqtest::append(s, {0xFF, r == 6 ? 0xA3 : static_cast<int>(0xA0 + rng() % 16)});
        if (r == 6) wsqtest::append(s, {0x00, 0x03, static_cast<int>(rng() % 3)});
      } else {
        s.push_back(static_cast<unsigned char>(r < 40 ? rng() % 256 : r < 70 ? 0x00 : 0xF0 | (rng() % 15)));
      }
    }
    if (rng() % 4 != 0) wsqtest::append(s, {0xFF, 0xA1});
    const decoded table = run(s, tables, 1), bits = run(s, tables, 0);
    ASSERT_EQ(table.ret, bits.ret);
    ASSERT_EQ(table.err, bits.err);
    ASSERT_EQ(table.pos, bits.pos);
    if (table.ret == 0) {
      ASSERT_EQ(table.count, bits.count);
    }
    ASSERT_TRUE(table.out == bits.out);
    (table.ret == 0 ? completed : failed)++;
  }
  /* both endings are common enough to have been compared */
  EXPECT_GT(completed, 100);
  EXPECT_GT(failed, 100);
}

} // namespace
