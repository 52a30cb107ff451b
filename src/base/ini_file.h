// An ini file, read and written through the system's private-profile functions. The object holds
// only the path and the size limit, so every call sees the file as it is now. Any thread.
//
// Those functions read a file whole, so each file has a limit suited to what it holds. A file over
// it counts as damaged: it reads as empty, and nothing is written to it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/writer_mutex.h"

namespace kelozipto {

class IniFile {
 public:
  // A file that hosts in other processes rewrite too names the mutex that orders its writers.
  IniFile(std::wstring path, std::uint64_t maxBytes, const wchar_t* writerMutex = nullptr)
      : path_(std::move(path)), maxBytes_(maxBytes), writerMutex_(writerMutex) {}

  const std::wstring& Path() const { return path_; }

  // True also when there is no file.
  bool IsWithinLimit() const;

  // True when the file is there but cannot be read now, as when another process has it open to
  // itself. The profile functions read such a file as empty, so what it holds is unknown.
  bool IsUnreadable() const;

  std::vector<std::wstring> SectionNames() const;
  std::vector<std::wstring> KeyNames(const std::wstring& section) const;

  // `fallback` stands for a missing key; for the numbers, also for an empty value.
  std::wstring ReadText(const std::wstring& section, const std::wstring& key,
                        const std::wstring& fallback = {}) const;
  int ReadInt(const std::wstring& section, const std::wstring& key, int fallback = 0) const;
  std::int64_t ReadInt64(const std::wstring& section, const std::wstring& key,
                         std::int64_t fallback = 0) const;

  // These change the file in place, so they are for a file that nobody else reads. They refuse a
  // text that would spill into another line, section or key.
  bool WriteText(const std::wstring& section, const std::wstring& key,
                 const std::wstring& value) const;
  bool WriteInt(const std::wstring& section, const std::wstring& key, std::int64_t value) const;
  bool DeleteSection(const std::wstring& section) const;

  enum class IfDamaged { kKeep, kStartAfresh };

  // Lets `change` write to a copy, which takes the file's place only when that answers true and
  // the copy is within the limit. So the file stays as it was when it cannot be read or replaced,
  // when it is busy, and, unless the caller lets it start afresh, when it is damaged. True when the
  // file holds the change. It runs exclusively, from the reading to the replacement.
  bool Rewrite(const std::function<bool(const IniFile& copy)>& change,
               IfDamaged ifDamaged = IfDamaged::kKeep, Milliseconds wait = kWriterMutexWait) const;

  // Runs `action` while no other holder of the writer mutex reads or replaces the file, since a
  // replacement fails while another process has the file open. The mutex is waited for `wait` at
  // most, and `action` runs all the same; without a mutex, `action` just runs.
  void Exclusively(const std::function<void()>& action, Milliseconds wait = kWriterMutexWait) const;
  // The same without waiting, for a thread that must not wait on another process: false, and
  // `action` has not run, while another holder has the mutex.
  bool ExclusivelyIfFree(const std::function<void()>& action) const;

 private:
  std::wstring path_;
  std::uint64_t maxBytes_;
  const wchar_t* writerMutex_;  // Null for a file of this process alone.
};

}  // namespace kelozipto
