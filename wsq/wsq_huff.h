#ifndef VELQUIST_WSQ_HUFF_H
#define VELQUIST_WSQ_HUFF_H

#endif
