// Tells a window of the host when a program that it asked about starts. Any thread; the lock guards
// the records and is not held while a file is looked at or a notice sent.
#pragma once

#include <windows.h>

#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/lock.h"
#include "kelozipto/interfaces.h"
#include "model/process_event.h"

namespace kelozipto {

class CCloudQueryService;

struct ExeStartWatchRecord {
  std::wstring pathPattern;
  std::wstring product;  // Empty matches every file, as does an empty signer.
  std::wstring signer;
  std::wstring message;
};

class CExeStartWatchList {
 public:
  static CExeStartWatchList& Instance();

  // The service knows the products and signers of files.
  explicit CExeStartWatchList(CCloudQueryService& queryService) : queryService_(queryService) {}

  // Stores the window and clears the list.
  void Reset(HWND window);
  void Clear();

  // Null is ignored.
  void Add(const IExeStartInfo* info);

  // Ignores an exit. Only the first record whose pattern occurs in the path counts.
  void OnProcessStart(const ProcessEventRecord& event) const;

 private:
  std::optional<ExeStartWatchRecord> Find(std::wstring_view imagePath) const;
  bool FileMatches(const ExeStartWatchRecord& record, const std::wstring& imagePath) const;

  CCloudQueryService& queryService_;
  Guarded<std::vector<ExeStartWatchRecord>> records_;
  std::atomic<HWND> window_ = nullptr;
};

}  // namespace kelozipto
