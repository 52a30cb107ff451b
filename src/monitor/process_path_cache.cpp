#include "monitor/process_path_cache.h"

#include <utility>

#include "base/text.h"

namespace kelozipto {

ProcessPathCache& ProcessPathCache::Instance() {
  static ProcessPathCache& instance = *new ProcessPathCache;
  return instance;
}

ProcessPathCache::ProcessPathCache(Resolver resolve) : resolve_(std::move(resolve)) {}

std::wstring ProcessPathCache::PathOf(const ProcessIdentity& process, const std::wstring& name) {
  if (auto known = Find(process, name)) return std::move(*known);
  auto path = Resolve(process);
  if (!path) return {};
  // Without a creation time, a later process with this id could not be told from this one.
  if (process.creationTime != 0) {
    entries_.Lock()->insert_or_assign(process.pid, Entry{process.creationTime, name, *path});
  }
  return std::move(*path);
}

void ProcessPathCache::KeepOnly(const std::set<DWORD>& pids) {
  std::erase_if(*entries_.Lock(), [&](const auto& entry) { return !pids.contains(entry.first); });
}

std::optional<std::wstring> ProcessPathCache::Find(const ProcessIdentity& process,
                                                   const std::wstring& name) const {
  const auto entries = entries_.Lock();
  const auto found = entries->find(process.pid);
  if (found == entries->end()) return std::nullopt;
  const Entry& entry = found->second;
  if (entry.creationTime != process.creationTime || !EqualsNoCase(entry.name, name)) {
    return std::nullopt;
  }
  return entry.path;
}

// Nothing when the process is gone.
std::optional<std::wstring> ProcessPathCache::Resolve(const ProcessIdentity& process) const {
  // While this handle is open, Windows cannot give the id to another process.
  const UniqueHandle pin = OpenProcessForQuery(process.pid);
  if (!pin && GetLastError() != ERROR_ACCESS_DENIED) return std::nullopt;
  const auto times = pin ? QueryProcessTimes(pin.Get()) : std::nullopt;
  if (times && times->creationTime != process.creationTime) return std::nullopt;
  return resolve_(process.pid);
}

}  // namespace kelozipto
