#include "suite/vault_database.h"

#include <intrin.h>

#include <utility>

#include "base/files.h"
#include "base/handle.h"
#include "base/library.h"
#include "base/lock.h"
#include "base/no_throw.h"
#include "base/paths.h"
#include "base/registry.h"
#include "base/text.h"

namespace kelozipto {
namespace {

constexpr wchar_t kPluginPath[] = L"Appvault\\vltkernl.dll";
constexpr wchar_t kInstallationKey[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Zodazuvo.exe";

// LOAD_LIBRARY_SEARCH_SYSTEM32, which came with AddDllDirectory; older systems refuse it.
constexpr DWORD kSearchSystemFolderOnly = 0x800;

DWORD PluginLoadFlags() {
  const bool known = FindSystemFunction<void()>(L"kernel32.dll", "AddDllDirectory") != nullptr;
  return known ? kSearchSystemFolderOnly : 0;
}

VltPluginFunction* LoadPlugin() {
  UniqueModule module{LoadLibraryExW(FindVaultPluginPath().c_str(), nullptr, PluginLoadFlags())};
  const auto entry = FindFunction<VltPluginFunction>(module.Get(), "VltPlugin");
  if (!entry || FAILED(entry(VltCode::kInitialise, nullptr))) return nullptr;
  module.Release();
  return entry;
}

VltPluginFunction* PluginEntry() {
  static auto& loaded = *new Guarded<VltPluginFunction*>;
  const auto entry = loaded.Lock();
  if (!*entry) *entry = LoadPlugin();
  return *entry;
}

struct RowCollector {
  std::vector<VaultRow> rows;
  bool complete = true;
};

int __cdecl CollectRow(void* context, int columnCount, char** values, char** names) {
  auto& collector = *static_cast<RowCollector*>(context);
  collector.complete &= NoThrow([&] {
    VaultRow& row = collector.rows.emplace_back();
    for (int i = 0; i < columnCount; ++i) {
      row.push_back({std::string{TextOrEmpty(names[i])}, std::string{TextOrEmpty(values[i])}});
    }
  });
  return 0;
}

}  // namespace

CVltDebuggerDummy& CVltDebuggerDummy::Instance() {
  static constinit CVltDebuggerDummy instance;
  return instance;
}

template <class Call>
HRESULT VaultDatabase::Traced(Call call) {
  const IVltDatabase* object = object_.Get();
  tracer_.OnCallBegin(object);
  const std::uint64_t start = __rdtsc();
  const HRESULT result = call();
  tracer_.OnCallEnd(object, __rdtsc() - start);
  return result;
}

std::unique_ptr<VaultDatabase> VaultDatabase::Open(const std::wstring& path, IVltDebugger& tracer) {
  const auto plugin = PluginEntry();
  if (!plugin) return nullptr;
  ComPtr<IVltDatabase> object;
  plugin(VltCode::kCreateDatabase, object.PutVoid());
  if (!object || !FileExists(path)) return nullptr;

  auto database = std::make_unique<VaultDatabase>(std::move(object), tracer);
  const std::string ansiPath = CStringToAnsi(path);
  const HRESULT result = database->Traced(
      [&] { return database->object_->Open(ansiPath.c_str(), &database->handle_); });
  if (FAILED(result) || !database->handle_) return nullptr;
  return database;
}

VaultDatabase::VaultDatabase(ComPtr<IVltDatabase> object, IVltDebugger& tracer)
    : object_(std::move(object)), tracer_(tracer) {}

VaultDatabase::~VaultDatabase() {
  if (handle_) Traced([&] { return object_->Close(handle_); });
}

std::optional<int> VaultDatabase::CountRows(const std::string& sql) {
  char** results = nullptr;
  int rowCount = 0;
  const HRESULT result = Traced(
      [&] { return object_->Query(handle_, sql.c_str(), &results, &rowCount, nullptr, nullptr); });
  if (FAILED(result)) return std::nullopt;
  return rowCount;
}

std::optional<std::vector<VaultRow>> VaultDatabase::ReadRows(const std::string& sql) {
  RowCollector collector;
  const HRESULT result =
      Traced([&] { return object_->Exec(handle_, sql.c_str(), CollectRow, &collector, nullptr); });
  if (FAILED(result) || !collector.complete) return std::nullopt;
  return std::move(collector.rows);
}

std::wstring FindVaultPluginPath() {
  if (auto folder = RegistryKey::Open(HKEY_LOCAL_MACHINE, kInstallationKey).ReadText(L"Path");
      folder && !folder->empty()) {
    if (folder->starts_with(L'%')) folder = ExpandEnvironment(*folder);
    if (std::wstring path = JoinPath(*folder, kPluginPath); FileExists(path)) return path;
  }
  return MakeSuitePath(kPluginPath);
}

std::wstring BootDatabasePath() {
  return JoinPath(FolderOf(FolderOf(HostPath())), L"Appvault\\speedupopt.db");
}

}  // namespace kelozipto
