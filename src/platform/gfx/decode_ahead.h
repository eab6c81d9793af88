// Pictures decoded on worker threads ahead of a caller that takes them in order, so that the
// caller uploads one picture while the next ones decode. At most `window` decoded pictures
// wait to be taken at any time, which bounds the memory held beside the textures.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/gfx/texture_codecs.h"

namespace saverloom::gfx {

class DecodeAhead {
 public:
  // The bytes must outlive the queue. No threads at all for fewer than two pictures or
  // `threads` 0: Take then decodes on the caller's thread.
  DecodeAhead(std::vector<std::span<const uint8_t>> pictures, unsigned threads, size_t window);
  ~DecodeAhead();  // waits for the decodes under way; the rest are never started
  DecodeAhead(const DecodeAhead&) = delete;
  DecodeAhead& operator=(const DecodeAhead&) = delete;

  // Picture `index`: DecodePicture's result. Every picture is taken once, in order 0, 1, 2, ...
  bool Take(size_t index, DecodedPicture* out, std::string* error = nullptr);

  // Threads worth using for a load of `pictures` pictures on this machine.
  static unsigned DefaultThreads(size_t pictures);

 private:
  struct Slot {
    bool done = false, ok = false;
    DecodedPicture picture;
    std::string error;
  };
  void Work();

  std::vector<std::span<const uint8_t>> pictures_;
  std::vector<Slot> slots_;
  size_t window_;
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t next_ = 0;   // the next picture a worker starts
  size_t taken_ = 0;  // pictures the caller has taken
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace saverloom::gfx
