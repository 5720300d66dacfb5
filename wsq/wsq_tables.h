/* WSQ stream and table readers: the table records the readers fill, the
 * marker values, the marker categories and the reader prototypes. */
#ifndef VELQUIST_WSQ_TABLES_H
#define VELQUIST_WSQ_TABLES_H

#include <cstdio>

/* Markers. 0xFFA7 is accepted as a marker by EXPECT_ANY but no reader
 * handles it. */
#define SOI_WSQ 0xFFA0
#define EOI_WSQ 0xFFA1
#define SOF_WSQ 0xFFA2
#define SOB_WSQ 0xFFA3
#define DTT_WSQ 0xFFA4
#define DQT_WSQ 0xFFA5
#define DHT_WSQ 0xFFA6
#define DRT_WSQ 0xFFA7
#define COM_WSQ 0xFFA8

/* Categories for read_marker_wsq. */
#define EXPECT_SOI 0xFFA0
#define EXPECT_TABLES_OR_SOF 2
#define EXPECT_TABLES_OR_SOB 4
#define EXPECT_ANY 0xFFFF

#define MAX_DHT_TABLES 8         /* Huffman table ids 0 to 7 */
#define MAX_HUFFBITS 16          /* code lengths 1 to 16 */
#define MAX_HUFFCOUNTS_WSQ 256   /* a table holds at most this + 1 values */
#define MAX_SUBBANDS 64

struct header_frm {
    unsigned char black_point;
    unsigned char white_point;
    unsigned short width;
    unsigned short height;
    float mean_shift;
    float rescale;
    unsigned char encoder_version;
    unsigned short software_id;
};

/* The synthesis filters. A null pointer means no filter; the flags are 1
 * once a transform table has been read completely. */
struct table_dtt {
    float *lofilt;
    float *hifilt;
    unsigned char lofilt_len;
    unsigned char hifilt_len;
    unsigned char lofilt_set;
    unsigned char hifilt_set;
};

struct table_dqt {
    float center;
    float step[MAX_SUBBANDS];
    float zero_width[MAX_SUBBANDS];
    unsigned char table_set;
};

struct table_dht {
    unsigned char table_set;
    unsigned char huffbits[MAX_HUFFBITS];
    unsigned char huffvalues[MAX_HUFFCOUNTS_WSQ + 1];
};

/* Primitive big-endian readers; each writes its output only on success. */
int read_byte(unsigned char *out, FILE *in);
int read_ushort(unsigned short *out, FILE *in);
int read_uint(unsigned int *out, FILE *in);
int int_sign(int n);

/* Marker and segment readers. */
int read_marker_wsq(unsigned short *marker, int category, FILE *in);
int read_skip_marker_segment(unsigned short marker, FILE *in);
int read_comment(unsigned char **text, FILE *in);
int read_frame_header_wsq(header_frm *frm, FILE *in);
int read_block_header(unsigned char *table_id, FILE *in);
int read_transform_table(table_dtt *dtt, FILE *in);
int read_quantization_table(table_dqt *dqt, FILE *in);
int read_huffman_table(unsigned char *table_id, unsigned char **huffbits,
                       unsigned char **huffvalues, int max_counts, FILE *in,
                       int read_length, int *bytes_left);
int read_huffman_table_wsq(table_dht *tables, FILE *in);
int read_table_wsq(unsigned short marker, table_dtt *dtt, table_dqt *dqt,
                   table_dht *tables, FILE *in);

#endif
