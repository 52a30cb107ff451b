// What a window's own code has posted to it and the window has not yet taken. Windows tells a
// receiver nothing of who posted a message, and any program of the desktop can post to any window,
// so this record is how the window tells its own messages from the rest. Any thread; the record
// sits inside its lock.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "base/lock.h"

namespace kelozipto {

struct PostedMessage {
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;

  friend bool operator==(const PostedMessage&, const PostedMessage&) = default;
};

// Frees what the parameters of a post hold, for a post whose message will never be handled.
using DiscardPost = void (*)(WPARAM wParam, LPARAM lParam);

class PostRecord {
 public:
  // What a thread's queue holds by default; a post beyond that fails anyway.
  static constexpr std::size_t kMaxPending = 10'000;

  // Made before the post, since the receiver may take the message before PostMessageW returns.
  // False, and nothing recorded, once kMaxPending posts wait already. A block is in one post at a
  // time, so posts of the same values hold none, and the first one's `discard` serves them all.
  bool Add(const PostedMessage& post, DiscardPost discard = nullptr);

  // True, once for each Add, while one such post is recorded; it is then spent. Also takes back
  // the record of a post that failed: then false means that the receiver has claimed it already,
  // for another's copy of the message, and owns what it holds.
  bool Claim(const PostedMessage& post);

  // Forgets every post, and discards what the unclaimed ones hold: their messages went with the
  // window's queue.
  void Clear();
  std::size_t Pending() const;

 private:
  struct Hash {
    std::size_t operator()(const PostedMessage& post) const;
  };

  struct Entry {
    std::uint32_t count = 0;  // Never 0.
    DiscardPost discard = nullptr;
  };

  struct State {
    std::unordered_map<PostedMessage, Entry, Hash> entries;
    std::size_t pending = 0;  // The sum of the counts.
  };

  Guarded<State> state_;
};

}  // namespace kelozipto
