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

HostEnumeration::HostEnumeration(ComPtr<IAdInterface> source) : source_(std::move(source)) {
  HANDLE handle = nullptr;
  if (source_ && source_->OpenEnum(&handle) == S_OK) handle_ = handle;
}

HostEnumeration::~HostEnumeration() {
  if (handle_) source_->CloseEnum(&handle_);
}

std::optional<ProviderProcessEntry> HostEnumeration::Next() {
  ProviderProcessEntry entry;
  HANDLE handle = handle_;
  if (!handle || source_->NextEntry(&handle, &entry) != S_OK) return std::nullopt;
  handle_ = handle;
  return entry;
}

ProcessSnapshot::ProcessSnapshot(ComPtr<IAdInterface> source) : host_(std::move(source)) {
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
    return false;
  }

  host->CreateObject(kAdInterfaceName, attachment->object.PutVoid());
  DWORD version = 0;
  attachment->usable = attachment->object && SUCCEEDED(attachment->object->GetVersion(&version)) &&
                       version >= kOldestUsableVersion;
  return attachment->usable;
}

ProcessSnapshot CProcessSnapshotProvider::CreateProcessSnapshot() const {
  return ProcessSnapshot{UsableObject()};
}

std::optional<std::wstring> CProcessSnapshotProvider::GetProcessPathFromProvider(DWORD pid) const {
  if (pid == 0) return std::nullopt;
  HostEnumeration enumeration{UsableObject()};
  while (const auto entry = enumeration.Next()) {
    if (entry->pid == pid) return PathFieldText(entry->imagePath);
  }
  return std::nullopt;
}

ComPtr<IAdInterface> CProcessSnapshotProvider::UsableObject() const {
  const auto attachment = attachment_.Lock();
  if (!attachment->usable) return {};
  attachment->object->AddRef();
  return ComPtr{attachment->object.Get()};
}

ProcessSnapshot CreateProcessSnapshot() {
  return CProcessSnapshotProvider::Instance().CreateProcessSnapshot();
}

std::optional<std::wstring> GetProcessPathFromProvider(DWORD pid) {
  return CProcessSnapshotProvider::Instance().GetProcessPathFromProvider(pid);
}

}  // namespace kelozipto
