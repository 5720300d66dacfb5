/* libFuzzer target: arbitrary bytes as a WSQ file, decoded from memory.
 * Whatever the bytes, a decode must end in an image of the header's size or
 * in one of the decoder's codes (wsq_codes.h), without a crash, a leak, a
 * hang or an unbounded allocation. */
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "nist.h"

/* A frame header may claim 65535 x 65535 pixels, and a file of a few bytes
 * can lawfully code such an image.  Single allocations above 32 MB fail (as
 * they would on a smaller machine), so that images above 8M pixels take the
 * allocation-failure path of their step; images up to 128K pixels decode
 * whole.  Those in between would decode too, at a few hundred milliseconds
 * each: the fuzzer leaves them out and spends its time on structure. */
extern "C" const char *__asan_default_options()
{
    return "allocator_may_return_null=1:max_allocation_size_mb=32";
}

static const size_t whole_decode_pixels = size_t{1} << 17;
static const size_t failing_alloc_pixels = size_t{8} << 20;

/* The frame size as the decoder will see it: the same readers, in the same
 * order, up to the frame header.  The stream is rewound afterwards. */
static bool size_worth_decoding(FILE *in)
{
    table_dtt dtt = {};
    table_dqt dqt = {};
    static table_dht dht[MAX_DHT_TABLES];
    memset(dht, 0, sizeof dht); /* a second table must not meet the last input's */
    header_frm frm = {};
    bool worth = true;
    unsigned short marker;
    int ret = read_marker_wsq(&marker, EXPECT_SOI, in);
    if (ret == 0)
        ret = read_marker_wsq(&marker, EXPECT_TABLES_OR_SOF, in);
    while (ret == 0 && marker != SOF_WSQ) {
        ret = read_table_wsq(marker, &dtt, &dqt, dht, in);
        if (ret == 0)
            ret = read_marker_wsq(&marker, EXPECT_TABLES_OR_SOF, in);
    }
    if (ret == 0 && read_frame_header_wsq(&frm, in) == 0) {
        const size_t pixels = size_t{frm.width} * frm.height;
        worth = pixels <= whole_decode_pixels || pixels > failing_alloc_pixels;
    }
    free(dtt.lofilt);
    free(dtt.hifilt);
    rewind(in);
    return worth;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    /* fmemopen refuses an empty buffer; /dev/null is an empty seekable
     * stream. */
    FILE *in = size > 0 ? fmemopen(const_cast<uint8_t *>(data), size, "rb")
                        : fopen("/dev/null", "rb");
    if (in == nullptr)
        return 0;
    if (!size_worth_decoding(in)) {
        fclose(in);
        return -1; /* kept out of the corpus */
    }

    unsigned char *image = nullptr;
    int width = -1, height = -1, depth = -1, ppi = -2, lossy = -1;
    int ret = wsq_decode_file(&image, &width, &height, &depth, &ppi, &lossy, in);
    fclose(in);

    /* A failure is a code of the decoder's table, never a stray value. */
    if (!wsq_code_listed(ret))
        abort();
    if (ret == 0) {
        if (image == nullptr || width != frm_header_wsq.width ||
            height != frm_header_wsq.height || depth != 8 || lossy != 1)
            abort();
        /* Reading every pixel lets AddressSanitizer check that the buffer
         * really holds width x height bytes. */
        unsigned sum = 0;
        for (size_t i = 0; i < static_cast<size_t>(width) * static_cast<size_t>(height); i++)
            sum += image[i];
        if (sum == 1u << 31)
            fputc(0, stderr);
        free(image);
    } else if (image != nullptr || width != -1 || height != -1 || depth != -1 ||
               ppi != -2 || lossy != -1) {
        abort();
    }
    return 0;
}
