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

/* Allocates a buffer of one image's samples, released with free(); zeroed
 * if `zero` is set.  Null if it cannot be had (or bytes is 0). */
void *wsq_alloc_image(size_t bytes, int zero);

/* The coefficients unquantize reads from the blocks: those of the coded
 * subbands that have a quantizer step and lie inside the image. */
size_t coded_coefficients(const table_dqt *dqt, const quant_tree *q, int width, int height);

int unquantize(float **image, const table_dqt *dqt, quant_tree *q, int q_len, short *coefficients, int width,
               int height);
int wsq_reconstruct(float *image, int width, int height, wavlet_tree *w, int w_len, const table_dtt *dtt);
void join_lets(float *out, float *in, int lines, int line_len, int line_step, int sample_step, float *hi, int hi_len,
               float *lo, int lo_len, int hi_first);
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
