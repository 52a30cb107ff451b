// A windowless process that is quick to start, for whoever needs hundreds. On win10-64 only.
#pragma once

#include <string>

#include "support/sample_program.h"

namespace kelozipto::test {

class IdleProgram : public OwnedProcess {
 public:
  // Runs as the file at `path`, which is made if need be. Throws when it fails.
  explicit IdleProgram(std::wstring path);

  const std::wstring& Path() const { return path_; }

 private:
  std::wstring path_;
};

}  // namespace kelozipto::test
