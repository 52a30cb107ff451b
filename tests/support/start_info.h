// What a host hands to AddExeStartInfo.
#pragma once

#include "kelozipto/interfaces.h"

namespace kelozipto::test {

struct StartInfo final : IExeStartInfo {
  StartInfo(const wchar_t* pattern, const wchar_t* product, const wchar_t* signer,
            const wchar_t* message)
      : texts{pattern, product, signer, message} {}

  const wchar_t* GetPathPattern() const override { return texts[0]; }
  const wchar_t* GetProduct() const override { return texts[1]; }
  const wchar_t* GetSigner() const override { return texts[2]; }
  const wchar_t* GetMessageText() const override { return texts[3]; }

  const wchar_t* texts[4];
};

}  // namespace kelozipto::test
