/* Big-endian field readers, the marker check and the table segment readers
 * of the WSQ format. Each reader consumes exactly the bytes it describes,
 * because the same stream is read bit by bit and repositioned afterwards. */
#include <cstdlib>
#include <cstring>
#include <limits>

#include "wsq_tables.h"

/* Scaled numbers are divided in extended precision and rounded to float
 * once: another long double rounds some of them to another float. */
static_assert(std::numeric_limits<long double>::digits == 64,
              "scaled numbers are bit-exact only with an 80-bit long double (64-bit "
              "significand), as GCC and Clang give on x86 and x86-64 and MinGW on Windows; "
              "this compiler's long double is another type");

// On failure `*out` keeps its old value, so a caller must test the return code before using it.
// End of file and a read error give the same code. The other readers here are built on the same
// pattern: 0 on success, a WSQ_ERR_ code otherwise.
int read_byte(unsigned char *out, FILE *in) {
    unsigned char b;
    if (fread(&b, 1, 1, in) != 1) {
        fprintf(stderr, "ERROR: read_byte : fread : char_dat\n");
        return WSQ_ERR_READ_BYTE;
    }
    *out = b;
    return 0;
}

// The high byte comes first in the stream and the shift puts it there whatever the byte order of
// the machine: bytes 0x01 0x02 give 0x0102 = 258. If only one byte is left it is consumed all the
// same, and `*out` stays as it was.
int read_ushort(unsigned short *out, FILE *in) {
    unsigned char b[2];
    if (fread(b, 1, 2, in) != 2) {
        fprintf(stderr, "ERROR: read_ushort : fread : shrt_dat\n");
        return WSQ_ERR_READ_USHORT;
    }
    *out = static_cast<unsigned short>((b[0] << 8) | b[1]);
    return 0;
}

// Each byte is widened to unsigned before its shift. Left as int, a first byte of 0x80 or more
// shifted by 24 would not fit in a signed 32-bit int.
int read_uint(unsigned int *out, FILE *in) {
    unsigned char b[4];
    if (fread(b, 1, 4, in) != 4) {
        fprintf(stderr, "ERROR: read_uint : fread : int_dat\n");
        return WSQ_ERR_READ_UINT;
    }
    *out = (static_cast<unsigned int>(b[0]) << 24) | (static_cast<unsigned int>(b[1]) << 16) |
           (static_cast<unsigned int>(b[2]) << 8) | static_cast<unsigned int>(b[3]);
    return 0;
}

// Gives (-1) to the power n: 1 for even n, -1 for odd n. The test is `!= 0` and not `== 1` because
// n % 2 is -1 for a negative odd n.
int int_sign(int n) {
    if (n == 0) return 1;
    return (n % 2 != 0) ? -1 : 1;
}

/* The division runs in extended precision and is rounded to float only once,
 * so that the stored value does not depend on how many steps it took. */
static long double scaled_value(unsigned int value, unsigned char exponent) {
    // A 32-bit value fits the 64-bit significand exactly, so only the divisions can round.
    long double v = value;
    // The exponent counts decimal places: value 12345 with exponent 2 gives 1234.5, then 123.45.
    // Exponent 0 leaves the value as it is, and even 255 divisions stay within the range of the
    // extended type.
    for (int i = 0; i < exponent; i++) v /= 10.0L;
    return v;
}

// Takes three bytes, the exponent before the 16-bit value: 0x02 0x30 0x39 is 12345 with two
// decimal places, 123.45. `*out` is written only when both fields have been read.
static int read_scaled(float *out, FILE *in) {
    unsigned char exponent;
    unsigned short value;
    int ret;
    if ((ret = read_byte(&exponent, in)) != 0) return ret;
    if ((ret = read_ushort(&value, in)) != 0) return ret;
    *out = static_cast<float>(scaled_value(value, exponent));
    return 0;
}

// Reads two bytes and accepts them only if they suit the place in the stream that `category`
// names. The bytes are consumed even when they are refused, and `*marker` is set only on success.
int read_marker_wsq(unsigned short *marker, int category, FILE *in) {
    unsigned short m;
    int ret = read_ushort(&m, in);
    if (ret != 0) return ret;

    switch (category) {
    case EXPECT_SOI:
        if (m != SOI_WSQ) {
            fprintf(stderr, "ERROR : read_marker_wsq : No SOI marker. {%u}\n", m);
            return WSQ_ERR_NO_SOI;
        }
        break;
    // Before the frame header a block header is not acceptable, so SOB_WSQ is missing from this
    // list; the next case swaps it in for SOF_WSQ.
    case EXPECT_TABLES_OR_SOF:
        if (m != DTT_WSQ && m != DQT_WSQ && m != DHT_WSQ && m != SOF_WSQ && m != COM_WSQ) {
            fprintf(stderr, "ERROR : read_marker_wsq : No SOF, Table, or comment markers.\n");
            return WSQ_ERR_NO_SOF;
        }
        break;
    case EXPECT_TABLES_OR_SOB:
        if (m != SOB_WSQ && m != DTT_WSQ && m != DQT_WSQ && m != DHT_WSQ && m != COM_WSQ) {
            fprintf(stderr, "ERROR : read_marker_wsq : No SOB, Table, or comment markers.\n");
            return WSQ_ERR_NO_SOB;
        }
        break;
    // Two tests give two different errors: first the high byte must be 0xFF, then the whole value
    // must lie from SOI_WSQ to COM_WSQ. What passes need not be a table, so read_table_wsq still
    // has its own refusal.
    case EXPECT_ANY:
        if ((m & 0xFF00) != 0xFF00) {
            fprintf(stderr, "ERROR : read_marker_wsq : no marker found {%04X}\n", m);
            return WSQ_ERR_NO_MARKER;
        }
        if (m < SOI_WSQ || m > COM_WSQ) {
            fprintf(stderr, "ERROR : read_marker_wsq : {%04X} not a valid marker\n", m);
            return WSQ_ERR_BAD_MARKER;
        }
        break;
    default: fprintf(stderr, "ERROR : read_marker_wsq : Invalid marker -> {%4X}\n", m); return WSQ_ERR_MARKER_CATEGORY;
    }
    *marker = m;
    return 0;
}

// Steps over a segment whose marker has already been read; `marker` serves the error message
// alone. The length field counts its own two bytes, so a length of 10 moves on by 8.
int read_skip_marker_segment(unsigned short marker, FILE *in) {
    unsigned short length;
    int ret = read_ushort(&length, in);
    if (ret != 0) return ret;
    unsigned short skip = static_cast<unsigned short>(length - 2);
    // Seeking needs a stream that can be repositioned. On an ordinary file a seek beyond the end
    // succeeds, so a segment cut short shows up at the next read and not here.
    if (fseek(in, static_cast<long>(skip), SEEK_CUR) != 0) {
        fprintf(stderr, "ERROR : read_skip_marker_segment : ");
        fprintf(stderr, "unable to advance file pointer to skip ");
        fprintf(stderr, "marker %d segment of length %d\n", marker, skip);
        return WSQ_ERR_SKIP_SEEK;
    }
    return 0;
}

// On success the caller owns `*text` and releases it with free(). On failure nothing is handed
// over and `*text` is untouched.
int read_comment(unsigned char **text, FILE *in) {
    unsigned short length;
    int ret = read_ushort(&length, in);
    if (ret != 0) return ret;
    /* The buffer holds length - 1 bytes, text and terminating zero.  A
     * length of 0 asks for -1 bytes, which no allocator gives: it is this
     * allocation's failure.  A length of 1 would get a one-byte buffer and
     * then a read of -1 bytes into it, so it is refused on its own. */
    if (length == 0) {
        fprintf(stderr, "ERROR : read_comment : malloc : comment\n");
        return WSQ_ERR_COMMENT_ALLOC;
    }
    if (length == 1) {
        fprintf(stderr, "ERROR : read_comment : length %d is shorter than the length field\n", length);
        return WSQ_ERR_COMMENT_LENGTH;
    }
    // The length field's own two bytes come off: a length of 12 means 10 bytes of text in an
    // 11-byte buffer. A length of 2 is a valid empty comment of one zero byte. calloc supplies the
    // terminating zero, which the read never reaches.
    size_t size = static_cast<size_t>(length) - 2;
    unsigned char *buf = static_cast<unsigned char *>(calloc(size + 1, 1));
    if (buf == nullptr) {
        fprintf(stderr, "ERROR : read_comment : malloc : comment\n");
        return WSQ_ERR_COMMENT_ALLOC;
    }
    size_t got = size > 0 ? fread(buf, 1, size, in) : 0;
    if (got != size) {
        fprintf(stderr, "ERROR : read_comment : fread : only %d of %d bytes read\n", static_cast<int>(got),
                static_cast<int>(size));
        free(buf);
        return WSQ_ERR_COMMENT_SHORT;
    }
    *text = buf;
    return 0;
}

// Fields go straight into `frm` in stream order, so a failure part-way leaves the earlier ones
// changed. After the length field come 15 bytes: two single bytes, two 16-bit sizes, two scaled
// numbers of three bytes each, then one byte and a 16-bit number.
int read_frame_header_wsq(header_frm *frm, FILE *in) {
    unsigned short length;
    int ret;
    if ((ret = read_ushort(&length, in)) != 0) return ret;
    if ((ret = read_byte(&frm->black_point, in)) != 0) return ret;
    if ((ret = read_byte(&frm->white_point, in)) != 0) return ret;
    // Height precedes width in the stream; reading them the other way round would swap the
    // dimensions of the image.
    if ((ret = read_ushort(&frm->height, in)) != 0) return ret;
    if ((ret = read_ushort(&frm->width, in)) != 0) return ret;
    if ((ret = read_scaled(&frm->mean_shift, in)) != 0) return ret;
    if ((ret = read_scaled(&frm->rescale, in)) != 0) return ret;
    if ((ret = read_byte(&frm->encoder_version, in)) != 0) return ret;
    if ((ret = read_ushort(&frm->software_id, in)) != 0) return ret;
    return 0;
}

// Consumes three bytes, the length and the table id, and leaves the stream on the byte right after
// them. `*table_id` is set only on success.
int read_block_header(unsigned char *table_id, FILE *in) {
    unsigned short length;
    int ret;
    if ((ret = read_ushort(&length, in)) != 0) return ret;
    return read_byte(table_id, in);
}

/* A table that fails part-way must count as not read: no filters, flags 0,
 * and lengths that cannot be mistaken for the size of an array. */
static void drop_filters(table_dtt *dtt) {
    // free() accepts null, so this works at whatever stage the table was abandoned, including when
    // one array is new and the other is still the previous table's. Clearing the pointers
    // afterwards makes a second call harmless.
    free(dtt->lofilt);
    free(dtt->hifilt);
    dtt->lofilt = nullptr;
    dtt->hifilt = nullptr;
    dtt->lofilt_len = 0;
    dtt->hifilt_len = 0;
    dtt->lofilt_set = 0;
    dtt->hifilt_set = 0;
}

// Six bytes: sign, exponent, 32-bit magnitude. Sign 1, exponent 3, magnitude 1500 gives -1.5; a
// sign byte other than 0 means negative. The result stays in long double so that the caller can
// apply its own sign change before the single rounding to float.
static int read_coefficient(long double *v, FILE *in) {
    unsigned char sign, exponent;
    unsigned int magnitude;
    int ret;
    if ((ret = read_byte(&sign, in)) != 0) return ret;
    if ((ret = read_byte(&exponent, in)) != 0) return ret;
    if ((ret = read_uint(&magnitude, in)) != 0) return ret;
    long double value = scaled_value(magnitude, exponent);
    *v = sign != 0 ? -value : value;
    return 0;
}

// The stream holds just half of each filter, and the other half is mirrored from it. Both pointers
// in `dtt` must be null or come from malloc or calloc on entry, because they are freed here. On
// success the new arrays belong to `dtt`; once replacement has begun, a failure leaves no filters
// at all.
int read_transform_table(table_dtt *dtt, FILE *in) {
    unsigned short length;
    unsigned char len0, len1;
    int ret;
    if ((ret = read_ushort(&length, in)) != 0) return ret;
    /* The lengths are held back until the arrays are replaced, so that a
     * table cut short here keeps lengths that match its arrays. */
    if ((ret = read_byte(&len0, in)) != 0) return ret;
    if ((ret = read_byte(&len1, in)) != 0) return ret;

    // Checked before the halves are sized, since a length of 0 would give n = 0 and a = -1. Unlike
    // a read that fails above, this also discards the filters of an earlier table.
    if (len0 == 0 || len1 == 0) {
        drop_filters(dtt);
        fprintf(stderr, "ERROR : read_transform_table : filter length of 0 {%d, %d}\n", len0, len1);
        return WSQ_ERR_FILTER_LEN;
    }

    // The pointer and both flags are cleared before the first allocation, so a failure never
    // leaves a freed array looking usable. `hifilt` still holds the old array under its new length
    // until it is replaced below, which is why the flags must be 0 by now.
    free(dtt->lofilt);
    dtt->lofilt = nullptr;
    dtt->lofilt_set = 0;
    dtt->hifilt_set = 0;
    dtt->hifilt_len = len0;
    dtt->lofilt_len = len1;
    dtt->lofilt = static_cast<float *>(calloc(dtt->lofilt_len, sizeof(float)));
    if (dtt->lofilt == nullptr) {
        drop_filters(dtt);
        fprintf(stderr, "ERROR : read_transform_table : calloc : lofilt\n");
        return WSQ_ERR_LOFILT_ALLOC;
    }
    free(dtt->hifilt);
    dtt->hifilt = static_cast<float *>(calloc(dtt->hifilt_len, sizeof(float)));
    if (dtt->hifilt == nullptr) {
        drop_filters(dtt);
        fprintf(stderr, "ERROR : read_transform_table : calloc : hifilt\n");
        return WSQ_ERR_HIFILT_ALLOC;
    }

    /* First group: the analysis low-pass half, which becomes the synthesis
     * high-pass filter. */
    int n = (dtt->hifilt_len + 1) / 2;
    // n is the number of stored coefficients and a the index where mirroring starts: the centre
    // for an odd length, the left one of the two middle places for an even length. Length 9 gives
    // n = 5, a = 4; length 8 gives n = 4, a = 3.
    int a = n - 1;
    float *scratch = static_cast<float *>(calloc(n, sizeof(float)));
    if (scratch == nullptr) {
        drop_filters(dtt);
        fprintf(stderr, "ERROR : read_transform_table : calloc : a_lofilt\n");
        return WSQ_ERR_A_LOFILT_ALLOC;
    }
    bool odd = (dtt->hifilt_len % 2) != 0;
    for (int c = 0; c <= a; c++) {
        long double v;
        if ((ret = read_coefficient(&v, in)) != 0) {
            free(scratch);
            drop_filters(dtt);
            return ret;
        }
        scratch[c] = static_cast<float>(v);
        // Odd length: coefficients run outwards from the centre with alternating signs, and both
        // sides are equal. With length 9, c = 1 is negated and goes to places 5 and 3, c = 4 keeps
        // its sign and goes to 8 and 0. For c = 0 both places are the same one, so there is
        // nothing to copy.
        if (odd) {
            dtt->hifilt[a + c] = static_cast<float>(int_sign(c) * v);
            if (c > 0) dtt->hifilt[a - c] = dtt->hifilt[a + c];
        } else {
            // Even length: there is no centre, and the left half is the negative of the right.
            // With length 8, c = 0 fills places 4 and 3, c = 3 fills 7 and 0.
            dtt->hifilt[a + 1 + c] = static_cast<float>(int_sign(c) * v);
            dtt->hifilt[a - c] = -dtt->hifilt[a + 1 + c];
        }
    }
    free(scratch);

    /* Second group: the analysis high-pass half, which becomes the synthesis
     * low-pass filter. */
    n = (dtt->lofilt_len + 1) / 2;
    // Worked out anew because the two filters may differ in length: 7 here gives n = 4, a = 3.
    a = n - 1;
    scratch = static_cast<float *>(calloc(n, sizeof(float)));
    if (scratch == nullptr) {
        drop_filters(dtt);
        fprintf(stderr, "ERROR : read_transform_table : calloc : a_hifilt\n");
        return WSQ_ERR_A_HIFILT_ALLOC;
    }
    odd = (dtt->lofilt_len % 2) != 0;
    for (int c = 0; c <= a; c++) {
        long double v;
        if ((ret = read_coefficient(&v, in)) != 0) {
            free(scratch);
            drop_filters(dtt);
            return ret;
        }
        scratch[c] = static_cast<float>(v);
        if (odd) {
            dtt->lofilt[a + c] = static_cast<float>(int_sign(c) * v);
            if (c > 0) dtt->lofilt[a - c] = dtt->lofilt[a + c];
        } else {
            // The even case differs from the first group in two ways: the signs start with minus,
            // as c + 1 is 1 for the first coefficient, and the left half is copied without
            // negation, so this filter is symmetric. With length 8, c = 0 puts -v at both 4 and 3,
            // and c = 1 puts +v at 5 and 2.
            dtt->lofilt[a + 1 + c] = static_cast<float>(int_sign(c + 1) * v);
            dtt->lofilt[a - c] = dtt->lofilt[a + 1 + c];
        }
    }
    free(scratch);

    // Set last, so that the flags vouch for two complete filters.
    dtt->lofilt_set = 1;
    dtt->hifilt_set = 1;
    return 0;
}

// The reader takes a fixed layout: one scaled centre, then MAX_SUBBANDS pairs of step and zero
// width, six bytes a pair. `table_set` becomes 1 only after the last pair.
int read_quantization_table(table_dqt *dqt, FILE *in) {
    unsigned short length;
    int ret;
    if ((ret = read_ushort(&length, in)) != 0) return ret;
    if ((ret = read_scaled(&dqt->center, in)) != 0) return ret;
    for (int i = 0; i < MAX_SUBBANDS; i++) {
        if ((ret = read_scaled(&dqt->step[i], in)) != 0) return ret;
        if ((ret = read_scaled(&dqt->zero_width[i], in)) != 0) return ret;
    }
    dqt->table_set = 1;
    return 0;
}

// Reads one table. With `read_length` nonzero it first reads the segment length and starts
// `*bytes_left` from it; with 0 it goes on from the count the caller kept. Each table takes 1 +
// MAX_HUFFBITS + num_values off that count. On success the caller owns both arrays; on failure
// they are freed here and the other outputs are not set.
int read_huffman_table(unsigned char *table_id, unsigned char **huffbits, unsigned char **huffvalues, int max_counts,
                       FILE *in, int read_length, int *bytes_left) {
    int ret;
    if (read_length != 0) {
        unsigned short length;
        if ((ret = read_ushort(&length, in)) != 0) return ret;
        *bytes_left = length - 2;
    }
    if (*bytes_left <= 0) {
        fprintf(stderr, "ERROR : read_huffman_table : ");
        fprintf(stderr, "no huffman table bytes remaining\n");
        return WSQ_ERR_HUFF_NO_BYTES;
    }

    unsigned char id;
    if ((ret = read_byte(&id, in)) != 0) return ret;
    (*bytes_left)--;

    unsigned char *bits = static_cast<unsigned char *>(calloc(MAX_HUFFBITS, 1));
    if (bits == nullptr) {
        fprintf(stderr, "ERROR : read_huffman_table : calloc : huffbits\n");
        return WSQ_ERR_HUFFBITS_ALLOC;
    }
    // Entry i counts the codes of one length, so the sum of the entries is the number of value
    // bytes that follow.
    unsigned short num_values = 0;
    for (int i = 0; i < MAX_HUFFBITS; i++) {
        if ((ret = read_byte(&bits[i], in)) != 0) {
            free(bits);
            return ret;
        }
        num_values = static_cast<unsigned short>(num_values + bits[i]);
    }
    *bytes_left -= MAX_HUFFBITS;

    // Must come before the values are read, as it keeps the loop below inside its array. Exactly
    // max_counts + 1 values still pass, and refusing a negative `max_counts` keeps the allocation
    // size at least 1.
    if (max_counts < 0 || num_values > max_counts + 1) {
        fprintf(stderr, "ERROR : read_huffman_table : ");
        fprintf(stderr, "num_hufvals (%d) is larger", num_values);
        fprintf(stderr, "than MAX_HUFFCOUNTS (%d)\n", max_counts + 1);
        free(bits);
        return WSQ_ERR_HUFF_COUNTS;
    }

    // Sized for the largest table and not for num_values: store_huffman_table copies the full
    // MAX_HUFFCOUNTS_WSQ + 1 bytes, and the places beyond the values read are zero.
    unsigned char *values = static_cast<unsigned char *>(calloc(max_counts + 1, 1));
    if (values == nullptr) {
        fprintf(stderr, "ERROR : read_huffman_table : calloc : huffvalues\n");
        free(bits);
        return WSQ_ERR_HUFFVALUES_ALLOC;
    }
    for (int i = 0; i < num_values; i++) {
        if ((ret = read_byte(&values[i], in)) != 0) {
            free(bits);
            free(values);
            return ret;
        }
    }
    *bytes_left -= num_values;

    *table_id = id;
    *huffbits = bits;
    *huffvalues = values;
    return 0;
}

/* Copies one table into the store and releases the reader's arrays. The
 * store has room for ids 0 to 7 only, although an id is a full byte. */
static int store_huffman_table(table_dht *tables, unsigned char id, unsigned char *bits, unsigned char *values,
                               bool first) {
    if (id >= MAX_DHT_TABLES) {
        free(bits);
        free(values);
        fprintf(stderr, "ERROR : read_huffman_table_wsq : ");
        fprintf(stderr, "huffman table ID = %d out of range 0 to %d\n", id, MAX_DHT_TABLES - 1);
        return WSQ_ERR_HUFF_TABLE_ID;
    }
    // The first table of a segment may replace one already stored. A later one is refused if its
    // id is set, whether by this segment or by an earlier one.
    if (!first && tables[id].table_set == 1) {
        free(bits);
        free(values);
        fprintf(stderr, "ERROR : read_huffman_table_wsq : ");
        fprintf(stderr, "huffman table ID = %d already defined\n", id);
        return WSQ_ERR_HUFF_TABLE_TWICE;
    }
    // The store holds its own copies, so the reader's arrays can go at once. Both sizes match what
    // read_huffman_table allocates when called with MAX_HUFFCOUNTS_WSQ.
    memcpy(tables[id].huffbits, bits, MAX_HUFFBITS);
    memcpy(tables[id].huffvalues, values, MAX_HUFFCOUNTS_WSQ + 1);
    tables[id].table_set = 1;
    free(bits);
    free(values);
    return 0;
}

// A segment may carry several tables back to back under one length field. `tables` needs
// MAX_DHT_TABLES entries. Tables stored before a failure remain set.
int read_huffman_table_wsq(table_dht *tables, FILE *in) {
    unsigned char id;
    unsigned char *bits;
    unsigned char *values;
    int bytes_left = 0;
    // The first table is read outside the loop because it alone is preceded by the length; this
    // also makes a segment without tables an error.
    int ret = read_huffman_table(&id, &bits, &values, MAX_HUFFCOUNTS_WSQ, in, 1, &bytes_left);
    if (ret != 0) return ret;
    if ((ret = store_huffman_table(tables, id, bits, values, true)) != 0) return ret;

    /* A length field that undercounts drives bytes_left below 0; the next
     * read then reports that nothing is left instead of looping. */
    while (bytes_left != 0) {
        ret = read_huffman_table(&id, &bits, &values, MAX_HUFFCOUNTS_WSQ, in, 0, &bytes_left);
        if (ret != 0) return ret;
        if ((ret = store_huffman_table(tables, id, bits, values, false)) != 0) return ret;
    }
    return 0;
}

// Expects the stream just past the marker, at the segment's length field. Of the three tables, the
// marker decides which one is written; the others are left alone.
int read_table_wsq(unsigned short marker, table_dtt *dtt, table_dqt *dqt, table_dht *tables, FILE *in) {
    switch (marker) {
    case DTT_WSQ: return read_transform_table(dtt, in);
    case DQT_WSQ: return read_quantization_table(dqt, in);
    case DHT_WSQ: return read_huffman_table_wsq(tables, in);
    case COM_WSQ: {
        // The comment is read only to move the stream past it, then dropped.
        unsigned char *text = nullptr;
        int ret = read_comment(&text, in);
        if (ret != 0) return ret;
        free(text);
        return 0;
    }
    // Valid markers that open no table, such as SOF_WSQ or SOB_WSQ, end here too, with nothing
    // read from the stream.
    default:
        fprintf(stderr, "ERROR: read_table_wsq : Invalid table defined -> {%u}\n", marker);
        return WSQ_ERR_NOT_A_TABLE;
    }
}
