/* The decoder's return codes, in one table.  0 is success; every other code
 * is negative and comes after one message on stderr.
 *
 * A value means something only together with the function that returned it:
 * the values -1 to -6 are each function's own count of its failures, and so
 * are shared between functions, and -38, -53 and -75 have two causes each.
 * The names tell the causes apart, so the table has one line a cause and a
 * value may carry several names.  The values are those the decoder has always
 * returned, which its callers and the tests' expected results rely on.
 *
 * A line: X(name, value), then the function that returns the code and why.
 * A code that callers pass on unchanged is listed once, under the function
 * that gives it first. */
#ifndef VELQUIST_WSQ_CODES_H
#define VELQUIST_WSQ_CODES_H

/* clang-format off */
#define WSQ_CODES(X) \
    /* Primitive readers: the stream ends before the field does. */ \
    X(WSQ_ERR_READ_BYTE, -30)              /* read_byte */ \
    X(WSQ_ERR_READ_USHORT, -34)            /* read_ushort */ \
    X(WSQ_ERR_READ_UINT, -36)              /* read_uint */ \
    \
    /* read_marker_wsq: the marker is not one the category takes. */ \
    X(WSQ_ERR_NO_SOI, -70)                 /* EXPECT_SOI: not SOI */ \
    X(WSQ_ERR_NO_SOF, -71)                 /* EXPECT_TABLES_OR_SOF: no table, comment or SOF */ \
    X(WSQ_ERR_NO_SOB, -72)                 /* EXPECT_TABLES_OR_SOB: no table, comment or SOB */ \
    X(WSQ_ERR_NO_MARKER, -73)              /* EXPECT_ANY: the first byte is not 0xFF */ \
    X(WSQ_ERR_BAD_MARKER, -74)             /* EXPECT_ANY: a marker outside SOI to COM */ \
    X(WSQ_ERR_MARKER_CATEGORY, -75)        /* a category that is none of the four */ \
    X(WSQ_ERR_NOT_A_TABLE, -75)            /* read_table_wsq, and huffman_decode_data_file for a */ \
                                           /* marker between blocks: no table reader takes it */ \
    \
    /* Segment readers. */ \
    X(WSQ_ERR_SKIP_SEEK, -2)               /* read_skip_marker_segment: fseek past it fails */ \
    X(WSQ_ERR_COMMENT_ALLOC, -2)           /* read_comment: no memory for the text, or a length */ \
                                           /* of 0, which asks for -1 bytes */ \
    X(WSQ_ERR_COMMENT_LENGTH, -2)          /* read_comment: a length of 1, inside its own field */ \
    X(WSQ_ERR_COMMENT_SHORT, -3)           /* read_comment: the stream ends inside the text */ \
    X(WSQ_ERR_LOFILT_ALLOC, -76)           /* read_transform_table: no memory for lofilt */ \
    X(WSQ_ERR_HIFILT_ALLOC, -77)           /* read_transform_table: no memory for hifilt */ \
    X(WSQ_ERR_A_LOFILT_ALLOC, -78)         /* read_transform_table: no memory for the first group */ \
    X(WSQ_ERR_A_HIFILT_ALLOC, -79)         /* read_transform_table: no memory for the second group */ \
    X(WSQ_ERR_FILTER_LEN, -81)             /* read_transform_table: a filter length of 0 */ \
    X(WSQ_ERR_HUFF_NO_BYTES, -2)           /* read_huffman_table: the length leaves no byte for */ \
                                           /* another table */ \
    X(WSQ_ERR_HUFFBITS_ALLOC, -3)          /* read_huffman_table: no memory for the counts */ \
    X(WSQ_ERR_HUFF_COUNTS, -4)             /* read_huffman_table: counts adding up to more than */ \
                                           /* max_counts + 1 values */ \
    X(WSQ_ERR_HUFFVALUES_ALLOC, -5)        /* read_huffman_table: no memory for the values */ \
    X(WSQ_ERR_HUFF_TABLE_ID, -80)          /* read_huffman_table_wsq: a table id of 8 or more */ \
    X(WSQ_ERR_HUFF_TABLE_TWICE, -2)        /* read_huffman_table_wsq: one segment defines an id twice */ \
    \
    /* Huffman decoding of the blocks. */ \
    X(WSQ_WARN_ALL_ONES_CODE, -1)          /* check_huffcodes_wsq: a code of all 1 bits; only a */ \
                                           /* warning, the decode goes on */ \
    X(WSQ_ERR_HUFFSIZES_ALLOC, -2)         /* build_huffsizes: no memory for the code list */ \
    X(WSQ_ERR_HUFFSIZES_COUNTS, -3)        /* build_huffsizes: more codes than max_counts + 1 */ \
    X(WSQ_ERR_NO_STUFFED_ZERO, -38)        /* nextbits_wsq: 0xFF in the data followed by neither */ \
                                           /* 0 nor, where one may come, a marker */ \
    X(WSQ_ERR_BITS_REQUEST, -38)           /* nextbits_wsq: a request outside 1 to 16 bits, or */ \
                                           /* a bit count outside 0 to 8 */ \
    X(WSQ_ERR_BLOCK_TABLE_ID, -53)         /* huffman_decode_data_file: a block header naming */ \
                                           /* a table id of 8 or more */ \
    X(WSQ_ERR_BLOCK_TABLE_UNDEFINED, -53)  /* huffman_decode_data_file: a block header naming */ \
                                           /* a table not defined */ \
    X(WSQ_ERR_BAD_SYMBOL, -54)             /* huffman_decode_data_file: symbol 0 or 255 */ \
    X(WSQ_ERR_NO_CODE, -55)                /* decode_data_file: no code matches within 16 bits */ \
    X(WSQ_ERR_VALUE_INDEX, -56)            /* decode_data_file: a value index outside the */ \
                                           /* table's 257 values */ \
    X(WSQ_ERR_OUT_FULL, -57)               /* huffman_decode_data_file: more coefficients than */ \
                                           /* out_len */ \
    \
    /* The driver. */ \
    X(WSQ_ERR_QDATA_ALLOC, -20)            /* wsq_decode_file: no memory for the coefficients */ \
    X(WSQ_ERR_IMAGE_ALLOC, -21)            /* wsq_decode_file: no memory for the 8-bit image */ \
    X(WSQ_ERR_SHORT_DATA, -22)             /* wsq_decode_file: the blocks, at EOI, supplied fewer */ \
                                           /* coefficients than the subbands with a step need: */ \
                                           /* data cut short, or a frame header claiming more */ \
                                           /* pixels than the data describe */ \
    \
    /* Unquantization and synthesis. */ \
    X(WSQ_ERR_BUFFER_SIZE, -1)             /* wsq_buffer_size: a dimension below 0, an element */ \
                                           /* size of 0, or a size past size_t */ \
    X(WSQ_ERR_UNQUANTIZE_ALLOC, -91)       /* unquantize: no memory for the wavelet image, or an */ \
                                           /* image larger than physical memory */ \
    X(WSQ_ERR_NO_DQT, -92)                 /* unquantize: no quantization table */ \
    X(WSQ_ERR_NO_LOFILT, -95)              /* wsq_reconstruct: no low-pass filter */ \
    X(WSQ_ERR_NO_HIFILT, -96)              /* wsq_reconstruct: no high-pass filter */ \
    X(WSQ_ERR_SYNTH_ALLOC, -97)            /* wsq_reconstruct: no memory for the scratch image */ \
    X(WSQ_ERR_TOO_SMALL, -98)              /* wsq_decode_file, wsq_reconstruct: regions too small */ \
                                           /* for the synthesis filters, or filter lengths that */ \
                                           /* fit no image size */ \
    \
    /* The NISTCOM attribute list. */ \
    X(WSQ_ERR_FET_ALLOC, -2)               /* allocfet_ret: no memory for the list */ \
    X(WSQ_ERR_FET_NAMES_ALLOC, -3)         /* allocfet_ret: no memory for the names, or a */ \
                                           /* capacity below 0 */ \
    X(WSQ_ERR_FET_VALUES_ALLOC, -4)        /* allocfet_ret: no memory for the values */ \
    X(WSQ_ERR_FET_NAMES_REALLOC, -2)       /* reallocfet_ret: no memory for the names */ \
    X(WSQ_ERR_FET_VALUES_REALLOC, -3)      /* reallocfet_ret: no memory for the values */ \
    X(WSQ_ERR_FET_UPDATE_COPY, -2)         /* updatefet_ret: no memory for a known name's value */ \
    X(WSQ_ERR_FET_NAME_COPY, -3)           /* updatefet_ret: no memory for a new name */ \
    X(WSQ_ERR_FET_VALUE_COPY, -4)          /* updatefet_ret: no memory for a new name's value */ \
    X(WSQ_ERR_FEATURE_NOT_FOUND, -2)       /* extractfet_ret: no such name; read_ppi_wsq passes */ \
                                           /* it on for a NISTCOM comment without PPI */ \
    X(WSQ_ERR_FEATURE_COPY, -3)            /* extractfet_ret: no memory for the value */ \
    X(WSQ_ERR_FET_EMPTY_NAME, -2)          /* string2fet: an entry without a name */ \
    X(WSQ_ERR_FET_NAME_LONG, -5)           /* string2fet: a name past NISTCOM_MAX_LEN */ \
    X(WSQ_ERR_FET_VALUE_LONG, -6)          /* string2fet: a value past NISTCOM_MAX_LEN */ \
    X(WSQ_ERR_NISTCOM_ALLOC, -2)           /* read_nistcom_wsq: no memory to look into a comment */ \
    X(WSQ_ERR_NISTCOM_FTELL, -3)           /* read_nistcom_wsq: ftell fails at a comment */ \
    X(WSQ_ERR_NISTCOM_SKIP, -4)            /* read_nistcom_wsq: fseek past its length fails */ \
    X(WSQ_ERR_NISTCOM_PEEK, -5)            /* read_nistcom_wsq: the comment holds fewer than */ \
                                           /* 8 bytes before the stream ends */ \
    X(WSQ_ERR_NISTCOM_REWIND, -6)          /* read_nistcom_wsq: fseek back to it fails */ \
    X(WSQ_ERR_PPI_FTELL, -2)               /* read_ppi_wsq: ftell fails */ \
    X(WSQ_ERR_PPI_SEEK_START, -3)          /* read_ppi_wsq: fseek to the start fails */ \
    X(WSQ_ERR_PPI_RESTORE_LIST, -4)        /* read_ppi_wsq: reading the list failed, and so did */ \
                                           /* the fseek back */ \
    X(WSQ_ERR_PPI_RESTORE_PPI, -5)         /* read_ppi_wsq: the list has no PPI, and the fseek */ \
                                           /* back failed */ \
    X(WSQ_ERR_PPI_RESTORE, -6)             /* read_ppi_wsq: the fseek back failed */
/* clang-format on */

enum wsq_code {
#define WSQ_CODE_ENUM(name, value) name = (value),
    WSQ_CODES(WSQ_CODE_ENUM)
#undef WSQ_CODE_ENUM
};

/* 1 if the decoder can return code: 0, or a value of the table; else 0. */
inline int wsq_code_listed(int code) {
#define WSQ_CODE_MATCH(name, value) \
    if (code == (value)) return 1;
    WSQ_CODES(WSQ_CODE_MATCH)
#undef WSQ_CODE_MATCH
    return code == 0;
}

#endif
