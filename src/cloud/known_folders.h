// The places whose programs count as the system's, the suite's or its maker's. Any thread.
#pragma once

#include <string>

namespace kelozipto {

// A place that could not be found is empty.
struct KnownFolders {
  std::wstring windows;
  std::wstring suiteRoot;
  std::wstring suiteAppData;
  std::wstring browser;
  std::wstring packageCache;
  std::wstring shellPath;  // Of explorer.exe.
};

KnownFolders FindKnownFolders();

// Where the maker's browser is installed; empty when it is not.
std::wstring FindBrowserFolder();

}  // namespace kelozipto
