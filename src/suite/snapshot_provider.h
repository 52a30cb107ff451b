// Walks the running processes: through the host's enumeration object while one is attached, else
// through Toolhelp. Any thread may use the provider, whose lock guards the attachment and every
// call into the host's object; a snapshot belongs to one caller.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "base/com.h"
#include "base/handle.h"
#include "base/lock.h"
#include "suite/host_contract.h"

namespace kelozipto {

class CProcessSnapshotProvider;

struct SnapshotEntry {
  DWORD pid = 0;
  DWORD parentPid = 0;
  std::wstring exeName;
};

// One walk through the host's list. It holds its own reference to the enumeration object, so a
// later attach cannot pull that away. Once the host detaches, whose code may be gone by then, the
// walk calls nothing more of that object, not even Release.
class HostEnumeration {
 public:
  // Over the provider's object while it is usable; else an empty walk.
  explicit HostEnumeration(const CProcessSnapshotProvider& provider);
  HostEnumeration(const HostEnumeration&) = delete;
  HostEnumeration& operator=(const HostEnumeration&) = delete;
  ~HostEnumeration();

  explicit operator bool() const { return handle_ != nullptr; }

  std::optional<ProviderProcessEntry> Next();

 private:
  // Makes the call under the provider's lock unless the host has detached since the walk began;
  // then the walk lets go of the object unseen, and ends.
  template <class Call>
  void WhileAttached(Call call);

  const CProcessSnapshotProvider& provider_;
  ComPtr<IAdInterface> source_;
  unsigned detachesBefore_ = 0;
  HANDLE handle_ = nullptr;
};

//   ProcessSnapshot snapshot = CreateProcessSnapshot();
//   while (const auto process = snapshot.Next()) ...
class ProcessSnapshot {
 public:
  // Falls back on Toolhelp when the provider has no usable object, or it opens no enumeration.
  explicit ProcessSnapshot(const CProcessSnapshotProvider& provider);

  // False when no list could be had; such a snapshot has no entries.
  explicit operator bool() const { return host_ || toolhelp_; }

  // The first call gives the first entry.
  std::optional<SnapshotEntry> Next();

 private:
  std::optional<SnapshotEntry> NextFromHost();
  std::optional<SnapshotEntry> NextFromToolhelp();

  HostEnumeration host_;
  UniqueHandle toolhelp_;
  bool started_ = false;
};

class CProcessSnapshotProvider {
 public:
  static CProcessSnapshotProvider& Instance();

  // True when the host gave an enumeration object of version 4 or later. A null host detaches.
  bool AttachADInterface(IHostObject* host);

  ProcessSnapshot CreateProcessSnapshot() const;

  // Nothing without a usable enumeration object, or when its list lacks the process.
  std::optional<std::wstring> GetProcessPathFromProvider(DWORD pid) const;

 private:
  friend class HostEnumeration;

  struct Attachment {
    ComPtr<IAdInterface> object;
    bool usable = false;
    unsigned detaches = 0;
  };

  Guarded<Attachment> attachment_;
};

// The same, of the process-wide provider.
ProcessSnapshot CreateProcessSnapshot();
std::optional<std::wstring> GetProcessPathFromProvider(DWORD pid);

}  // namespace kelozipto
