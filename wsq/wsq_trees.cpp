/* Layout of the wavelet regions and quantization subbands for one image
 * size, including the uneven splits of odd lengths. */
#include "wsq_trees.h"

namespace {

/* Default split of an odd length: the first part takes the extra sample. */
void split_first_larger(int n, int *first, int *second) {
    if (n % 2 == 0) {
        *first = n / 2;
        *second = n / 2;
    } else {
        *first = (n + 1) / 2;
        *second = *first - 1;
    }
}

void split_second_larger(int n, int *first, int *second) {
    if (n % 2 == 0) {
        *first = n / 2;
        *second = n / 2;
    } else {
        *second = (n + 1) / 2;
        *first = *second - 1;
    }
}

void set_band(quant_tree *q, int x, int y, int width, int height) {
    q->x = x;
    q->y = y;
    q->width = width;
    q->height = height;
}

}  // namespace

void build_wsq_trees(wavlet_tree *w, int /*w_len*/, quant_tree *q, int /*q_len*/, int width, int height) {
    build_w_tree(w, width, height);
    build_q_tree(w, q);
}

void w_tree4(wavlet_tree *w, int node, int first_child, int width, int height, int x, int y, int no_fourth) {
    w[node].x = x;
    w[node].y = y;
    w[node].width = width;
    w[node].height = height;

    int a, b, t, u;
    /* Node 4 stores its high band first across, node 5 down; the high band of
     * an odd line is the shorter one, so there the smaller part comes first. */
    if (node == 4 && width % 2 != 0)
        split_second_larger(width, &a, &b);
    else
        split_first_larger(width, &a, &b);
    if (node == 5 && height % 2 != 0)
        split_second_larger(height, &t, &u);
    else
        split_first_larger(height, &t, &u);

    const int c = first_child;
    /* clang-format off */
  w[c].x = x;         w[c].y = y;         w[c].width = a;     w[c].height = t;
  w[c + 1].x = x + a; w[c + 1].y = y;     w[c + 1].width = b; w[c + 1].height = t;
  w[c + 2].x = x;     w[c + 2].y = y + t; w[c + 2].width = a; w[c + 2].height = u;
    /* clang-format on */
    if (!no_fourth) {
        w[c + 3].x = x + a;
        w[c + 3].y = y + t;
        w[c + 3].width = b;
        w[c + 3].height = u;
    }
}

void build_w_tree(wavlet_tree *w, int width, int height) {
    for (int i = 0; i < W_TREELEN; i++) {
        w[i].row_hi_first = 0;
        w[i].col_hi_first = 0;
    }
    static const int row_hi[] = {2, 4, 7, 9, 11, 13, 16, 18};
    static const int col_hi[] = {3, 5, 8, 9, 12, 13, 17, 18};
    for (int n : row_hi) w[n].row_hi_first = 1;
    for (int n : col_hi) w[n].col_hi_first = 1;

    w_tree4(w, 0, 1, width, height, 0, 0, 1);

    int l1, l2, t1, t2;
    split_first_larger(w[1].width, &l1, &l2);
    split_first_larger(w[1].height, &t1, &t2);
    w_tree4(w, 4, 6, l2, t1, l1, 0, 0);
    w_tree4(w, 5, 10, l1, t2, 0, t1, 0);
    w_tree4(w, 14, 15, l1, t1, 0, 0, 0);

    int a, b, t, u;
    split_first_larger(w[15].width, &a, &b);
    split_first_larger(w[15].height, &t, &u);
    w[19].x = 0;
    w[19].y = 0;
    w[19].width = a;
    w[19].height = t;
}

void q_tree16(quant_tree *q, int first, int width, int height, int x, int y, int rows_small_first,
              int cols_small_first) {
    int w1, w2, t1, t2;
    if (cols_small_first)
        split_second_larger(width, &w1, &w2);
    else
        split_first_larger(width, &w1, &w2);
    if (rows_small_first)
        split_second_larger(height, &t1, &t2);
    else
        split_first_larger(height, &t1, &t2);

    /* Left and top halves: larger part first; right and bottom: larger second. */
    int c0, c1, c2, c3, r0, r1, r2, r3;
    split_first_larger(w1, &c0, &c1);
    split_second_larger(w2, &c2, &c3);
    split_first_larger(t1, &r0, &r1);
    split_second_larger(t2, &r2, &r3);

    const int x1 = x + w1;
    const int y1 = y + t1;
    quant_tree *p = q + first;
    set_band(p + 0, x, y, c0, r0);
    set_band(p + 1, x + c0, y, c1, r0);
    set_band(p + 2, x, y + r0, c0, r1);
    set_band(p + 3, x + c0, y + r0, c1, r1);
    set_band(p + 4, x1, y, c2, r0);
    set_band(p + 5, x1 + c2, y, c3, r0);
    set_band(p + 6, x1, y + r0, c2, r1);
    set_band(p + 7, x1 + c2, y + r0, c3, r1);
    set_band(p + 8, x, y1, c0, r2);
    set_band(p + 9, x + c0, y1, c1, r2);
    set_band(p + 10, x, y1 + r2, c0, r3);
    set_band(p + 11, x + c0, y1 + r2, c1, r3);
    set_band(p + 12, x1, y1, c2, r2);
    set_band(p + 13, x1 + c2, y1, c3, r2);
    set_band(p + 14, x1, y1 + r2, c2, r3);
    set_band(p + 15, x1 + c2, y1 + r2, c3, r3);
}

void q_tree4(quant_tree *q, int first, int width, int height, int x, int y) {
    int a, b, t, u;
    split_first_larger(width, &a, &b);
    split_first_larger(height, &t, &u);
    set_band(q + first, x, y, a, t);
    set_band(q + first + 1, x + a, y, b, t);
    set_band(q + first + 2, x, y + t, a, u);
    set_band(q + first + 3, x + a, y + t, b, u);
}

void build_q_tree(wavlet_tree *w, quant_tree *q) {
    /* The calls overlap on purpose: later ones overwrite subbands that an
     * earlier, coarser grid laid out, so the order matters. */
    q_tree16(q, 3, w[14].width, w[14].height, w[14].x, w[14].y, 0, 0);
    q_tree16(q, 19, w[4].width, w[4].height, w[4].x, w[4].y, 0, 1);
    q_tree16(q, 48, w[0].width, w[0].height, w[0].x, w[0].y, 0, 0);
    q_tree16(q, 35, w[5].width, w[5].height, w[5].x, w[5].y, 1, 0);
    q_tree4(q, 0, w[19].width, w[19].height, w[19].x, w[19].y);
}
