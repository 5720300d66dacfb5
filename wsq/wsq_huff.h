/* WSQ Huffman decoding: code tables, the bit reader and the block loop. */
#ifndef VELQUIST_WSQ_HUFF_H
#define VELQUIST_WSQ_HUFF_H

#include <cstddef>
#include <cstdio>

#include "wsq_tables.h"

/* One code of a table; a code_len of 0 ends a list. */
struct hcode {
    short code_len;
    unsigned int code_bits;
};

/* Decodes every block from the first table or block marker after the frame
 * header up to and including EOI. out_len is the number of coefficients out
 * can hold (W x H); a stream that would write more is refused. out is
 * zero-filled first, so coefficients a short stream leaves out read as 0. */
int huffman_decode_data_file(short *out, table_dtt *dtt, table_dqt *dqt,
                             table_dht *tables, FILE *in, size_t out_len);

int decode_data_file(int *symbol, int *mincode, int *maxcode, int *valptr,
                     unsigned char *huffvalues, FILE *in, int *bit_count,
                     unsigned short *marker);
int nextbits_wsq(unsigned short *bits, unsigned short *marker, FILE *in,
                 int *bit_count, int bits_req);

int build_huffsizes(hcode **list, int *last_size, unsigned char *huffbits,
                    int max_counts);
void build_huffcodes(hcode *list);
int check_huffcodes_wsq(hcode *list, int last_size);
void gen_decode_table(hcode *list, int *maxcode, int *mincode, int *valptr,
                      unsigned char *huffbits);

#endif
