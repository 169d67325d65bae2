/* What the JavaScript layer needs beyond the public header: the allocator's
   count of bytes in use, for the package's memoryUsage(). */
#include <emscripten.h>
#include <malloc.h>
#include <stddef.h>

/* Bytes handed out by malloc and not yet freed. */
EMSCRIPTEN_KEEPALIVE size_t pelmap_js_heap_used(void)
{
    struct mallinfo mi = mallinfo();
    return (size_t)mi.uordblks;
}
