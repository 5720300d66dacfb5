/* WSQ subband trees: the 20 regions of the inverse wavelet transform and
 * the 64 subbands in which the quantized coefficients are stored, laid out
 * for one image size. */
#ifndef VELQUIST_WSQ_TREES_H
#define VELQUIST_WSQ_TREES_H

#define W_TREELEN 20
#define Q_TREELEN 64

typedef struct wavlet_tree {
    int x; /* top-left column */
    int y; /* top-left row */
    int width;
    int height;
    int row_hi_first; /* horizontal synthesis: high band stored before low band */
    int col_hi_first; /* vertical synthesis: high band stored before low band */
} wavlet_tree;

/* Positions and sizes are int rather than 16-bit: images may be up to
 * 65535 pixels wide or high, and a subband of such an image starts beyond
 * what a signed 16-bit field holds. */
typedef struct quant_tree {
    int x;
    int y;
    int width;
    int height;
} quant_tree;

void build_wsq_trees(wavlet_tree *w, int w_len, quant_tree *q, int q_len, int width, int height);
void build_w_tree(wavlet_tree *w, int width, int height);
void w_tree4(wavlet_tree *w, int node, int first_child, int width, int height, int x, int y, int no_fourth);
void build_q_tree(wavlet_tree *w, quant_tree *q);
void q_tree16(quant_tree *q, int first, int width, int height, int x, int y, int rows_small_first,
              int cols_small_first);
void q_tree4(quant_tree *q, int first, int width, int height, int x, int y);

#endif
