/* The C API from C11: every operation once, the answers checked. */
#include "pelmap.h"

#include <stdio.h>

/* Takes two masks through the C calls in one fixed sequence, where later answers depend on the
   pixels earlier steps left. A failed EXPECT prints its place and condition, adds to failures and
   lets the run go on, so one run can report several failures and exits with 1. */
static int failures = 0;
#define EXPECT(cond)                                                                               \
  do {                                                                                             \
    if (!(cond)) {                                                                                 \
      fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #cond);                                   \
      ++failures;                                                                                  \
    }                                                                                              \
  } while (0)

int main(void)
{
    pelmap_t* a = pelmap_create(70, 50);
    pelmap_t* b = pelmap_create(32, 100);
    EXPECT(a && b);
    EXPECT(pelmap_create(0, 5) == NULL);
    pelmap_fill(a);
    pelmap_setbit(b, 3, 4);
    EXPECT(pelmap_getbit(b, 3, 4) == 1);
    /* A mask laid on itself counts its own set pixels: 70 x 50 = 3500. */
    EXPECT(pelmap_overlap_area(a, a, 0, 0) == 3500);
    EXPECT(pelmap_overlap(a, b, 10, 7) == 1);
    int x = -1, y = -1;
    /* The one pixel of b, (3, 4), shifted by (10, 7) lands on (13, 11). */
    EXPECT(pelmap_overlap_pos(a, b, 10, 7, &x, &y) == 1 && x == 13 && y == 11);
    pelmap_clear(a);
    pelmap_draw(a, b, 10, 7);
    EXPECT(pelmap_overlap_area(a, a, 0, 0) == 1);
    pelmap_erase(a, b, 10, 7);
    EXPECT(pelmap_overlap_area(a, a, 0, 0) == 0);
    pelmap_clearbit(b, 3, 4);
    pelmap_t* s = pelmap_scale(b, 64, 200);
    EXPECT(s && s->w == 64 && s->h == 200 && pelmap_check(s));
    EXPECT(pelmap_implementation() != NULL);
    pelmap_free(s);
    pelmap_free(b);
    pelmap_free(a);
    if (failures == 0)
        puts("c api ok");
    return failures != 0;
}
