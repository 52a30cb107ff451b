// Remembers the image path of each running process, so that a scan resolves only the new ones. Any
// thread; a path is resolved outside the lock.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "base/lock.h"
#include "base/process.h"
#include "monitor/process_image.h"

namespace kelozipto {

class ProcessPathCache {
 public:
  using Resolver = std::function<std::wstring(DWORD pid)>;

  static ProcessPathCache& Instance();

  explicit ProcessPathCache(Resolver resolve = GetProcessImagePath);

  // The path of that very process, never of a later one with its id; empty when it is unknown.
  std::wstring PathOf(const ProcessIdentity& process, const std::wstring& name);

  // Forgets every other process.
  void KeepOnly(const std::set<DWORD>& pids);

 private:
  struct Entry {
    std::uint64_t creationTime = 0;
    std::wstring name;
    std::wstring path;
  };

  std::optional<std::wstring> Find(const ProcessIdentity& process, const std::wstring& name) const;
  std::optional<std::wstring> Resolve(const ProcessIdentity& process) const;

  const Resolver resolve_;
  Guarded<std::map<DWORD, Entry>> entries_;
};

}  // namespace kelozipto
