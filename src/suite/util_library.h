// The suite's utility library, loaded on first use. Any thread may call.
#pragma once

#include <windows.h>

#include <optional>

#include "suite/helper_library.h"

namespace kelozipto {

class CUtilLibClient {
 public:
  static CUtilLibClient& Instance();

  // Nothing when the library is missing or has no value.
  std::optional<DWORD> QueryValue();

 private:
  CKeloPublicDLLHelper library_{CKeloPublicDLLHelper::InitLibs::kSkip};
};

}  // namespace kelozipto
