// Points the library at a server of the test. Call it before the library first reads its settings.
#pragma once

#include <string>

#include "base/paths.h"
#include "support/loopback_server.h"
#include "support/text_files.h"

namespace kelozipto::test {

inline void UseAsCloud(const LoopbackServer& server) {
  std::string settings = "[endpoints]\n";
  for (const std::string key : {"config", "event", "icon", "stat"}) {
    settings += key + '=' + server.Url("") + '\n';
  }
  WriteTextFile(MakeModulePath(L"Kelozipto.ini"), settings);
}

}  // namespace kelozipto::test
