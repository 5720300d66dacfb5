/* Test-only WSQ writer: forward CDF 9/7 transform over the decoder's
 * wavelet tree, dead-zone quantizer, canonical Huffman coding of the WSQ
 * symbol alphabet, byte stuffing and a choice of file structures. */
#include "wsq_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <queue>
#include <string>

#include "nist.h"

namespace wsqwriter {

namespace {

using bytes = std::vector<unsigned char>;

/* Symmetric Laurent polynomial in z, coefficients of z^-m .. z^m. */
using poly = std::vector<double>;

poly mul(const poly &a, const poly &b) {
  poly r(a.size() + b.size() - 1, 0.0);
  for (size_t i = 0; i < a.size(); i++)
    for (size_t j = 0; j < b.size(); j++) r[i + j] += a[i] * b[j];
  return r;
}

poly add(const poly &a, const poly &b) {
  const poly &l = a.size() >= b.size() ? a : b;
  const poly &s = a.size() >= b.size() ? b : a;
  poly r = l;
  const size_t off = (l.size() - s.size()) / 2;
  for (size_t i = 0; i < s.size(); i++) r[off + i] += s[i];
  return r;
}

poly scale(const poly &a, double k) {
  poly r = a;
  for (double &v : r) v *= k;
  return r;
}

void normalize_gain(poly &p) {
  double sum = 0.0;
  for (double v : p) sum += v;
  p = scale(p, std::sqrt(2.0) / sum);
}

struct filters {
  double lo9[5]; /* analysis low-pass, centre first */
  double hi7[4]; /* analysis high-pass, centre first */
};

/* The CDF 9/7 pair from Daubechies' construction with four vanishing
 * moments each side: with y = sin^2(w/2), the half-band polynomial is
 * cos^8(w/2) P(y), P(y) = 1 + 4y + 10y^2 + 20y^3.  P has one real root y0;
 * the 7-tap synthesis low-pass takes cos^4(w/2) (1 - y/y0), the 9-tap
 * analysis low-pass cos^4(w/2) times the quadratic factor.  The analysis
 * high-pass is the synthesis low-pass modulated by (-1)^k. */
filters make_filters() {
  double y0 = -0.3;
  for (int i = 0; i < 100; i++) {
    const double f = ((20.0 * y0 + 10.0) * y0 + 4.0) * y0 + 1.0;
    const double d = (60.0 * y0 + 20.0) * y0 + 4.0;
    y0 -= f / d;
  }
  /* 20y^3 + 10y^2 + 4y + 1 = (y - y0)(20y^2 + b y + c) */
  const double b = 10.0 + 20.0 * y0;
  const double c = 4.0 + b * y0;

  const poly cos2 = {0.25, 0.5, 0.25};  /* cos^2(w/2) = (z^-1 + 2 + z) / 4 */
  const poly sin2 = {-0.25, 0.5, -0.25}; /* sin^2(w/2) = (2 - z^-1 - z) / 4 */
  const poly cos4 = mul(cos2, cos2);

  poly quad = add(scale(mul(sin2, sin2), 20.0), add(scale(sin2, b), poly{c}));
  poly lo9 = mul(cos4, quad);
  normalize_gain(lo9);

  poly lin = add(sin2, poly{-y0});
  poly syn7 = mul(cos4, lin);
  normalize_gain(syn7);

  filters f;
  for (int k = 0; k < 5; k++) f.lo9[k] = lo9[4 + k];
  for (int k = 0; k < 4; k++) f.hi7[k] = (k % 2 ? -1.0 : 1.0) * syn7[3 + k];
  return f;
}

const filters &the_filters() {
  static const filters f = make_filters();
  return f;
}

/* A number as the format stores it: value / 10^exponent. */
struct scaled {
  unsigned exponent;
  unsigned long long value;
};

scaled to_scaled(double v, unsigned long long max_value) {
  scaled s{0, 0};
  v = std::fabs(v);
  if (v == 0.0) return s;
  if (v >= static_cast<double>(max_value)) {
    s.value = max_value;
    return s;
  }
  unsigned e = 0;
  while (e < 20 && std::llround(v * std::pow(10.0, e + 1)) <= static_cast<long long>(max_value)) e++;
  s.exponent = e;
  s.value = static_cast<unsigned long long>(std::llround(v * std::pow(10.0, e)));
  return s;
}

/* The value the decoder makes of a stored number (long double division,
 * rounded once to float). */
float decoded(const scaled &s) {
  long double v = static_cast<long double>(s.value);
  for (unsigned i = 0; i < s.exponent; i++) v /= 10.0L;
  return static_cast<float>(v);
}

/* The synthesis filters as the decoder builds them from the stored
 * transform table. */
struct synthesis {
  float hi[9];
  float lo[7];
};

const synthesis &the_synthesis() {
  static const synthesis s = [] {
    synthesis r;
    const filters &f = the_filters();
    for (int c = 0; c < 5; c++) {
      const float a = (f.lo9[c] < 0 ? -1.0f : 1.0f) * decoded(to_scaled(f.lo9[c], 0xFFFFFFFFull));
      r.hi[4 + c] = (c % 2 ? -a : a);
      r.hi[4 - c] = r.hi[4 + c];
    }
    for (int c = 0; c < 4; c++) {
      const float v = (f.hi7[c] < 0 ? -1.0f : 1.0f) * decoded(to_scaled(f.hi7[c], 0xFFFFFFFFull));
      r.lo[3 + c] = (c % 2 ? -v : v);
      r.lo[3 - c] = r.lo[3 + c];
    }
    return r;
  }();
  return s;
}

/* Lines of 4 and 5 samples: the decoder's synthesis there is not the
 * filter formula (its walks turn back more than once), so the analysis is
 * the exact inverse of that synthesis, found by solving its n x n system. */
void analyze_short(const double *in, double *out, int n, int hi_first) {
  const synthesis &s = the_synthesis();
  double m[5][6];
  for (int i = 0; i < n; i++) {
    float unit[5] = {0, 0, 0, 0, 0};
    float col[5] = {0, 0, 0, 0, 0};
    unit[i] = 1.0f;
    join_lets(col, unit, 1, n, 0, 1, const_cast<float *>(s.hi), 9, const_cast<float *>(s.lo), 7,
              hi_first);
    for (int r = 0; r < n; r++) m[r][i] = col[r];
  }
  for (int r = 0; r < n; r++) m[r][n] = in[r];
  for (int c = 0; c < n; c++) {
    int p = c;
    for (int r = c + 1; r < n; r++)
      if (std::fabs(m[r][c]) > std::fabs(m[p][c])) p = r;
    for (int k = 0; k <= n; k++) std::swap(m[c][k], m[p][k]);
    for (int r = 0; r < n; r++) {
      if (r == c || m[c][c] == 0.0) continue;
      const double f = m[r][c] / m[c][c];
      for (int k = c; k <= n; k++) m[r][k] -= f * m[c][k];
    }
  }
  for (int r = 0; r < n; r++) out[r] = m[r][n] / m[r][r];
}

int reflect(int i, int n) {
  while (i < 0 || i > n - 1) {
    if (i < 0) i = -i;
    if (i > n - 1) i = 2 * (n - 1) - i;
  }
  return i;
}

/* The 20 regions, transformed parents first: each region's rows, then its
 * columns, the inverse of the decoder's columns-then-rows synthesis. */
void forward_transform(std::vector<double> &img, int width, const wavlet_tree *w) {
  std::vector<double> line, out;
  for (int n = 0; n < W_TREELEN; n++) {
    const wavlet_tree &r = w[n];
    line.resize(std::max(r.width, r.height));
    out.resize(line.size());
    for (int row = 0; row < r.height; row++) {
      double *p = &img[static_cast<size_t>(r.y + row) * width + r.x];
      std::copy(p, p + r.width, line.begin());
      analyze_line(line.data(), out.data(), r.width, r.row_hi_first);
      std::copy(out.begin(), out.begin() + r.width, p);
    }
    for (int col = 0; col < r.width; col++) {
      double *p = &img[static_cast<size_t>(r.y) * width + r.x + col];
      for (int k = 0; k < r.height; k++) line[k] = p[static_cast<size_t>(k) * width];
      analyze_line(line.data(), out.data(), r.height, r.col_hi_first);
      for (int k = 0; k < r.height; k++) p[static_cast<size_t>(k) * width] = out[k];
    }
  }
}

const float CENTER = 0.44f;

struct quantizer {
  scaled step[64];
  scaled zero[64];
  float q[64]; /* decoded step */
  float z[64]; /* decoded zero width */
};

/* The step of each subband: the one asked for, or the least that keeps the
 * subband's largest coefficient within the 16-bit range of the decoder's
 * coefficients (the lowest subbands of small images can need more: the
 * inverse of the synthesis of 4- and 5-sample lines has a large gain). */
quantizer make_quantizer(double step, const double *band_max) {
  quantizer qz;
  for (int i = 0; i < 64; i++) {
    const bool coded = i < 60;
    double s = step;
    if (band_max[i] / s > 30000.0) s = band_max[i] / 30000.0;
    qz.step[i] = to_scaled(coded ? s : 0.0, 0xFFFF);
    qz.zero[i] = to_scaled(coded ? 1.2 * decoded(qz.step[i]) : 0.0, 0xFFFF);
    qz.q[i] = decoded(qz.step[i]);
    qz.z[i] = decoded(qz.zero[i]);
  }
  return qz;
}

/* Dead-zone quantization of subbands 0 to 59, in the order the decoder
 * consumes them, split into the blocks' coefficient streams. */
std::vector<std::vector<int>> quantize(const std::vector<double> &img, int width,
                                       const quant_tree *q, const quantizer &qz,
                                       const std::vector<int> &block_first) {
  std::vector<std::vector<int>> blocks(block_first.size());
  for (size_t b = 0; b < block_first.size(); b++) {
    const int first = block_first[b];
    const int last = b + 1 < block_first.size() ? block_first[b + 1] : 60;
    for (int i = first; i < last; i++) {
      if (qz.q[i] == 0.0f) continue;
      const double step = qz.q[i];
      const double half = qz.z[i] / 2.0;
      for (int row = 0; row < q[i].height; row++) {
        const double *p = &img[static_cast<size_t>(q[i].y + row) * width + q[i].x];
        for (int col = 0; col < q[i].width; col++) {
          const double a = p[col];
          int v = 0;
          if (std::fabs(a) > half) {
            const double m = std::floor((std::fabs(a) - half) / step) + 1.0;
            v = static_cast<int>(std::min(m, 32767.0));
            if (a < 0) v = -v;
          }
          blocks[b].push_back(v);
        }
      }
    }
  }
  return blocks;
}

/* A coded symbol and the raw bits that follow it. */
struct symbol {
  int sym;
  unsigned extra;
  int extra_len;
};

void to_symbols(const std::vector<int> &c, std::vector<symbol> &out) {
  size_t i = 0;
  while (i < c.size()) {
    if (c[i] == 0) {
      size_t run = 0;
      while (i < c.size() && c[i] == 0) {
        run++;
        i++;
      }
      while (run > 0) {
        if (run <= 100) {
          out.push_back({static_cast<int>(run), 0, 0});
          run = 0;
        } else if (run <= 255) {
          out.push_back({105, static_cast<unsigned>(run), 8});
          run = 0;
        } else {
          const size_t part = std::min<size_t>(run, 65535);
          out.push_back({106, static_cast<unsigned>(part), 16});
          run -= part;
        }
      }
      continue;
    }
    const int v = c[i++];
    if (v >= -73 && v <= 74)
      out.push_back({v + 180, 0, 0});
    else if (v > 0 && v <= 255)
      out.push_back({101, static_cast<unsigned>(v), 8});
    else if (v < 0 && -v <= 255)
      out.push_back({102, static_cast<unsigned>(-v), 8});
    else if (v > 0)
      out.push_back({103, static_cast<unsigned>(v), 16});
    else
      out.push_back({104, static_cast<unsigned>(-v), 16});
  }
}

struct huff_table {
  unsigned char bits[16] = {0};
  std::vector<unsigned char> values;
  unsigned code[256] = {0};
  int len[256] = {0};
};

/* Code lengths by Huffman's algorithm, limited to 16 bits as in JPEG
 * (ITU-T T.81 Annex K.2 and K.3), with one reserved symbol so that no code
 * consists of ones only: the padding at the end of a block is all ones and
 * must never complete a code word. */
huff_table make_table(const std::vector<long> &freq_in) {
  std::vector<long> freq(freq_in);
  freq.resize(257, 0);
  bool any = false;
  for (int s = 0; s < 256; s++) any = any || freq[s] > 0;
  if (!any) freq[1] = 1; /* an empty block still gets a usable table */
  freq[256] = 1;

  /* Huffman's algorithm over (frequency, node); leaf depths are the sizes. */
  std::vector<int> parent(2 * 257, -1);
  using item = std::pair<long, int>;
  std::priority_queue<item, std::vector<item>, std::greater<item>> heap;
  for (int s = 0; s < 257; s++)
    if (freq[s] > 0) heap.push({freq[s], s});
  int next = 257;
  while (heap.size() > 1) {
    const item a = heap.top();
    heap.pop();
    const item b = heap.top();
    heap.pop();
    parent[a.second] = next;
    parent[b.second] = next;
    heap.push({a.first + b.first, next});
    next++;
  }
  std::vector<int> size(257, 0);
  for (int s = 0; s < 257; s++) {
    if (freq[s] == 0) continue;
    int d = 0;
    for (int p = s; parent[p] != -1; p = parent[p]) d++;
    size[s] = d;
  }

  std::vector<int> count(600, 0);
  for (int s = 0; s < 257; s++)
    if (size[s] > 0) count[size[s]]++;
  for (int i = 599; i > 16; i--) {
    while (count[i] > 0) {
      int j = i - 2;
      while (count[j] == 0) j--;
      count[i] -= 2;
      count[i - 1] += 1;
      count[j + 1] += 2;
      count[j] -= 1;
    }
  }
  int top = 16;
  while (count[top] == 0) top--;
  count[top]--; /* the reserved symbol's code */

  /* Symbols by code size; the reserved one goes last, whatever depth the
   * tree gave it among the rarest, so that it takes the all-ones code. */
  std::vector<int> order;
  for (int s = 0; s < 256; s++)
    if (size[s] > 0) order.push_back(s);
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return size[a] < size[b]; });

  huff_table t;
  unsigned code = 0;
  size_t k = 0;
  for (int l = 1; l <= 16; l++) {
    t.bits[l - 1] = static_cast<unsigned char>(count[l]);
    for (int i = 0; i < count[l]; i++) {
      const int s = order[k++];
      t.values.push_back(static_cast<unsigned char>(s));
      t.code[s] = code++;
      t.len[s] = l;
    }
    code <<= 1;
  }
  return t;
}

class bit_writer {
public:
  explicit bit_writer(bytes &out) : out_(out) {}
  void put(unsigned bits, int len) {
    acc_ = (acc_ << len) | (bits & ((1u << len) - 1u));
    n_ += len;
    while (n_ >= 8) {
      emit(static_cast<unsigned char>(acc_ >> (n_ - 8)));
      n_ -= 8;
    }
    acc_ &= (1ull << n_) - 1ull;
  }
  void flush() {
    if (n_ > 0) put((1u << (8 - n_)) - 1u, 8 - n_);
  }

private:
  void emit(unsigned char b) {
    out_.push_back(b);
    if (b == 0xFF) out_.push_back(0x00);
  }
  bytes &out_;
  unsigned long long acc_ = 0;
  int n_ = 0;
};

void u8(bytes &b, unsigned v) { b.push_back(static_cast<unsigned char>(v & 0xFF)); }
void u16(bytes &b, unsigned v) {
  u8(b, v >> 8);
  u8(b, v);
}
void u32(bytes &b, unsigned long long v) {
  u16(b, static_cast<unsigned>(v >> 16) & 0xFFFF);
  u16(b, static_cast<unsigned>(v) & 0xFFFF);
}
void scaled16(bytes &b, const scaled &s) {
  u8(b, s.exponent);
  u16(b, static_cast<unsigned>(s.value));
}

void put_comment(bytes &b, const std::string &text) {
  u16(b, COM_WSQ);
  u16(b, static_cast<unsigned>(text.size() + 2));
  b.insert(b.end(), text.begin(), text.end());
}

void put_dtt(bytes &b) {
  const filters &f = the_filters();
  u16(b, DTT_WSQ);
  u16(b, 2 + 2 + 9 * 6);
  u8(b, 9);
  u8(b, 7);
  auto record = [&](double v) {
    const scaled s = to_scaled(v, 0xFFFFFFFFull);
    u8(b, v < 0 ? 1 : 0);
    u8(b, s.exponent);
    u32(b, s.value);
  };
  for (int c = 0; c < 5; c++) record(f.lo9[c]);
  for (int c = 0; c < 4; c++) record(f.hi7[c]);
}

void put_dqt(bytes &b, const quantizer &qz) {
  u16(b, DQT_WSQ);
  u16(b, 2 + 3 + 64 * 6);
  scaled16(b, to_scaled(CENTER, 0xFFFF));
  for (int i = 0; i < 64; i++) {
    scaled16(b, qz.step[i]);
    scaled16(b, qz.zero[i]);
  }
}

void put_table_body(bytes &b, int id, const huff_table &t) {
  u8(b, static_cast<unsigned>(id));
  for (unsigned char c : t.bits) u8(b, c);
  b.insert(b.end(), t.values.begin(), t.values.end());
}

void put_dht(bytes &b, const std::vector<std::pair<int, const huff_table *>> &tables) {
  bytes body;
  for (const auto &t : tables) put_table_body(body, t.first, *t.second);
  u16(b, DHT_WSQ);
  u16(b, static_cast<unsigned>(body.size() + 2));
  b.insert(b.end(), body.begin(), body.end());
}

void put_block(bytes &b, int table_id, const huff_table &t, const std::vector<symbol> &syms) {
  u16(b, SOB_WSQ);
  u16(b, 3);
  u8(b, static_cast<unsigned>(table_id));
  bit_writer bw(b);
  for (const symbol &s : syms) {
    bw.put(t.code[s.sym], t.len[s.sym]);
    if (s.extra_len > 0) bw.put(s.extra, s.extra_len);
  }
  bw.flush();
}

/* Coded bits of the blocks with one table per table id. */
struct coded {
  std::vector<std::vector<symbol>> syms;
  std::vector<int> table_of_block;
  huff_table tables[2];
  double bits = 0.0;
};

coded code_blocks(const std::vector<std::vector<int>> &blocks, bool two_tables) {
  coded c;
  c.syms.resize(blocks.size());
  std::vector<long> freq[2] = {std::vector<long>(256, 0), std::vector<long>(256, 0)};
  for (size_t b = 0; b < blocks.size(); b++) {
    to_symbols(blocks[b], c.syms[b]);
    const int t = (two_tables && b > 0) ? 1 : 0;
    c.table_of_block.push_back(t);
    for (const symbol &s : c.syms[b]) freq[t][s.sym]++;
  }
  for (int t = 0; t < 2; t++) c.tables[t] = make_table(freq[t]);
  for (size_t b = 0; b < blocks.size(); b++) {
    const huff_table &t = c.tables[c.table_of_block[b]];
    for (const symbol &s : c.syms[b]) c.bits += t.len[s.sym] + s.extra_len;
  }
  return c;
}

} // namespace

std::vector<unsigned char> synthetic_print(int w, int h, unsigned seed) {
  if (w <= 0 || h <= 0) return {};
  std::vector<unsigned char> g(static_cast<size_t>(w) * h);
  const double pi = 3.14159265358979323846;
  const double cx = w * (0.45 + 0.1 * ((seed * 37u) % 11u) / 10.0);
  const double cy = h * (0.4 + 0.1 * ((seed * 53u) % 7u) / 6.0);
  const double phase = 0.7 * seed;
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      const double dx = (x - cx) / (0.5 * w), dy = (y - cy) / (0.55 * h);
      /* r0 rounds off the centre, whose cone point would carry the highest
       * frequencies */
      const double r0 = 12.0;
      const double r = std::sqrt((x - cx) * (x - cx) + 1.3 * (y - cy) * (y - cy) + r0 * r0);
      const double ridge = r / 9.0 + 0.6 * std::sin(x / 37.0 + phase) + 0.4 * std::cos(y / 53.0);
      const double mask = std::exp(-(dx * dx + dy * dy) * 1.5);
      const double v = 200.0 - 60.0 * mask + 75.0 * mask * std::cos(2.0 * pi * ridge);
      g[static_cast<size_t>(y) * w + x] = static_cast<unsigned char>(std::lround(v));
    }
  }
  return g;
}

void analysis_filters(double lo9[5], double hi7[4]) {
  const filters &f = the_filters();
  std::copy(f.lo9, f.lo9 + 5, lo9);
  std::copy(f.hi7, f.hi7 + 4, hi7);
}

void analyze_line(const double *in, double *out, int n, int hi_first) {
  if (n < 6) {
    analyze_short(in, out, n, hi_first);
    return;
  }
  const filters &f = the_filters();
  const int nl = (n + 1) / 2;
  const int nh = n / 2;
  double *lo = out + (hi_first ? nh : 0);
  double *hi = out + (hi_first ? 0 : nl);
  for (int m = 0; m < nl; m++) {
    double s = 0.0;
    for (int k = -4; k <= 4; k++) s += f.lo9[k < 0 ? -k : k] * in[reflect(2 * m + k, n)];
    lo[m] = s;
  }
  for (int m = 0; m < nh; m++) {
    double s = 0.0;
    for (int k = -3; k <= 3; k++) s += f.hi7[k < 0 ? -k : k] * in[reflect(2 * m + 1 + k, n)];
    hi[m] = s;
  }
}

std::vector<unsigned char> wsq_write(const unsigned char *grey, int w, int h,
                                     const writer_options &opt) {
  if (w < 49 || h < 49 || w > 65535 || h > 65535) return {};
  const size_t npix = static_cast<size_t>(w) * h;

  /* Normalization as the decoder undoes it: pixel = f x rescale + shift. */
  double sum = 0.0;
  int lo = 255, hi = 0;
  for (size_t i = 0; i < npix; i++) {
    sum += grey[i];
    lo = std::min<int>(lo, grey[i]);
    hi = std::max<int>(hi, grey[i]);
  }
  const double mean = sum / static_cast<double>(npix);
  double rs = std::max(hi - mean, mean - lo) / 128.0;
  if (rs <= 0.0) rs = 1.0;
  const scaled shift_s = to_scaled(mean, 0xFFFF);
  const scaled scale_s = to_scaled(rs, 0xFFFF);
  const double shift = decoded(shift_s);
  const double rescale = decoded(scale_s);

  std::vector<double> img(npix);
  for (size_t i = 0; i < npix; i++) img[i] = (grey[i] - shift) / rescale;

  wavlet_tree wt[W_TREELEN];
  quant_tree qt[Q_TREELEN];
  build_wsq_trees(wt, W_TREELEN, qt, Q_TREELEN, w, h);
  forward_transform(img, w, wt);
  double band_max[Q_TREELEN];
  for (int i = 0; i < Q_TREELEN; i++) {
    band_max[i] = 0.0;
    for (int row = 0; row < qt[i].height; row++)
      for (int col = 0; col < qt[i].width; col++)
        band_max[i] = std::max(band_max[i], std::fabs(img[static_cast<size_t>(qt[i].y + row) * w + qt[i].x + col]));
  }

  const int nblocks = std::max(1, std::min(3, opt.blocks));
  std::vector<int> block_first = {0, 19, 52};
  block_first.resize(nblocks);

  quantizer qz;
  coded cd;
  if (opt.step > 0.0) {
    qz = make_quantizer(opt.step, band_max);
    cd = code_blocks(quantize(img, w, qt, qz, block_first), opt.two_tables);
  } else {
    /* Rate control: the step that brings the coded bits nearest the
     * target, by bisection on its logarithm (the rate falls as the step
     * grows).  The table and header bytes are counted roughly. */
    const double target = opt.bitrate * static_cast<double>(npix) - 8.0 * 1200.0;
    double lo_s = std::log(0.01), hi_s = std::log(2000.0);
    for (int it = 0; it < 24; it++) {
      const double mid = 0.5 * (lo_s + hi_s);
      qz = make_quantizer(std::exp(mid), band_max);
      cd = code_blocks(quantize(img, w, qt, qz, block_first), opt.two_tables);
      if (cd.bits > target)
        lo_s = mid;
      else
        hi_s = mid;
    }
    qz = make_quantizer(std::exp(hi_s), band_max);
    cd = code_blocks(quantize(img, w, qt, qz, block_first), opt.two_tables);
  }

  bytes out;
  u16(out, SOI_WSQ);
  if (opt.nistcom) {
    char text[400];
    const int count = opt.ppi >= 0 ? 9 : 8;
    std::string ppi_line;
    if (opt.ppi >= 0) ppi_line = "PPI " + std::to_string(opt.ppi) + "\n";
    snprintf(text, sizeof text,
             "NIST_COM %d\nPIX_WIDTH %d\nPIX_HEIGHT %d\nPIX_DEPTH 8\n%sLOSSY 1\n"
             "COLORSPACE GRAY\nCOMPRESSION WSQ\nWSQ_BITRATE %f",
             count, w, h, ppi_line.c_str(), opt.step > 0.0 ? 0.0 : opt.bitrate);
    put_comment(out, text);
  }

  const bool uses_table1 = opt.two_tables && nblocks > 1;
  auto block_id = [&](int b) { return opt.block_table >= 0 ? opt.block_table : cd.table_of_block[b]; };
  auto frame = [&] {
    u16(out, SOF_WSQ);
    u16(out, 17);
    u8(out, 0);
    u8(out, 255);
    u16(out, static_cast<unsigned>(h));
    u16(out, static_cast<unsigned>(w));
    scaled16(out, shift_s);
    scaled16(out, scale_s);
    u8(out, 2);
    u16(out, 0);
  };

  if (opt.with_dtt) put_dtt(out);
  if (opt.structure != layout::between && opt.with_dqt) put_dqt(out, qz);
  if (opt.structure == layout::tables_first && uses_table1 && opt.one_dht_segment) {
    put_dht(out, {{0, &cd.tables[0]}, {1, &cd.tables[1]}});
  } else {
    put_dht(out, {{0, &cd.tables[0]}});
    if (opt.structure == layout::tables_first && uses_table1) put_dht(out, {{1, &cd.tables[1]}});
  }
  frame();
  if (opt.structure == layout::standard && uses_table1) put_dht(out, {{1, &cd.tables[1]}});

  for (int b = 0; b < nblocks; b++) {
    if (opt.structure == layout::between) {
      if (uses_table1 && b == 1) put_dht(out, {{1, &cd.tables[1]}});
      if (b == nblocks - 1) {
        put_comment(out, "last block follows");
        if (opt.with_dqt) put_dqt(out, qz);
      }
    }
    put_block(out, block_id(b), cd.tables[cd.table_of_block[b]], cd.syms[b]);
  }
  u16(out, EOI_WSQ);
  return out;
}

} // namespace wsqwriter
