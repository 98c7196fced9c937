/* A small character-set converter for the Windows build of poppler-cpp: it
 * converts between UTF-8, UTF-16, UTF-32 (each plain, LE or BE) and Latin-1.
 * The calling convention is the usual iconv one. */
#ifndef PELBO_ICONV_H
#define PELBO_ICONV_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void *iconv_t;

iconv_t iconv_open(const char *to_code, const char *from_code);
size_t iconv(iconv_t cd, char **inbuf, size_t *inbytesleft, char **outbuf, size_t *outbytesleft);
int iconv_close(iconv_t cd);

#ifdef __cplusplus
}
#endif

#endif
