// A debug-only GL error check naming the call that failed; nothing in release builds.
#pragma once

#include <epoxy/gl.h>

#include <cstdio>

#ifndef NDEBUG
// Reads one error flag, which may come from any GL call since the last check, not only the one
// named. The do/while makes it a single statement that fits an unbraced if.
#define SAVERLOOM_GL_CHECK(what)                                                                        \
  do {                                                                                                  \
    GLenum saverloom_gl_error = glGetError();                                                           \
    if (saverloom_gl_error != GL_NO_ERROR)                                                              \
      std::fprintf(stderr, "saverloom gfx: GL error 0x%04X after %s (%s:%d)\n", saverloom_gl_error, what, \
                   __FILE__, __LINE__);                                                                 \
  } while (0)
#else
// The argument is never evaluated here, so it must carry no side effects.
#define SAVERLOOM_GL_CHECK(what) \
  do {                           \
  } while (0)
#endif
