/* The NISTCOM attribute list and the resolution lookup. */
#ifndef VELQUIST_NISTCOM_H
#define VELQUIST_NISTCOM_H

#include <cstdio>

/* Names and values are private zero-terminated copies owned by the list; a
 * null value means the attribute has none. */
struct fetstruct {
    int capacity;
    int count;
    char **names;
    char **values;
};

/* Longest name or value a NISTCOM entry may have. */
#define MAX_NISTCOM_FIELD 511

int read_ppi_wsq(int *ppi, FILE *in);
int read_nistcom_wsq(fetstruct **list, FILE *in);
int string2fet(fetstruct **list, const char *text);
int allocfet_ret(fetstruct **list, int capacity);
int reallocfet_ret(fetstruct **list, int capacity);
void freefet(fetstruct *list);
int updatefet_ret(const char *name, const char *value, fetstruct *list);
int extractfet_ret(char **value, const char *name, fetstruct *list);
[[noreturn]] void syserr(const char *function, const char *call, const char *detail);

#endif
