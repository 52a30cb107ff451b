// The programs that teen mode lets start, as pieces of their paths. The lists are changed on the
// window thread and asked on the tray plug-in's, while a program waits to start. So a busy flag
// guards each in place of a lock, and a question never waits for it.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kelozipto {

struct WhiteProgramRecord;

class WhiteList {
 public:
  using Entries = std::vector<std::wstring>;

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

// The user's choice.
class CWhiteProgramList : public WhiteList {
 public:
  static CWhiteProgramList& GetInstance();

  // Drops what was added, and tells the cloud query service where the maker's browser is now.
  void Load();
  void Add(const WhiteProgramRecord& record);
};

}  // namespace kelozipto
