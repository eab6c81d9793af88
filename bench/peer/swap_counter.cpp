// Counts buffer swaps for the peer benchmark: glXSwapBuffers and eglSwapBuffers are passed on
// to the real ones and counted into an 8-byte file that SWAP_COUNT_FILE names, which the
// benchmark reads while the program runs. Loaded with LD_PRELOAD into programs linked with
// libGL or libEGL, and as SDL_OPENGL_LIBRARY into SDL programs (SDL looks its GLX entry
// points up through glXGetProcAddressARB of the library it opens, so a preload alone would not
// see its swaps; that lookup is answered here too).
#include <dlfcn.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

namespace {

uint64_t* counter = nullptr;

void CountSwap() {
  if (!counter) {
    const char* path = getenv("SWAP_COUNT_FILE");
    int fd = path ? open(path, O_RDWR | O_CREAT, 0644) : -1;
    if (fd < 0) return;
    if (ftruncate(fd, sizeof(uint64_t)) == 0) {
      void* map = mmap(nullptr, sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      if (map != MAP_FAILED) counter = static_cast<uint64_t*>(map);
    }
    close(fd);
    if (!counter) return;
  }
  __atomic_add_fetch(counter, 1, __ATOMIC_RELAXED);
}

void* Real(const char* name) {
  void* f = dlsym(RTLD_NEXT, name);
  if (!f) {
    // Opened as SDL's GL driver: the real entry points are in libGL, our own dependency.
    void* gl = dlopen("libGL.so.1", RTLD_LAZY | RTLD_NOLOAD);
    if (!gl) gl = dlopen("libGL.so.1", RTLD_LAZY);
    if (gl) f = dlsym(gl, name);
  }
  return f;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void glXSwapBuffers(void* display, unsigned long drawable) {
  using Swap = void (*)(void*, unsigned long);
  static Swap next = reinterpret_cast<Swap>(Real("glXSwapBuffers"));
  CountSwap();
  if (next) next(display, drawable);
}

__attribute__((visibility("default"))) unsigned eglSwapBuffers(void* display, void* surface) {
  using Swap = unsigned (*)(void*, void*);
  static Swap next = reinterpret_cast<Swap>(Real("eglSwapBuffers"));
  CountSwap();
  return next ? next(display, surface) : 0;
}

__attribute__((visibility("default"))) void* glXGetProcAddressARB(const unsigned char* name) {
  using Lookup = void* (*)(const unsigned char*);
  static Lookup next = reinterpret_cast<Lookup>(Real("glXGetProcAddressARB"));
  if (name && std::strcmp(reinterpret_cast<const char*>(name), "glXSwapBuffers") == 0)
    return reinterpret_cast<void*>(&glXSwapBuffers);
  return next ? next(name) : nullptr;
}

__attribute__((visibility("default"))) void* glXGetProcAddress(const unsigned char* name) {
  return glXGetProcAddressARB(name);
}

}  // extern "C"
