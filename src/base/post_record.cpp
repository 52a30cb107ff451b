#include "base/post_record.h"

#include <functional>
#include <new>
#include <utility>

namespace kelozipto {

std::size_t PostRecord::Hash::operator()(const PostedMessage& post) const {
  // Posts of one kind differ mostly in one parameter, so each parameter is spread over all bits.
  std::size_t hash = std::hash<UINT>{}(post.message);
  for (const std::size_t part :
       {static_cast<std::size_t>(post.wParam), static_cast<std::size_t>(post.lParam)}) {
    hash ^= std::hash<std::size_t>{}(part) + 0x9E3779B9u + (hash << 6) + (hash >> 2);
  }
  return hash;
}

bool PostRecord::Add(const PostedMessage& post, DiscardPost discard) {
  const auto state = state_.Lock();
  if (state->pending >= kMaxPending) return false;
  try {
    Entry& entry = state->entries[post];
    if (entry.count++ == 0) entry.discard = discard;
  } catch (const std::bad_alloc&) {
    return false;  // A post that cannot be recorded is not made.
  }
  ++state->pending;
  return true;
}

bool PostRecord::Claim(const PostedMessage& post) {
  const auto state = state_.Lock();
  const auto found = state->entries.find(post);
  if (found == state->entries.end()) return false;
  if (--found->second.count == 0) state->entries.erase(found);
  --state->pending;
  return true;
}

void PostRecord::Clear() {
  State cleared;
  std::swap(cleared, *state_.Lock());
  // Outside the lock, which is a leaf.
  for (const auto& [post, entry] : cleared.entries) {
    for (std::uint32_t left = entry.discard ? entry.count : 0; left > 0; --left) {
      entry.discard(post.wParam, post.lParam);
    }
  }
}

std::size_t PostRecord::Pending() const { return state_.Lock()->pending; }

}  // namespace kelozipto
