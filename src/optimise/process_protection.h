// Which processes belong to Windows and must not be touched. Any thread; the answers are
// remembered under a lock of their own.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "base/lock.h"

namespace kelozipto {

// What Windows File Protection says; false where it cannot be asked.
bool IsSfcProtected(const std::wstring& path);

// Whether that is one of the two hosts of services whose end takes Windows down. A bare file name
// counts as the system's own.
bool IsVitalHost(std::wstring_view imagePath);

// Whether that is a program in which the system runs unrelated services side by side.
bool IsSharedHost(std::wstring_view imagePath);

class ProcessProtection {
 public:
  using FileTest = std::function<bool(const std::wstring& path)>;

  static ProcessProtection& Instance();

  explicit ProcessProtection(FileTest isSystemFile = IsSfcProtected)
      : isSystemFile_(std::move(isSystemFile)) {}

  bool IsProtected(DWORD pid, const std::wstring& imagePath);

 private:
  bool IsProtectedImage(const std::wstring& imagePath) const;

  const FileTest isSystemFile_;
  // By image path. An id is no key, since it passes from one program to another.
  Guarded<std::map<std::wstring, bool>> answers_;
};

// The same, of the process-wide object.
bool IsProtectedProcess(DWORD pid, const std::wstring& imagePath);

}  // namespace kelozipto
