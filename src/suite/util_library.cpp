#include "suite/util_library.h"

#include "base/paths.h"
#include "suite/util_library_contract.h"

namespace kelozipto {

CUtilLibClient& CUtilLibClient::Instance() {
  static CUtilLibClient& instance = *new CUtilLibClient;
  return instance;
}

std::optional<DWORD> CUtilLibClient::QueryValue() {
  library_.EnsureLoaded(MakeSuitePath(kUtilLibraryFile));
  const auto source = library_.CreateObject<IUtilValue>();
  DWORD value = 0;
  if (!source || FAILED(source->GetValue(&value))) return std::nullopt;
  return value;
}

}  // namespace kelozipto
