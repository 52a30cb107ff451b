// The teen mode, in which only permitted programs are to start. It exists without a manager. The
// host sets it and the tray plug-in's thread asks, under a lock of its own.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "base/lock.h"
#include "cloud/known_folders.h"

namespace kelozipto {

class TeenMode {
 public:
  static TeenMode& Instance();

  void Set(DWORD mode, HWND window);

  // The mode is not 0 and its window still exists.
  bool IsOn() const;

  // Tells the window, whatever the mode, that the user tried to start a program that is not
  // permitted. Waits at most a second.
  void NotifyWindow() const;

 private:
  struct State {
    DWORD mode = 0;
    HWND window = nullptr;
  };

  Guarded<State> state_;
};

enum class TeenVerdict {
  kPassed,
  kFlagged,
  kFlaggedFromShell,  // The user started it, and is to be told.
};

// The two white lists, each as the question whether it holds a path.
struct TeenWhiteLists {
  std::function<bool(const std::wstring&)> hasPath;     // The suite's own list.
  std::function<bool(const std::wstring&)> hasProgram;  // What the parents have permitted.
};

TeenVerdict JudgeTeenStart(const std::wstring& imagePath, const std::wstring& creatorPath,
                           const KnownFolders& folders, const TeenWhiteLists& lists);

}  // namespace kelozipto
