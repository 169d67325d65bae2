/* The tool's C/C++ arrays compiled as C (box2d_check.cpp includes their
   declarations as C++). */
#define SPRITE_BOX2D_IMPLEMENTATION
#include "sprite.h"
