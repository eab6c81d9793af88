/*
 * Worker threads claim pictures in index order, decode them unlocked and store each result in its
 * slot, where Take waits for it and moves it out. One mutex guards the slots and counters, and one
 * condition variable signals both finished decodes and freed window space. Without workers, Take
 * decodes directly.
 */
#include "platform/gfx/decode_ahead.h"

#include <algorithm>

namespace saverloom::gfx {

DecodeAhead::DecodeAhead(std::vector<std::span<const uint8_t>> pictures, unsigned threads, size_t window)
    : pictures_(std::move(pictures)), slots_(pictures_.size()), window_(std::max<size_t>(window, 1)) {
  if (pictures_.size() < 2) threads = 0;
  threads = std::min<unsigned>(threads, static_cast<unsigned>(pictures_.size()));
  for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { Work(); });
}

DecodeAhead::~DecodeAhead() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

unsigned DecodeAhead::DefaultThreads(size_t pictures) {
  // One core stays with the caller, who uploads; beyond four the uploads are the bottleneck.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  // Eight cores and ten pictures give min(7, 4, 10) = 4; a single core gives 0.
  return static_cast<unsigned>(std::min<size_t>({cores > 1 ? cores - 1 : 0, 4, pictures}));
}

void DecodeAhead::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // With a window of 2, pictures 0 and 1 start at once and 2 waits until 0 is taken.
    changed_.wait(lock, [this] { return stopping_ || (next_ < pictures_.size() && next_ < taken_ + window_); });
    if (stopping_) return;
    // Claimed under the lock, so no two workers decode the same picture.
    const size_t index = next_++;
    lock.unlock();
    Slot result;
    result.ok = DecodePicture(pictures_[index].data(), pictures_[index].size(), &result.picture, &result.error);
    result.done = true;
    lock.lock();
    slots_[index] = std::move(result);
    changed_.notify_all();
  }
}

bool DecodeAhead::Take(size_t index, DecodedPicture* out, std::string* error) {
  if (index >= slots_.size()) return false;
  Slot slot;
  if (workers_.empty()) {
    slot.ok = DecodePicture(pictures_[index].data(), pictures_[index].size(), &slot.picture, &slot.error);
  } else {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return slots_[index].done; });
    slot = std::move(slots_[index]);
    // Clears done as well, so with workers running a second Take of this index would wait forever.
    slots_[index] = Slot{};
    taken_ = std::max(taken_, index + 1);
    changed_.notify_all();
  }
  *out = std::move(slot.picture);
  if (error) *error = std::move(slot.error);
  return slot.ok;
}

}  // namespace saverloom::gfx
