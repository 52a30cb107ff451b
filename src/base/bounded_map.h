// Maps and sets that keep at most so many entries, for what the library remembers of programs,
// services and names that the machine has met: over weeks there is no end to those. When one more
// would not fit, the entry that came in first goes. Plain values: the owner's lock guards them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>

namespace kelozipto {

template <class Key, class Value, class Compare = std::less<>>
class BoundedMap {
 public:
  explicit BoundedMap(std::size_t capacity) : capacity_(capacity > 0 ? capacity : 1) {}
  // A copy's order would point into the other's entries.
  BoundedMap(const BoundedMap&) = delete;
  BoundedMap& operator=(const BoundedMap&) = delete;
  BoundedMap(BoundedMap&&) noexcept = default;
  BoundedMap& operator=(BoundedMap&&) noexcept = default;

  // The value under the key, and whether it came in now, as the newest entry.
  std::pair<Value&, bool> TryEmplace(const Key& key, Value value = {}) {
    if (const auto found = entries_.find(key); found != entries_.end()) {
      return {found->second.value, false};
    }
    if (entries_.size() >= capacity_) EraseOldest();
    const std::uint64_t serial = ++lastSerial_;
    const auto added = entries_.emplace(key, Slot{std::move(value), serial}).first;
    order_.emplace(serial, added);
    return {added->second.value, true};
  }

  // Stores the value as the newest entry, so that what is refreshed is the last to go.
  void InsertOrAssign(const Key& key, Value value) {
    Erase(key);
    TryEmplace(key, std::move(value));
  }

  template <class Probe>
  Value* Find(const Probe& key) {
    const auto found = entries_.find(key);
    return found == entries_.end() ? nullptr : &found->second.value;
  }
  template <class Probe>
  const Value* Find(const Probe& key) const {
    const auto found = entries_.find(key);
    return found == entries_.end() ? nullptr : &found->second.value;
  }
  template <class Probe>
  bool Contains(const Probe& key) const {
    return entries_.contains(key);
  }

  template <class Probe>
  bool Erase(const Probe& key) {
    const auto found = entries_.find(key);
    if (found == entries_.end()) return false;
    order_.erase(found->second.serial);
    entries_.erase(found);
    return true;
  }

  // `remove` sees each key and value.
  template <class Predicate>
  void EraseIf(Predicate remove) {
    for (auto entry = entries_.begin(); entry != entries_.end();) {
      if (!remove(entry->first, entry->second.value)) {
        ++entry;
        continue;
      }
      order_.erase(entry->second.serial);
      entry = entries_.erase(entry);
    }
  }

  void Clear() {
    order_.clear();
    entries_.clear();
  }

  std::size_t Size() const { return entries_.size(); }
  std::size_t Capacity() const { return capacity_; }

 private:
  struct Slot {
    Value value;
    std::uint64_t serial = 0;
  };
  using Entries = std::map<Key, Slot, Compare>;

  void EraseOldest() {
    const auto oldest = order_.begin();
    entries_.erase(oldest->second);
    order_.erase(oldest);
  }

  std::size_t capacity_;
  std::uint64_t lastSerial_ = 0;
  Entries entries_;
  std::map<std::uint64_t, typename Entries::iterator> order_;  // By serial: oldest first.
};

template <class Key, class Compare = std::less<>>
class BoundedSet {
 public:
  explicit BoundedSet(std::size_t capacity) : keys_(capacity) {}

  // False when the key was there already.
  bool Insert(const Key& key) { return keys_.TryEmplace(key).second; }
  template <class Probe>
  bool Contains(const Probe& key) const {
    return keys_.Contains(key);
  }
  template <class Probe>
  bool Erase(const Probe& key) {
    return keys_.Erase(key);
  }
  std::size_t Size() const { return keys_.Size(); }

 private:
  struct Nothing {};
  BoundedMap<Key, Nothing, Compare> keys_;
};

}  // namespace kelozipto
