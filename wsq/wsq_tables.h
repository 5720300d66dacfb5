/* WSQ stream and table readers: markers, marker categories, the
 * table records and the readers that fill them.  Every reader returns 0 on
 * success or a negative code after printing its message to stderr. */
#ifndef VELQUIST_WSQ_TABLES_H
#define VELQUIST_WSQ_TABLES_H

#include <cstdio>

#include "wsq_codes.h"

/* Markers (u16 values of the WSQ standard). */
#define SOI_WSQ 0xFFA0 /* start of image */
#define EOI_WSQ 0xFFA1 /* end of image */
#define SOF_WSQ 0xFFA2 /* frame header */
#define SOB_WSQ 0xFFA3 /* block header, then entropy-coded data */
#define DTT_WSQ 0xFFA4 /* transform table */
#define DQT_WSQ 0xFFA5 /* quantization table */
#define DHT_WSQ 0xFFA6 /* Huffman table(s) */
#define DRT_WSQ 0xFFA7 /* no reader handles it; valid for EXPECT_ANY only */
#define COM_WSQ 0xFFA8 /* comment */

/* Marker categories of read_marker_wsq. */
#define EXPECT_SOI 0xFFA0
#define EXPECT_TABLES_OR_SOF 2
#define EXPECT_TABLES_OR_SOB 4
#define EXPECT_ANY 0xFFFF

/* Sizes. */
#define MAX_DHT_TABLES 8       /* Huffman table ids 0 to 7 */
#define MAX_HUFFBITS 16        /* code lengths 1 to 16 */
#define MAX_HUFFCOUNTS_WSQ 256 /* max_counts of WSQ; a table holds up to 257 values */
#define MAX_HUFFVALUES_WSQ (MAX_HUFFCOUNTS_WSQ + 1)
#define MAX_SUBBANDS 64

typedef struct header_frm {
    unsigned char black_point;     /* not used further */
    unsigned char white_point;     /* not used further */
    unsigned short width;          /* columns */
    unsigned short height;         /* rows (comes first in the file) */
    float mean_shift;              /* scaled number */
    float rescale;                 /* scaled number */
    unsigned char encoder_version; /* not used further */
    unsigned short software_id;    /* not used further */
} header_frm;

typedef struct table_dtt {
    float *lofilt; /* synthesis low-pass filter, lofilt_len floats, owned; null: none */
    float *hifilt; /* synthesis high-pass filter, hifilt_len floats, owned; null: none */
    unsigned char lofilt_len;
    unsigned char hifilt_len;
    unsigned char lofilt_set; /* 1 once a transform table has been read completely */
    unsigned char hifilt_set;
} table_dtt;

typedef struct table_dqt {
    float center;
    float step[MAX_SUBBANDS];
    float zero_width[MAX_SUBBANDS];
    unsigned char table_set; /* 1 once a quantization table has been read completely */
} table_dqt;

typedef struct table_dht {
    unsigned char table_set;                      /* 1 once defined */
    unsigned char huffbits[MAX_HUFFBITS];         /* number of codes of length 1..16 */
    unsigned char huffvalues[MAX_HUFFVALUES_WSQ]; /* symbol values; past the count: 0 */
} table_dht;

/* Primitive readers (output written only on success). */
int read_byte(unsigned char *out, FILE *in);    /* WSQ_ERR_READ_BYTE */
int read_ushort(unsigned short *out, FILE *in); /* WSQ_ERR_READ_USHORT */
int read_uint(unsigned int *out, FILE *in);     /* WSQ_ERR_READ_UINT */
int int_sign(int n);                            /* 1 for n = 0, -1 for odd n, 1 for even n */

/* Marker and segment readers. */
int read_marker_wsq(unsigned short *marker, int category, FILE *in);
int read_skip_marker_segment(unsigned short marker, FILE *in);
int read_comment(unsigned char **text, FILE *in);
int read_frame_header_wsq(header_frm *frm, FILE *in);
int read_block_header(unsigned char *table_id, FILE *in);
int read_transform_table(table_dtt *dtt, FILE *in);
int read_quantization_table(table_dqt *dqt, FILE *in);
int read_huffman_table(unsigned char *table_id, unsigned char **huffbits, unsigned char **huffvalues, int max_counts,
                       FILE *in, int read_length, int *bytes_left);
int read_huffman_table_wsq(table_dht *tables, FILE *in); /* tables: 8 entries */
int read_table_wsq(unsigned short marker, table_dtt *dtt, table_dqt *dqt, table_dht *tables, FILE *in);

#endif
