/* What the JavaScript layer needs beyond the public header: PBM through
   memory instead of FILE*, and the allocator's count of bytes in use. */
/* fmemopen and open_memstream are POSIX, not C11. */
#define _POSIX_C_SOURCE 200809L

#include "pelmap.h"

#include <emscripten.h>
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>

/* Bytes handed out by malloc and not yet freed. */
EMSCRIPTEN_KEEPALIVE size_t pelmap_js_heap_used(void)
{
    struct mallinfo mi = mallinfo();
    return (size_t)mi.uordblks;
}

/* m as binary PBM in a new block from malloc, its length in *size; NULL when
   it cannot be made.  The caller frees the block. */
EMSCRIPTEN_KEEPALIVE unsigned char* pelmap_js_write_pbm(const pelmap_t* m, size_t* size)
{
    char* buf = NULL;
    size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    if (!f)
        return NULL;
    int ok = pelmap_write_pbm(m, f);
    if (fclose(f) != 0)
        ok = 0;
    if (!ok) {
        free(buf);
        return NULL;
    }
    *size = len;
    return (unsigned char*)buf;
}

/* The first PBM image in data[0 .. size) as a new mask, the bytes it took in
 *used; NULL and the reason in *error otherwise. */
EMSCRIPTEN_KEEPALIVE pelmap_t* pelmap_js_read_pbm(const unsigned char* data, size_t size,
                                                  const char** error, size_t* used)
{
    if (size == 0) {
        *error = "empty input";
        return NULL;
    }
    FILE* f = fmemopen((void*)data, size, "r");
    if (!f) {
        *error = "out of memory";
        return NULL;
    }
    pelmap_t* m = pelmap_read_pbm(f, error);
    long end = ftell(f);
    fclose(f);
    *used = end > 0 ? (size_t)end : 0;
    return m;
}
