#include "suite/net_library.h"

#include <utility>

#include "base/library.h"
#include "base/numbers.h"

namespace kelozipto {
namespace {

// The two URL functions are optional, and tested where they are called.
bool HasTransferFunctions(const NetFunctionTable& table) {
  return table.globalInit && table.globalCleanup && table.easyInit && table.easyCleanup &&
         table.easySetOption && table.easyGetInfo && table.easyPerform && table.formAdd &&
         table.formFree && table.listAppend && table.listFree;
}

}  // namespace

CNetBaseLoader& CNetBaseLoader::Instance() {
  static CNetBaseLoader& instance = *new CNetBaseLoader;
  return instance;
}

CNetBaseLoader::~CNetBaseLoader() {
  if (const NetFunctionTable* table = Table()) table->globalCleanup();
}

bool CNetBaseLoader::EnsureLoaded(const std::wstring& path) {
  const auto library = library_.Lock();
  if (!std::exchange(library->tried, true) && LoadLibraryAndInit(path, *library)) {
    table_ = &library->table;
  }
  return Table() != nullptr;
}

bool CNetBaseLoader::LoadLibraryAndInit(const std::wstring& path, Library& library) {
  UniqueModule module = LoadLibraryByPath(path);
  const auto initLibs = FindFunction<NetInitLibsFunction>(module.Get(), kNetInitLibsExport);
  if (!initLibs || FAILED(initLibs(&library.table))) return false;
  if (!HasTransferFunctions(library.table)) return false;
  if (library.table.globalInit(kNetInitSockets) != kNetOk) return false;
  library.module = std::move(module);
  return true;
}

bool CNetBaseLoader::DownloadToFile(const std::wstring& url, const std::wstring& path,
                                    Milliseconds timeout) const {
  const NetFunctionTable* const table = Table();
  return table && table->downloadToFile &&
         table->downloadToFile(url.c_str(), path.c_str(), SaturateToDword(timeout.count()));
}

bool CNetBaseLoader::SendUrl(const std::wstring& url, Milliseconds timeout) const {
  const NetFunctionTable* const table = Table();
  return table && table->sendUrl && table->sendUrl(url.c_str(), SaturateToDword(timeout.count()));
}

}  // namespace kelozipto
