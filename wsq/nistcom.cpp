/* NISTCOM attribute list (Part 4.4). */
#include "nistcom.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "wsq_tables.h"

/* A private copy of a string (strdup without relying on POSIX). */
static char *copy_string(const char *s)
{
  size_t n = strlen(s) + 1;
  char *c = (char *)malloc(n);
  if (c != nullptr)
    memcpy(c, s, n);
  return c;
}

/* ---- the list ----------------------------------------------------------- */

int allocfet_ret(fetstruct **list, int capacity)
{
  fetstruct *fet = (fetstruct *)malloc(sizeof(fetstruct));
  if (fet == nullptr) {
    fprintf(stderr, "ERROR : allocfet_ret : malloc : fet\n");
    return -2;
  }
  /* A negative capacity cannot be allocated: reported as the failure of the
   * first array, without asking the allocator for an absurd size. */
  size_t n = capacity > 0 ? (size_t)capacity : 1;
  fet->names = capacity >= 0 ? (char **)calloc(n, sizeof(char *)) : nullptr;
  if (fet->names == nullptr) {
    fprintf(stderr, "ERROR : allocfet_ret : calloc : fet->names\n");
    free(fet);
    return -3;
  }
  fet->values = (char **)calloc(n, sizeof(char *));
  if (fet->values == nullptr) {
    fprintf(stderr, "ERROR : allocfet_ret : calloc : fet->values\n");
    free(fet->names);
    free(fet);
    return -4;
  }
  fet->capacity = capacity;
  fet->count = 0;
  *list = fet;
  return 0;
}

/* Resizes the arrays of an existing list in place; on failure the list keeps
 * its previous arrays and capacity. */
static int resize_fet(fetstruct *fet, int capacity)
{
  if (capacity < fet->count || capacity < 0) {
    fprintf(stderr,
            "ERROR : reallocfet_ret : capacity %d is below the %d attributes in use\n",
            capacity, fet->count);
    return -2;
  }
  size_t n = capacity > 0 ? (size_t)capacity : 1;
  char **names = (char **)realloc(fet->names, n * sizeof(char *));
  if (names == nullptr) {
    fprintf(stderr, "ERROR : reallocfet_ret : realloc : fet->names\n");
    return -2;
  }
  fet->names = names;
  char **values = (char **)realloc(fet->values, n * sizeof(char *));
  if (values == nullptr) {
    fprintf(stderr, "ERROR : reallocfet_ret : realloc : fet->values");
    return -3;
  }
  fet->values = values;
  for (int i = fet->capacity > 0 ? fet->capacity : 0; i < capacity; i++) {
    fet->names[i] = nullptr;
    fet->values[i] = nullptr;
  }
  fet->capacity = capacity;
  return 0;
}

int reallocfet_ret(fetstruct **list, int capacity)
{
  if (*list == nullptr || (*list)->capacity == 0) {
    fetstruct *fresh;
    int ret = allocfet_ret(&fresh, capacity);
    if (ret)
      return ret;
    if (*list != nullptr)
      freefet(*list);
    *list = fresh;
    return 0;
  }
  return resize_fet(*list, capacity);
}

void freefet(fetstruct *list)
{
  if (list == nullptr)
    return;
  for (int i = 0; i < list->count; i++) {
    free(list->names[i]);
    free(list->values[i]);
  }
  free(list->names);
  free(list->values);
  free(list);
}

int updatefet_ret(const char *name, const char *value, fetstruct *list)
{
  for (int i = 0; i < list->count; i++) {
    if (strcmp(list->names[i], name) == 0) {
      free(list->values[i]);
      list->values[i] = nullptr;
      if (value != nullptr) {
        list->values[i] = copy_string(value);
        if (list->values[i] == nullptr) {
          fprintf(stderr, "ERROR : updatefet_ret : strdup : fet->values[]\n");
          return -2;
        }
      }
      return 0;
    }
  }

  if (list->count >= list->capacity) {
    int grow = list->capacity / 10;
    if (grow < 10)
      grow = 10;
    /* Resized in place (also from capacity 0), so that the caller's
     * pointer stays valid. */
    int ret = resize_fet(list, list->capacity + grow);
    if (ret)
      return ret;
  }
  list->names[list->count] = copy_string(name);
  if (list->names[list->count] == nullptr) {
    fprintf(stderr, "ERROR : updatefet_ret : strdup : fet->names[]\n");
    return -3;
  }
  if (value != nullptr) {
    list->values[list->count] = copy_string(value);
    if (list->values[list->count] == nullptr) {
      free(list->names[list->count]);
      list->names[list->count] = nullptr;
      fprintf(stderr, "ERROR : updatefet_ret : strdup : fet->values[]\n");
      return -4;
    }
  } else {
    list->values[list->count] = nullptr;
  }
  list->count++;
  return 0;
}

int extractfet_ret(char **value, const char *name, fetstruct *list)
{
  for (int i = 0; i < list->count; i++) {
    if (strcmp(list->names[i], name) == 0) {
      if (list->values[i] == nullptr) {
        *value = nullptr;
        return 0;
      }
      char *copy = copy_string(list->values[i]);
      if (copy == nullptr) {
        fprintf(stderr, "ERROR : extractfet_ret : strdup : value\n");
        return -3;
      }
      *value = copy;
      return 0;
    }
  }
  fprintf(stderr, "ERROR : extractfet_ret : feature %s not found\n", name);
  return -2;
}

void syserr(const char *function, const char *call, const char *detail)
{
  fflush(stdout);
  if (detail != nullptr)
    fprintf(stderr, "ERROR: %s: %s: %s\n", function, call, detail);
  else
    fprintf(stderr, "ERROR: %s: %s\n", function, call);
  fflush(stderr);
  exit(-1);
}

/* ---- parsing ------------------------------------------------------------ */

int string2fet(fetstruct **list, const char *text)
{
  fetstruct *fet;
  int ret;
  if ((ret = allocfet_ret(&fet, 100)))
    return ret;

  char name[NISTCOM_MAX_LEN + 1];
  char value[NISTCOM_MAX_LEN + 1];
  const char *p = text;
  while (*p != '\0') {
    int n = 0;
    while (*p != '\0' && *p != ' ' && *p != '\t') {
      /* Left to the implementer: longer names are rejected. */
      if (n >= NISTCOM_MAX_LEN) {
        fprintf(stderr, "ERROR : string2fet : name longer than %d characters\n",
                NISTCOM_MAX_LEN);
        freefet(fet);
        return -5;
      }
      name[n++] = *p++;
    }
    name[n] = '\0';
    while (*p == ' ' || *p == '\t')
      p++;
    int v = 0;
    while (*p != '\0' && *p != '\n') {
      /* Left to the implementer: longer values are rejected. */
      if (v >= NISTCOM_MAX_LEN) {
        fprintf(stderr, "ERROR : string2fet : value of %s longer than %d characters\n",
                name, NISTCOM_MAX_LEN);
        freefet(fet);
        return -6;
      }
      value[v++] = *p++;
    }
    value[v] = '\0';
    while (*p == ' ' || *p == '\t' || *p == '\n')
      p++;

    if (n == 0) {
      fprintf(stderr, "ERROR : string2fet : empty name string found\n");
      freefet(fet);
      return -2;
    }
    if ((ret = updatefet_ret(name, v ? value : nullptr, fet))) {
      freefet(fet);
      return ret;
    }
  }
  *list = fet;
  return 0;
}

/* ---- the comment and the resolution ------------------------------------- */

int read_nistcom_wsq(fetstruct **list, FILE *in)
{
  unsigned short marker;
  int ret;
  if ((ret = read_marker_wsq(&marker, EXPECT_SOI, in)))
    return ret;
  if ((ret = read_marker_wsq(&marker, EXPECT_ANY, in)))
    return ret;

  char *peek = (char *)calloc(8, 1);
  if (peek == nullptr) {
    fprintf(stderr, "ERROR : read_nistcom_wsq : calloc : value\n");
    return -2;
  }

  while (marker != SOB_WSQ) {
    if (marker == COM_WSQ) {
      long pos = ftell(in);
      if (pos < 0) {
        fprintf(stderr, "ERROR : read_nistcom_wsq : ");
        fprintf(stderr, "ftell : unable to determine current position\n");
        free(peek);
        return -3;
      }
      if (fseek(in, 2L, SEEK_CUR) != 0) {
        fprintf(stderr, "ERROR : read_nistcom_wsq : ");
        fprintf(stderr, "fseek : unable to skip length bytes\n");
        free(peek);
        return -4;
      }
      size_t got = fread(peek, 1, 8, in);
      if (got != 8) {
        fprintf(stderr, "ERROR : read_nistcom_wsq : ");
        fprintf(stderr, "fread : only %d of %d bytes read\n", (int)got, 8);
        free(peek);
        return -5;
      }
      if (fseek(in, pos, SEEK_SET) != 0) {
        fprintf(stderr, "ERROR : read_nistcom_wsq : ");
        fprintf(stderr, "fseek : unable to reset file position\n");
        free(peek);
        return -6;
      }
      if (memcmp(peek, "NIST_COM", 8) == 0) {
        unsigned char *text;
        if ((ret = read_comment(&text, in))) {
          free(peek);
          return ret;
        }
        fetstruct *fet;
        ret = string2fet(&fet, (const char *)text);
        free(text);
        free(peek);
        if (ret)
          return ret;
        *list = fet;
        return 0;
      }
    }
    if ((ret = read_skip_marker_segment(marker, in)) ||
        (ret = read_marker_wsq(&marker, EXPECT_ANY, in))) {
      free(peek);
      return ret;
    }
  }
  free(peek);
  *list = nullptr;
  return 0;
}

int read_ppi_wsq(int *ppi, FILE *in)
{
  long savepos = ftell(in);
  if (savepos < 0) {
    fprintf(stderr, "ERROR : read_ppi_wsq : ");
    fprintf(stderr, "ftell : couldn't determine current position\n");
    return -2;
  }
  if (fseek(in, 0L, SEEK_SET) != 0) {
    fprintf(stderr, "ERROR : read_ppi_wsq : ");
    fprintf(stderr, "fseek : couldn't set pointer to start of file\n");
    return -3;
  }

  fetstruct *nistcom;
  int ret = read_nistcom_wsq(&nistcom, in);
  if (ret) {
    if (fseek(in, savepos, SEEK_SET) != 0) {
      fprintf(stderr, "ERROR : read_ppi_wsq : ");
      fprintf(stderr, "fseek : couldn't reset file pointer\n");
      return -4;
    }
    return ret;
  }

  int result = -1;
  if (nistcom != nullptr) {
    char *value;
    ret = extractfet_ret(&value, "PPI", nistcom);
    if (ret) {
      freefet(nistcom);
      if (fseek(in, savepos, SEEK_SET) != 0) {
        fprintf(stderr, "ERROR : read_ppi_wsq : ");
        fprintf(stderr, "fseek : couldn't reset file pointer\n");
        return -5;
      }
      return ret;
    }
    if (value != nullptr) {
      /* atoi's rule, without its undefined overflow. */
      long v = strtol(value, nullptr, 10);
      result = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : (int)v;
      free(value);
    }
    freefet(nistcom);
  }

  if (fseek(in, savepos, SEEK_SET) != 0) {
    fprintf(stderr, "ERROR : read_ppi_wsq : ");
    fprintf(stderr, "fseek : couldn't reset file pointer\n");
    return -6;
  }
  *ppi = result;
  return 0;
}
