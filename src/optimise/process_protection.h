// Which processes belong to Windows and must not be touched. Any thread; the answers are
// remembered under a lock of their own.
#pragma once

#include <windows.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "base/bounded_map.h"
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

  // Installers and updaters run under ever new paths; the oldest answer goes first. Far more than
  // the programs that a machine runs at once, which are all that is asked about.
  static constexpr std::size_t kMaxRememberedImages = 1000;

  const FileTest isSystemFile_;
  // By image path. An id is no key, since it passes from one program to another.
  Guarded<BoundedMap<std::wstring, bool>> answers_{
      BoundedMap<std::wstring, bool>{kMaxRememberedImages}};
};

// The same, of the process-wide object.
bool IsProtectedProcess(DWORD pid, const std::wstring& imagePath);

}  // namespace kelozipto
