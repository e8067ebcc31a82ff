// The one place the rest of the program gets its GL and GLU declarations from
// (fixed-function GL 1.1 plus the framebuffer-object entry points we need).
#pragma once

#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>
