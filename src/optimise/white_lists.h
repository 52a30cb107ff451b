// The programs that teen mode lets start, as pieces of their paths. The lists are changed on the
// window thread and asked on the tray plug-in's, while a program waits to start. So a busy flag
// guards each in place of a lock, and a question never waits for it.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace kelozipto {

struct WhiteProgramRecord;

class WhiteList {
 public:
  // A deque, so that an entry stays where it is while others are appended.
  using Entries = std::deque<std::wstring>;

  // Whether an entry occurs in the path, without regard to case. A list that stays busy says yes.
  bool Contains(std::wstring_view path) const;

  // Runs `change` with the list busy. Gives up when it was busy already for a minute.
  void Edit(const std::function<void(Entries&)>& change);

 private:
  bool TryTake() const { return !busy_.exchange(true); }

  mutable std::atomic<bool> busy_ = false;
  Entries entries_;
};

// The suite's own choice.
class CWhitePathList : public WhiteList {
 public:
  static CWhitePathList& GetInstance();

  void Load();
};

// The user's choice, and what the suite's other processes add to it.
class CWhiteProgramList : public WhiteList {
 public:
  // Any process can add, so the list takes only so many.
  static constexpr std::size_t kMaxAdded = 1024;

  static CWhiteProgramList& GetInstance();

  // Drops what was added, and tells the cloud query service where the maker's browser is now.
  void Load();
  // Ignored for a path that is listed already, in any case, and once the list is full.
  void Add(const WhiteProgramRecord& record);

 private:
  struct FoldedHash {
    std::size_t operator()(std::wstring_view text) const;
  };
  struct FoldedEqual {
    bool operator()(std::wstring_view a, std::wstring_view b) const;
  };

  void IndexAll(const Entries& entries);

  // Both only while the list is busy. The index views the entries themselves.
  std::unordered_set<std::wstring_view, FoldedHash, FoldedEqual> listed_;
  std::size_t added_ = 0;
};

}  // namespace kelozipto
