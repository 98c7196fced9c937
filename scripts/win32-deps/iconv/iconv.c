/* See iconv.h. One code point at a time: read it from the input, write it to
 * the output, and move both only when the whole character fitted, so that a
 * full output buffer (E2BIG) or a cut input (EINVAL) can be resumed. */
#include "iconv.h"

#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

enum charset { UTF8, UTF16, UTF16LE, UTF16BE, UTF32, UTF32LE, UTF32BE, LATIN1 };

struct converter {
  enum charset from, to;
  int from_big_endian; /* plain UTF-16/32 input: set by a byte-order mark */
  int bom_seen;        /* plain UTF-16/32 input: the first bytes were looked at */
  int bom_written;     /* plain UTF-16/32 output: the mark went out */
};

/* Upper-cases ASCII letters and drops '-' and '_', so that "utf-8", "UTF8"
 * and "Utf_8" compare equal; a "//" suffix (transliteration flags) is cut. */
static void fold_name(const char *name, char *out, size_t size) {
  size_t n = 0;
  for (; *name && n + 1 < size; ++name) {
    if (name[0] == '/' && name[1] == '/') break;
    if (*name == '-' || *name == '_') continue;
    out[n++] = (*name >= 'a' && *name <= 'z') ? (char)(*name - 'a' + 'A') : *name;
  }
  out[n] = '\0';
}

static int parse_charset(const char *name, enum charset *out) {
  static const struct { const char *name; enum charset set; } names[] = {
    {"UTF8", UTF8},       {"UTF16", UTF16},     {"UTF16LE", UTF16LE}, {"UTF16BE", UTF16BE},
    {"UTF32", UTF32},     {"UTF32LE", UTF32LE}, {"UTF32BE", UTF32BE}, {"UCS4", UTF32BE},
    {"UCS4LE", UTF32LE},  {"UCS4BE", UTF32BE},  {"LATIN1", LATIN1},   {"ISO88591", LATIN1},
    {"L1", LATIN1},       {"ISO885911987", LATIN1},
  };
  char folded[32];
  size_t i;
  fold_name(name, folded, sizeof folded);
  for (i = 0; i < sizeof names / sizeof names[0]; ++i) {
    if (strcmp(folded, names[i].name) == 0) {
      *out = names[i].set;
      return 1;
    }
  }
  return 0;
}

iconv_t iconv_open(const char *to_code, const char *from_code) {
  struct converter *cv;
  enum charset from, to;
  if (!to_code || !from_code || !parse_charset(to_code, &to) || !parse_charset(from_code, &from)) {
    errno = EINVAL;
    return (iconv_t)-1;
  }
  cv = (struct converter *)calloc(1, sizeof *cv);
  if (!cv) {
    errno = ENOMEM;
    return (iconv_t)-1;
  }
  cv->from = from;
  cv->to = to;
  cv->from_big_endian = 1; /* plain UTF-16/32 without a mark is big-endian */
  return (iconv_t)cv;
}

int iconv_close(iconv_t cd) {
  if (cd == (iconv_t)-1 || !cd) {
    errno = EBADF;
    return -1;
  }
  free(cd);
  return 0;
}

static uint32_t get16(const unsigned char *p, int big) {
  return big ? (uint32_t)(p[0] << 8 | p[1]) : (uint32_t)(p[1] << 8 | p[0]);
}

static uint32_t get32(const unsigned char *p, int big) {
  return big ? ((uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3])
             : ((uint32_t)p[3] << 24 | (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0]);
}

static int is_scalar(uint32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

/* Reads one code point. Returns the bytes it took, 0 for a byte-order mark
 * that was only consumed (its length in *skip), or -1 with errno set. */
static int decode(struct converter *cv, const unsigned char *p, size_t n, uint32_t *c, size_t *skip) {
  int big;
  *skip = 0;
  switch (cv->from) {
  case LATIN1:
    *c = p[0];
    return 1;
  case UTF8: {
    int len, i;
    uint32_t v, min;
    if (p[0] < 0x80) { *c = p[0]; return 1; }
    if ((p[0] & 0xE0) == 0xC0) { len = 2; v = p[0] & 0x1F; min = 0x80; }
    else if ((p[0] & 0xF0) == 0xE0) { len = 3; v = p[0] & 0x0F; min = 0x800; }
    else if ((p[0] & 0xF8) == 0xF0) { len = 4; v = p[0] & 0x07; min = 0x10000; }
    else { errno = EILSEQ; return -1; }
    for (i = 1; i < len; ++i) {
      if ((size_t)i >= n) { errno = EINVAL; return -1; }
      if ((p[i] & 0xC0) != 0x80) { errno = EILSEQ; return -1; }
      v = v << 6 | (p[i] & 0x3F);
    }
    /* Over-long forms, surrogates and values past U+10FFFF are not UTF-8. */
    if (v < min || !is_scalar(v)) { errno = EILSEQ; return -1; }
    *c = v;
    return len;
  }
  case UTF16: case UTF16LE: case UTF16BE: {
    uint32_t u, lo;
    if (n < 2) { errno = EINVAL; return -1; }
    if (cv->from == UTF16 && !cv->bom_seen) {
      cv->bom_seen = 1;
      if ((p[0] == 0xFE && p[1] == 0xFF) || (p[0] == 0xFF && p[1] == 0xFE)) {
        cv->from_big_endian = p[0] == 0xFE;
        *skip = 2;
        return 0;
      }
    }
    big = cv->from == UTF16 ? cv->from_big_endian : cv->from == UTF16BE;
    u = get16(p, big);
    if (u >= 0xDC00 && u <= 0xDFFF) { errno = EILSEQ; return -1; }
    if (u < 0xD800 || u > 0xDBFF) { *c = u; return 2; }
    if (n < 4) { errno = EINVAL; return -1; }
    lo = get16(p + 2, big);
    if (lo < 0xDC00 || lo > 0xDFFF) { errno = EILSEQ; return -1; }
    *c = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
    return 4;
  }
  case UTF32: case UTF32LE: case UTF32BE: {
    uint32_t v;
    if (n < 4) { errno = EINVAL; return -1; }
    if (cv->from == UTF32 && !cv->bom_seen) {
      cv->bom_seen = 1;
      if ((p[0] == 0 && p[1] == 0 && p[2] == 0xFE && p[3] == 0xFF) ||
          (p[0] == 0xFF && p[1] == 0xFE && p[2] == 0 && p[3] == 0)) {
        cv->from_big_endian = p[0] == 0;
        *skip = 4;
        return 0;
      }
    }
    big = cv->from == UTF32 ? cv->from_big_endian : cv->from == UTF32BE;
    v = get32(p, big);
    if (!is_scalar(v)) { errno = EILSEQ; return -1; }
    *c = v;
    return 4;
  }
  }
  errno = EILSEQ;
  return -1;
}

static void put16(unsigned char *p, uint32_t v, int big) {
  p[big ? 0 : 1] = (unsigned char)(v >> 8);
  p[big ? 1 : 0] = (unsigned char)v;
}

static void put32(unsigned char *p, uint32_t v, int big) {
  int i;
  for (i = 0; i < 4; ++i) p[big ? 3 - i : i] = (unsigned char)(v >> (8 * i));
}

/* Writes one code point into buf (at least 8 bytes; a leading mark for the
 * plain UTF-16/32 output is included). Returns its length or -1 (EILSEQ). */
static int encode(struct converter *cv, uint32_t c, unsigned char *buf) {
  int n = 0;
  switch (cv->to) {
  case LATIN1:
    if (c > 0xFF) { errno = EILSEQ; return -1; }
    buf[0] = (unsigned char)c;
    return 1;
  case UTF8:
    if (c < 0x80) { buf[0] = (unsigned char)c; return 1; }
    if (c < 0x800) { buf[0] = (unsigned char)(0xC0 | c >> 6); buf[1] = (unsigned char)(0x80 | (c & 0x3F)); return 2; }
    if (c < 0x10000) {
      buf[0] = (unsigned char)(0xE0 | c >> 12);
      buf[1] = (unsigned char)(0x80 | (c >> 6 & 0x3F));
      buf[2] = (unsigned char)(0x80 | (c & 0x3F));
      return 3;
    }
    buf[0] = (unsigned char)(0xF0 | c >> 18);
    buf[1] = (unsigned char)(0x80 | (c >> 12 & 0x3F));
    buf[2] = (unsigned char)(0x80 | (c >> 6 & 0x3F));
    buf[3] = (unsigned char)(0x80 | (c & 0x3F));
    return 4;
  case UTF16: case UTF16LE: case UTF16BE: {
    int big = cv->to == UTF16BE; /* the plain form is written little-endian, after a mark */
    if (cv->to == UTF16 && !cv->bom_written) { put16(buf, 0xFEFF, big); n = 2; }
    if (c < 0x10000) { put16(buf + n, c, big); return n + 2; }
    c -= 0x10000;
    put16(buf + n, 0xD800 + (c >> 10), big);
    put16(buf + n + 2, 0xDC00 + (c & 0x3FF), big);
    return n + 4;
  }
  case UTF32: case UTF32LE: case UTF32BE: {
    int big = cv->to == UTF32BE;
    if (cv->to == UTF32 && !cv->bom_written) { put32(buf, 0xFEFF, big); n = 4; }
    put32(buf + n, c, big);
    return n + 4;
  }
  }
  errno = EILSEQ;
  return -1;
}

size_t iconv(iconv_t cd, char **inbuf, size_t *inbytesleft, char **outbuf, size_t *outbytesleft) {
  struct converter *cv = (struct converter *)cd;
  if (cd == (iconv_t)-1 || !cd) {
    errno = EBADF;
    return (size_t)-1;
  }
  if (!inbuf || !*inbuf) {
    /* A reset: the next input may start with a mark again. Nothing of this
     * converter's output depends on state, so nothing is written. */
    cv->bom_seen = 0;
    cv->from_big_endian = 1;
    return 0;
  }
  while (*inbytesleft > 0) {
    const unsigned char *in = (const unsigned char *)*inbuf;
    unsigned char buf[8];
    uint32_t c;
    size_t skip;
    int used = decode(cv, in, *inbytesleft, &c, &skip), len;
    if (used < 0) return (size_t)-1;
    if (used == 0) {
      *inbuf += skip;
      *inbytesleft -= skip;
      continue;
    }
    len = encode(cv, c, buf);
    if (len < 0) return (size_t)-1;
    if ((size_t)len > *outbytesleft) {
      errno = E2BIG;
      return (size_t)-1;
    }
    memcpy(*outbuf, buf, (size_t)len);
    *outbuf += len;
    *outbytesleft -= (size_t)len;
    *inbuf += used;
    *inbytesleft -= (size_t)used;
    if (cv->to == UTF16 || cv->to == UTF32) cv->bom_written = 1;
  }
  return 0;
}
