/* A WSQ writer for tests, benchmarks and the fuzz corpus only.  It makes WSQ
 * files of any size (49 x 49 and up) and of several file structures from an
 * 8-bit grey image, with its own forward transform, quantizer and Huffman
 * coder.  It is not part of the application. */
#ifndef VELQUIST_TESTS_WSQ_WRITER_H
#define VELQUIST_TESTS_WSQ_WRITER_H

#include <vector>

namespace wsqwriter {

enum class layout {
  /* NISTCOM, DTT, DQT and Huffman table 0 before the frame header, Huffman
   * table 1 after it, then the blocks (the usual encoder layout). */
  standard,
  /* every table before the frame header */
  tables_first,
  /* transform table and Huffman table 0 before the frame header, Huffman
   * table 1 between the first and second block, a comment and the
   * quantization table before the last block */
  between,
};

struct writer_options {
  double bitrate = 0.75; /* target bits per pixel of the whole file, if step <= 0 */
  double step = 0.0;     /* quantizer step of every coded subband, if > 0 */
  bool nistcom = true;   /* NISTCOM comment first */
  int ppi = 500;         /* its PPI line; a negative value leaves the line out */
  layout structure = layout::standard;
  int blocks = 3;              /* 1, 2 or 3 blocks */
  bool two_tables = true;      /* table 0 for the first block, table 1 for the others */
  bool one_dht_segment = false; /* with tables_first: both tables in one DHT segment */
  bool with_dtt = true;        /* false: no transform table (a broken file) */
  bool with_dqt = true;        /* false: no quantization table (a broken file) */
  int block_table = -1;        /* >= 0: every block header names this table id */
};

/* The WSQ file of the w x h image `grey` (row after row), or an empty vector
 * if the size is below 49 x 49 or above 65535 x 65535. */
std::vector<unsigned char> wsq_write(const unsigned char *grey, int w, int h,
                                     const writer_options &opt);

/* A smooth fingerprint-like test image: curved ridges about 9 pixels apart
 * on a light background, no clipping and no pixel noise (the decoder never
 * codes the highest diagonal frequencies, so a noisy source could not come
 * back within one grey level).  `seed` moves the pattern. */
std::vector<unsigned char> synthetic_print(int w, int h, unsigned seed);

/* The analysis filters the writer uses, centre tap first: the 9-tap
 * low-pass (5 values) and the 7-tap high-pass (4 values) of the CDF 9/7
 * biorthogonal wavelet, scaled to a gain of sqrt(2). */
void analysis_filters(double lo9[5], double hi7[4]);

/* Forward transform of one line of n samples (n >= 4) into its low and high
 * band, laid out as the decoder reads them (high band first if hi_first). */
void analyze_line(const double *in, double *out, int n, int hi_first);

} // namespace wsqwriter

#endif
