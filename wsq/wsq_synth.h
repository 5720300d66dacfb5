/* WSQ unquantization, inverse wavelet transform (synthesis) and the final
 * conversion of the wavelet image to 8-bit grey values. */
#ifndef VELQUIST_WSQ_SYNTH_H
#define VELQUIST_WSQ_SYNTH_H

#include <cstddef>

#include "wsq_codes.h"
#include "wsq_tables.h"
#include "wsq_trees.h"

/* Byte size of a width x height buffer of elem-byte elements, computed in
 * size_t.  Returns 0 and sets *bytes, or WSQ_ERR_BUFFER_SIZE (nothing set)
 * if a dimension is negative or the size cannot be represented. */
int wsq_buffer_size(size_t *bytes, int width, int height, size_t elem);

/* 1 when the peak of a width x height decode (wavelet image and synthesis
 * scratch) fits in the machine's physical memory, else 0. */
int wsq_fits_in_memory(int width, int height);

/* 1 when `bytes` fit in the machine's physical memory, else 0: the same
 * rule for any other image the program is asked to hold. */
int wsq_memory_holds(size_t bytes);

/* Allocates a buffer of one image's samples, released with free(); zeroed
 * if `zero` is set.  Null if it cannot be had (or bytes is 0). */
void *wsq_alloc_image(size_t bytes, int zero);

/* The coefficients unquantize reads from the blocks: those of the coded
 * subbands that have a quantizer step and lie inside the image. */
size_t coded_coefficients(const table_dqt *dqt, const quant_tree *q, int width, int height);
/* The same for subbands first to last - 1 alone. */
size_t coded_coefficients_of(const table_dqt *dqt, const quant_tree *q, int width, int height, int first, int last);

/* How wsq_reconstruct computes its sums.  Every path gives the same floats,
 * bit for bit: each sum of the synthesis as if added up in long double in
 * the walk's order and rounded once to float. */
#define WSQ_SYNTH_AUTO 0     /* double, with AVX-512, or AVX2 and FMA, where the processor has them */
#define WSQ_SYNTH_PORTABLE 1 /* double, without them (SSE2 on x86-64) */
#define WSQ_SYNTH_EXACT 2    /* long double throughout: the reference */
#define WSQ_SYNTH_AVX2 3     /* double, with AVX2 and FMA but not AVX-512: so that tests reach that code too */

/* Both setters apply to the decodes that follow and return the setting they
 * replace; neither can fail.  A path outside the four is taken as
 * WSQ_SYNTH_AUTO, which (as WSQ_SYNTH_AVX2) also lets the conversion to
 * bytes use AVX2.
 * Threads: unquantization, synthesis and conversion run on n threads,
 * n >= 1, or on every core the machine has for n <= 0 (the default).
 * Neither setting changes a bit of any image. */
int wsq_set_synth_path(int path);
int wsq_set_threads(int n);
/* The threads wsq_set_threads(n) gives: n, or the cores for n <= 0. */
int wsq_thread_count(int n);
/* Starts or wakes the helper threads that the threaded stages of a
 * width x height decode will use, so that they are ready when the first of
 * those stages begins: the helpers are kept for the life of the process,
 * but a core that has gone idle can take milliseconds to wake on a virtual
 * machine.  Woken helpers watch for work for a few tens of milliseconds
 * before they sleep again.  Does nothing for a single thread. */
void wsq_wake_threads(int width, int height);
/* The threads a decode's stages use: wsq_thread_count of the setting, at
 * most 64. */
int wsq_decode_threads();
/* run(ctx, chunk, thread) for every chunk in [0, chunks), on the decode's
 * threads, the calling one among them (thread 0; the others below
 * wsq_decode_threads()); returns once all are done. */
void wsq_share_chunks(void (*run)(const void *ctx, int chunk, int thread), const void *ctx, int chunks);

/* 1: the synthesis keeps its plans (what it works out from the sizes of
 * its lines and the filters before the sums) for the next decode with the
 * same filters; 0, the default, frees those kept.  Returns the setting it
 * replaces.  wsq_keep_buffers sets it with the buffers. */
int wsq_keep_plans(int on);

/* For tests only: multiplies the error bound of the double sums, 1 by
 * default, and returns the factor it replaces.  Below 1 the output may no
 * longer be exact, which is what the tests show. */
double wsq_set_synth_bound_scale(double scale);

/* The sums of the synthesis as the double paths compute them, for `lanes`
 * lines side by side: for each lane l, term j is coef[j] x in[offset[j] + l]
 * and
 *   out[l] = (float)(out[l] + term 0 + ... + term count-1)   (assign 0)
 *   out[l] = (float)(term 0 + ... + term count-1)            (assign 1)
 * summed in that order in long double (from +0 when count is 0 or above 5,
 * as join_lets does) and rounded once. */
void synth_sums(float *out, const float *in, const int *offset, const float *coef, int count, int assign, int lanes);

int unquantize(float **image, const table_dqt *dqt, quant_tree *q, int q_len, short *coefficients, int width,
               int height);
/* unquantize in units that can run as soon as the coefficients they read
 * are there, beside the Huffman blocks that are still being decoded (see
 * block_sequel).  The units together give unquantize's image, bit for bit;
 * each may run on any thread, in any order, once.  _new allocates the image
 * and says nothing: null where unquantize would fail, or without memory.
 * Unit k reads coefficients below unquantize_unit_reads(u, k), which does
 * not fall as k rises.  _image hands the image over (freed with free());
 * _free frees the rest, and the image unless it was handed over. */
typedef struct wsq_unquantize_units wsq_unquantize_units;
wsq_unquantize_units *unquantize_units_new(const table_dqt *dqt, const quant_tree *q, const short *coefficients,
                                           int width, int height);
int unquantize_units_count(const wsq_unquantize_units *u);
size_t unquantize_unit_reads(const wsq_unquantize_units *u, int k);
void unquantize_unit(const wsq_unquantize_units *u, int k);
float *unquantize_units_image(wsq_unquantize_units *u);
void unquantize_units_free(wsq_unquantize_units *u);

int wsq_reconstruct(float *image, int width, int height, wavlet_tree *w, int w_len, const table_dtt *dtt);
/* wsq_reconstruct with `room` (room_bytes, aligned as malloc aligns) for
 * what its threads copy aside to take the largest regions in stripes of
 * rows (wsq_reconstruct allocates such room itself).  Without room
 * (nullptr), or with too little, the threads share those regions' passes
 * one after the other instead: the same image at a lower speed. */
int wsq_reconstruct_in(float *image, int width, int height, wavlet_tree *w, int w_len, const table_dtt *dtt, void *room,
                       size_t room_bytes);
/* Room that serves wsq_reconstruct_in for an image of this size with
 * filters of up to 32 taps; 0 if the size is too large to count. */
size_t wsq_reconstruct_room(int width, int height);
void join_lets(float *out, float *in, int lines, int line_len, int line_step, int sample_step, float *hi, int hi_len,
               float *lo, int lo_len, int hi_first);
/* join_lets with the sums in double (synth_sums): the same floats, faster.
 * out may be in, the lines then synthesized in place. */
void join_lets_fast(float *out, const float *in, int lines, int line_len, int line_step, int sample_step,
                    const float *hi, int hi_len, const float *lo, int lo_len, int hi_first);
void conv_img_2_uchar(unsigned char *out, float *image, int width, int height, float mean_shift, float rescale);

/* 1 if join_lets can synthesize lines of line_len samples with filters of
 * these lengths without its walks leaving the line, else 0.  join_lets does
 * nothing for lines that do not fit. */
int join_lets_fits(int line_len, int hi_len, int lo_len);

/* 1 if some image size has every region fit join_lets with filters of these
 * lengths, 0 if none has (an odd lo_len with a hi_len of 1 or 2) or a length
 * is below 1. */
int wsq_filters_fit_some_size(int hi_len, int lo_len);

/* 1 if every region of w (w_len nodes) fits join_lets both ways. */
int wsq_tree_fits(const wavlet_tree *w, int w_len, int hi_len, int lo_len);

/* The multiply-adds of a whole synthesis over the regions of w with filters
 * of these lengths: what the benchmark weighs the decode against.  0 if a
 * region does not fit. */
size_t wsq_synth_terms(const wavlet_tree *w, int w_len, int hi_len, int lo_len);

#endif
