/* Huffman decoding of the WSQ blocks: canonical code construction, decoder
 * tables, the bit reader that strips stuffed zeros and stops at markers, and
 * the block loop that expands symbols into quantized coefficients. */
#include <cstdlib>
#include <cstring>

#include "wsq_huff.h"

/* The byte being consumed and the byte that followed the last 0xFF; they
 * outlive a decode, while the count of unread bits belongs to the caller. */
static unsigned char code;
static unsigned char code2;

static const unsigned char bit_mask[9] = {0x00, 0x01, 0x03, 0x07, 0x0F, 0x1F, 0x3F, 0x7F, 0xFF};

int build_huffsizes(hcode **list, int *last_size, unsigned char *huffbits, int max_counts) {
    int total = 0;
    for (int l = 0; l < MAX_HUFFBITS; l++) total += huffbits[l];
    /* The list is sized by max_counts, the counts come from the file: a
     * table that was not checked by the reader must not overrun it. */
    if (max_counts < 0 || total > max_counts + 1) {
        fprintf(stderr, "ERROR : build_huffsizes : %d codes exceed the room for %d\n", total,
                max_counts < 0 ? 0 : max_counts + 1);
        return WSQ_ERR_HUFFSIZES_COUNTS;
    }
    hcode *codes = static_cast<hcode *>(calloc(static_cast<size_t>(max_counts) + 2, sizeof(hcode)));
    if (codes == nullptr) {
        fprintf(stderr, "ERROR : build_huffsizes : calloc : huffcode_table\n");
        return WSQ_ERR_HUFFSIZES_ALLOC;
    }
    int k = 0;
    for (int l = 1; l <= MAX_HUFFBITS; l++)
        for (int i = 0; i < huffbits[l - 1]; i++) codes[k++].code_len = static_cast<short>(l);
    codes[k].code_len = 0;
    *last_size = k;
    *list = codes;
    return 0;
}

void build_huffcodes(hcode *list) {
    if (list[0].code_len == 0) return;
    unsigned short next = 0;
    int si = list[0].code_len;
    int k = 0;
    for (;;) {
        do {
            list[k].code_bits = next;
            next = static_cast<unsigned short>(next + 1);
            k++;
        } while (list[k].code_len == si);
        if (list[k].code_len == 0) return;
        while (si < list[k].code_len) {
            next = static_cast<unsigned short>(next << 1);
            si++;
        }
        /* Only a hand-made list can have a shorter code after a longer one. */
        if (si != list[k].code_len) return;
    }
}

int check_huffcodes_wsq(hcode *list, int last_size) {
    for (int i = 0; i < last_size; i++) {
        int len = list[i].code_len;
        bool all_ones = true;
        if (len > 0 && len <= 32) {
            unsigned int mask = len == 32 ? 0xFFFFFFFFu : ((1u << len) - 1u);
            all_ones = (list[i].code_bits & mask) == mask;
        }
        if (all_ones) {
            fprintf(stderr, "WARNING: A code in the hufftable contains an ");
            fprintf(stderr, "all 1's code.\n         This image may still be ");
            fprintf(stderr, "decodable.\n         It is not compliant with ");
            fprintf(stderr, "the WSQ speci"
                            "fication.\n");
            return WSQ_WARN_ALL_ONES_CODE;
        }
    }
    return 0;
}

void gen_decode_table(hcode *list, int *maxcode, int *mincode, int *valptr, unsigned char *huffbits) {
    for (int i = 0; i <= MAX_HUFFBITS; i++) {
        maxcode[i] = 0;
        mincode[i] = 0;
        valptr[i] = 0;
    }
    int p = 0;
    for (int l = 1; l <= MAX_HUFFBITS; l++) {
        if (huffbits[l - 1] == 0) {
            maxcode[l] = -1;
        } else {
            valptr[l] = p;
            mincode[l] = static_cast<int>(list[p].code_bits);
            p += huffbits[l - 1];
            maxcode[l] = static_cast<int>(list[p - 1].code_bits);
        }
    }
}

int nextbits_wsq(unsigned short *bits, unsigned short *marker, FILE *in, int *bit_count, int bits_req) {
    if (bits_req < 1 || bits_req > 16 || *bit_count < 0 || *bit_count > 8) {
        fprintf(stderr, "ERROR: nextbits_wsq : %d bits requested with %d in hand\n", bits_req, *bit_count);
        return WSQ_ERR_BITS_REQUEST;
    }
    if (*bit_count == 0) {
        /* At the end of the stream getc gives EOF, read here as 0xFF: the
         * data then ends in a marker 0xFFFF or in the no-stuffed-zero error,
         * never in endless zero bits. */
        code = static_cast<unsigned char>(getc(in));
        *bit_count = 8;
        if (code == 0xFF) {
            code2 = static_cast<unsigned char>(getc(in));
            if (code2 != 0x00) {
                if (bits_req == 1 && marker != nullptr) {
                    *marker = static_cast<unsigned short>(0xFF00 | code2);
                    *bits = 1;
                    return 0;
                }
                fprintf(stderr, "ERROR: nextbits_wsq : No stuffed zeros\n");
                return WSQ_ERR_NO_STUFFED_ZERO;
            }
        }
    }
    if (bits_req <= *bit_count) {
        *bits = static_cast<unsigned short>((code >> (*bit_count - bits_req)) & bit_mask[bits_req]);
        *bit_count -= bits_req;
        code = static_cast<unsigned char>(code & bit_mask[*bit_count]);
        return 0;
    }
    int needed = bits_req - *bit_count;
    unsigned short high = static_cast<unsigned short>(code << needed);
    *bit_count = 0;
    unsigned short low;
    int ret = nextbits_wsq(&low, nullptr, in, bit_count, needed);
    if (ret != 0) return ret;
    *bits = static_cast<unsigned short>(high | low);
    return 0;
}

int decode_data_file(int *symbol, int *mincode, int *maxcode, int *valptr, unsigned char *huffvalues, FILE *in,
                     int *bit_count, unsigned short *marker) {
    unsigned short bit;
    *marker = 0;
    int ret = nextbits_wsq(&bit, marker, in, bit_count, 1);
    if (ret != 0) return ret;
    if (*marker != 0) {
        *symbol = -1;
        return 0;
    }
    unsigned short word = bit;
    int l = 1;
    while (static_cast<int>(word) > maxcode[l]) {
        /* The tables stop at 16 bits; longer runs are corrupt data, often
         * the all-ones pattern that no code uses. */
        if (l >= MAX_HUFFBITS) {
            fprintf(stderr, "ERROR : decode_data_file : no huffman code matches the bits read\n");
            return WSQ_ERR_NO_CODE;
        }
        if ((ret = nextbits_wsq(&bit, marker, in, bit_count, 1)) != 0) return ret;
        word = static_cast<unsigned short>((word << 1) + bit);
        l++;
        if (*marker != 0) {
            *symbol = -1;
            return 0;
        }
    }
    /* Codes that wrapped past 16 bits in an over-full table can fall below
     * MINCODE; the index must stay within the 257 stored values. */
    long index = static_cast<long>(valptr[l]) + word - mincode[l];
    if (word < mincode[l] || index < 0 || index > MAX_HUFFCOUNTS_WSQ) {
        fprintf(stderr, "ERROR : decode_data_file : huffman value index %ld out of range\n", index);
        return WSQ_ERR_VALUE_INDEX;
    }
    *symbol = huffvalues[index];
    return 0;
}

/* Decoding by table.  Most codes are short: the next 8 bits, looked up,
 * give the length and symbol of the code they start with.  The entry holds
 * what decode_data_file's bit-by-bit loop finds, the first length whose
 * prefix is within MAXCODE, so that a table made up by a file (overfull,
 * with codes wrapping past 16 bits) decodes as before.  Whatever the table
 * cannot settle from bytes in hand (a code longer than the bits read, a
 * marker or stuffed byte ahead, a bad index, the end of the stream) goes back
 * to decode_data_file, at the same place in the stream, which then gives
 * the symbol or the error and message it always gave. */
#define LOOKUP_BITS 8
#define LOOKUP_SLOW 0     /* the bit-by-bit loop decides */
#define LOOKUP_LONGER 255 /* no code of LOOKUP_BITS bits or fewer starts here */

typedef struct huff_lookup {
    unsigned char len[1 << LOOKUP_BITS];
    unsigned char symbol[1 << LOOKUP_BITS];
} huff_lookup;

static int value_index(long *index, unsigned int word, int l, const int *mincode, const int *valptr) {
    *index = static_cast<long>(valptr[l]) + static_cast<long>(word) - mincode[l];
    return static_cast<int>(word) >= mincode[l] && *index >= 0 && *index <= MAX_HUFFCOUNTS_WSQ;
}

static void build_lookup(huff_lookup *t, const int *maxcode, const int *mincode, const int *valptr,
                         const unsigned char *huffvalues) {
    for (unsigned int v = 0; v < (1u << LOOKUP_BITS); v++) {
        t->len[v] = LOOKUP_LONGER;
        t->symbol[v] = 0;
        for (int l = 1; l <= LOOKUP_BITS; l++) {
            const unsigned int word = v >> (LOOKUP_BITS - l);
            if (static_cast<int>(word) > maxcode[l]) continue;
            long index;
            if (value_index(&index, word, l, mincode, valptr)) {
                t->len[v] = static_cast<unsigned char>(l);
                t->symbol[v] = huffvalues[index];
            } else {
                t->len[v] = LOOKUP_SLOW;
            }
            break;
        }
    }
}

static int use_lookup = 1;

/* The table path reads a byte or two a code: without the stream's lock
 * taken and released each time, which huffman_decode_data_count holds for
 * the whole of the blocks instead. */
#if defined(__unix__) || defined(__APPLE__)
#define GETC_HELD(in) getc_unlocked(in)
#define HOLD_STREAM(in) flockfile(in)
#define RELEASE_STREAM(in) funlockfile(in)
#else
#define GETC_HELD(in) getc(in)
#define HOLD_STREAM(in) ((void)0)
#define RELEASE_STREAM(in) ((void)0)
#endif

int wsq_set_huffman_lookup(int on) {
    const int old = use_lookup;
    use_lookup = on ? 1 : 0;
    return old;
}

static int decode_by_table(int *symbol, const huff_lookup *t, int *mincode, int *maxcode, int *valptr,
                           unsigned char *huffvalues, FILE *in, int *bit_count, unsigned short *marker) {
    if (!use_lookup) return decode_data_file(symbol, mincode, maxcode, valptr, huffvalues, in, bit_count, marker);
    if (*bit_count == 0) {
        const int c = GETC_HELD(in);
        if (c == EOF || c == 0xFF) {
            if (c != EOF) ungetc(c, in);
            return decode_data_file(symbol, mincode, maxcode, valptr, huffvalues, in, bit_count, marker);
        }
        code = static_cast<unsigned char>(c);
        *bit_count = 8;
    }
    const int have = *bit_count;
    /* The bits in hand, padded: an entry no longer than them is settled by
     * them alone. */
    unsigned int key = (static_cast<unsigned int>(code) << (LOOKUP_BITS - have)) & 0xFFu;
    int l = t->len[key];
    if (l != LOOKUP_SLOW && l != LOOKUP_LONGER && l <= have) {
        *bit_count = have - l;
        code = static_cast<unsigned char>(code & bit_mask[*bit_count]);
        *symbol = t->symbol[key];
        *marker = 0;
        return 0;
    }
    const int c = GETC_HELD(in);
    if (c == EOF || c == 0xFF) {
        if (c != EOF) ungetc(c, in);
        return decode_data_file(symbol, mincode, maxcode, valptr, huffvalues, in, bit_count, marker);
    }
    const int total = have + 8;
    const unsigned int bits = (static_cast<unsigned int>(code) << 8) | static_cast<unsigned int>(c);
    key = (bits >> (total - LOOKUP_BITS)) & 0xFFu;
    l = t->len[key];
    int sym = -1;
    if (l == LOOKUP_LONGER) {
        for (int m = LOOKUP_BITS + 1; m <= total; m++) {
            const unsigned int word = bits >> (total - m);
            if (static_cast<int>(word) > maxcode[m]) continue;
            long index;
            if (value_index(&index, word, m, mincode, valptr)) {
                l = m;
                sym = huffvalues[index];
            }
            break;
        }
    } else if (l != LOOKUP_SLOW) {
        sym = t->symbol[key];
    }
    if (sym < 0) {
        ungetc(c, in);
        return decode_data_file(symbol, mincode, maxcode, valptr, huffvalues, in, bit_count, marker);
    }
    *bit_count = total - l;
    code = static_cast<unsigned char>(bits & bit_mask[*bit_count]);
    *symbol = sym;
    *marker = 0;
    return 0;
}

static short to_short(unsigned int v) {
    v &= 0xFFFFu;
    return static_cast<short>(v >= 0x8000u ? static_cast<int>(v) - 0x10000 : static_cast<int>(v));
}

static int out_full(size_t out_len) {
    fprintf(stderr,
            "ERROR : huffman_decode_data_file : "
            "data exceed the %zu coefficients of the image.\n",
            out_len);
    return WSQ_ERR_OUT_FULL;
}

int huffman_decode_data_file(short *out, table_dtt *dtt, table_dqt *dqt, table_dht *tables, FILE *in, size_t out_len) {
    size_t count;
    return huffman_decode_data_count(out, dtt, dqt, tables, in, out_len, &count);
}

static int decode_blocks(short *out, table_dtt *dtt, table_dqt *dqt, table_dht *tables, FILE *in, size_t out_len,
                         size_t *count);

int huffman_decode_data_count(short *out, table_dtt *dtt, table_dqt *dqt, table_dht *tables, FILE *in, size_t out_len,
                              size_t *count) {
    HOLD_STREAM(in);
    const int ret = decode_blocks(out, dtt, dqt, tables, in, out_len, count);
    RELEASE_STREAM(in);
    return ret;
}

static int decode_blocks(short *out, table_dtt *dtt, table_dqt *dqt, table_dht *tables, FILE *in, size_t out_len,
                         size_t *count) {
    unsigned short marker;
    int ret = read_marker_wsq(&marker, EXPECT_TABLES_OR_SOB, in);
    if (ret != 0) return ret;

    int bit_count = 0;
    int maxcode[MAX_HUFFBITS + 1];
    int mincode[MAX_HUFFBITS + 1];
    int valptr[MAX_HUFFBITS + 1];
    huff_lookup lookup;
    unsigned char *huffvalues = nullptr;
    size_t n = 0;

    for (;;) {
        if (marker == EOI_WSQ) {
            *count = n;
            return 0;
        }

        while (marker != 0) {
            if (marker == SOB_WSQ) {
                unsigned char id;
                if ((ret = read_block_header(&id, in)) != 0) return ret;
                if (id >= MAX_DHT_TABLES) {
                    fprintf(stderr, "ERROR : huffman_decode_data_file : ");
                    fprintf(stderr, "huffman table {%d} out of range.\n", id);
                    return WSQ_ERR_BLOCK_TABLE_ID;
                }
                if (tables[id].table_set != 1) {
                    fprintf(stderr, "ERROR : huffman_decode_data_file : ");
                    fprintf(stderr, "huffman table {%d} undefined.\n", id);
                    return WSQ_ERR_BLOCK_TABLE_UNDEFINED;
                }
                hcode *list;
                int last_size;
                ret = build_huffsizes(&list, &last_size, tables[id].huffbits, MAX_HUFFCOUNTS_WSQ);
                if (ret != 0) return ret;
                build_huffcodes(list);
                if (check_huffcodes_wsq(list, last_size) != 0) fprintf(stderr, "         hufftable_id = %d\n", id);
                gen_decode_table(list, maxcode, mincode, valptr, tables[id].huffbits);
                free(list);
                huffvalues = tables[id].huffvalues;
                build_lookup(&lookup, maxcode, mincode, valptr, huffvalues);
                bit_count = 0;
                marker = 0;
            } else if (marker == DTT_WSQ || marker == DQT_WSQ || marker == DHT_WSQ || marker == COM_WSQ) {
                if ((ret = read_table_wsq(marker, dtt, dqt, tables, in)) != 0) return ret;
                if ((ret = read_marker_wsq(&marker, EXPECT_TABLES_OR_SOB, in)) != 0) return ret;
            } else {
                fprintf(stderr, "ERROR: read_table_wsq : Invalid table defined -> {%u}\n", marker);
                return WSQ_ERR_NOT_A_TABLE;
            }
        }

        int symbol;
        ret = decode_by_table(&symbol, &lookup, mincode, maxcode, valptr, huffvalues, in, &bit_count, &marker);
        if (ret != 0) return ret;
        if (symbol == -1) continue;

        size_t run = 0;
        bool is_run = false;
        short value = 0;
        unsigned short bits;
        if (symbol >= 1 && symbol <= 100) {
            is_run = true;
            run = static_cast<size_t>(symbol);
        } else if (symbol >= 101 && symbol <= 106) {
            int width = (symbol == 101 || symbol == 102 || symbol == 105) ? 8 : 16;
            if ((ret = nextbits_wsq(&bits, &marker, in, &bit_count, width)) != 0) return ret;
            switch (symbol) {
            case 101: value = static_cast<short>(bits); break;
            case 102: value = static_cast<short>(-static_cast<int>(bits)); break;
            case 103: value = to_short(bits); break;
            case 104: value = to_short(0x10000u - bits); break;
            default:
                is_run = true;
                run = bits;
                break;
            }
        } else if (symbol >= 107 && symbol <= 254) {
            value = static_cast<short>(symbol - 180);
        } else {
            /* 255 is invalid; 0 has no meaning in the format and would
             * otherwise pass as the small value -180. */
            fprintf(stderr, "ERROR: huffman_decode_data_file : Invalid code %d (%x).\n", symbol, symbol);
            return WSQ_ERR_BAD_SYMBOL;
        }

        if (is_run) {
            if (run > out_len - n) return out_full(out_len);
            memset(out + n, 0, run * sizeof(short));
            n += run;
        } else {
            if (n >= out_len) return out_full(out_len);
            out[n++] = value;
        }
    }
}
