#include "suite/snapshot_provider.h"

#include <tlhelp32.h>

#include <span>
#include <utility>

#include "base/text.h"

namespace kelozipto {
namespace {

constexpr DWORD kOldestUsableVersion = 4;

// At most what fits into a terminated field of the same size.
std::wstring PathFieldText(std::span<const wchar_t, MAX_PATH> field) {
  return FieldText(field.first(MAX_PATH - 1));
}

}  // namespace

HostEnumeration::HostEnumeration(const CProcessSnapshotProvider& provider) : provider_(provider) {
  const auto attachment = provider_.attachment_.Lock();
  if (!attachment->usable) return;
  attachment->object->AddRef();
  source_.Reset(attachment->object.Get());
  detachesBefore_ = attachment->detaches;
  HANDLE handle = nullptr;
  if (source_->OpenEnum(&handle) == S_OK) handle_ = handle;
}

HostEnumeration::~HostEnumeration() {
  WhileAttached([this] {
    if (handle_) source_->CloseEnum(&handle_);
    source_.Reset();
  });
}

template <class Call>
void HostEnumeration::WhileAttached(Call call) {
  if (!source_) return;
  const auto attachment = provider_.attachment_.Lock();
  if (attachment->detaches == detachesBefore_) return call();
  source_.Detach();
  handle_ = nullptr;
}

std::optional<ProviderProcessEntry> HostEnumeration::Next() {
  ProviderProcessEntry entry;
  HANDLE handle = handle_;
  bool found = false;
  if (handle) WhileAttached([&] { found = source_->NextEntry(&handle, &entry) == S_OK; });
  if (!found) return std::nullopt;
  handle_ = handle;
  return entry;
}

ProcessSnapshot::ProcessSnapshot(const CProcessSnapshotProvider& provider) : host_(provider) {
  if (!host_) toolhelp_.Reset(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
}

std::optional<SnapshotEntry> ProcessSnapshot::Next() {
  return toolhelp_ ? NextFromToolhelp() : NextFromHost();
}

std::optional<SnapshotEntry> ProcessSnapshot::NextFromHost() {
  const auto entry = host_.Next();
  if (!entry) return std::nullopt;
  return SnapshotEntry{entry->pid, entry->parentPid, PathFieldText(entry->exeName)};
}

std::optional<SnapshotEntry> ProcessSnapshot::NextFromToolhelp() {
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  const auto read = std::exchange(started_, true) ? Process32NextW : Process32FirstW;
  if (!read(toolhelp_.Get(), &entry)) return std::nullopt;
  return SnapshotEntry{entry.th32ProcessID, entry.th32ParentProcessID, FieldText(entry.szExeFile)};
}

CProcessSnapshotProvider& CProcessSnapshotProvider::Instance() {
  static CProcessSnapshotProvider& instance = *new CProcessSnapshotProvider;
  return instance;
}

bool CProcessSnapshotProvider::AttachADInterface(IHostObject* host) {
  const auto attachment = attachment_.Lock();
  attachment->usable = false;
  if (!host) {
    // A host that detaches may have unloaded the object's code, so not even Release is called.
    attachment->object.Detach();
    ++attachment->detaches;
    return false;
  }

  host->CreateObject(kAdInterfaceName, attachment->object.PutVoid());
  DWORD version = 0;
  attachment->usable = attachment->object && SUCCEEDED(attachment->object->GetVersion(&version)) &&
                       version >= kOldestUsableVersion;
  return attachment->usable;
}

ProcessSnapshot CProcessSnapshotProvider::CreateProcessSnapshot() const {
  return ProcessSnapshot{*this};
}

std::optional<std::wstring> CProcessSnapshotProvider::GetProcessPathFromProvider(DWORD pid) const {
  if (pid == 0) return std::nullopt;
  HostEnumeration enumeration{*this};
  while (const auto entry = enumeration.Next()) {
    if (entry->pid == pid) return PathFieldText(entry->imagePath);
  }
  return std::nullopt;
}

ProcessSnapshot CreateProcessSnapshot() {
  return CProcessSnapshotProvider::Instance().CreateProcessSnapshot();
}

std::optional<std::wstring> GetProcessPathFromProvider(DWORD pid) {
  return CProcessSnapshotProvider::Instance().GetProcessPathFromProvider(pid);
}

}  // namespace kelozipto
