// The ways to end a process, from the polite to the forceful. Each takes an identity and checks it
// on the very handle that it acts with: a process that cannot be opened, or whose id now belongs to
// another, counts as gone. Any thread.
#pragma once

#include <windows.h>

#include <span>
#include <string_view>

#include "base/event.h"
#include "base/process.h"

namespace kelozipto {

enum class CloseMode {
  kAskToClose = 0,  // The end-session messages, WM_CLOSE and half a second to obey.
  kEndSession = 1,  // The end-session messages, and no time.
};

bool IsProcessStillRunning(const ProcessIdentity& process);

// False only when the process is there and could not be terminated.
bool TerminateSameProcess(const ProcessIdentity& process);

// Tells the process's windows, then terminates it unless it has left. False when that failed.
bool CloseProcessWindows(const ProcessIdentity& process, CloseMode mode);

// The same, and true when the process is gone shortly afterwards.
bool CloseProcessGracefully(const ProcessIdentity& process, CloseMode mode);

// Starts the kill tool and does not wait for it. The tool holds the process until it ends, so that
// the id stays that process's; nothing is started for a process that cannot be held.
void KillProcessByTool(const ProcessIdentity& process);

// Closes as at the end of a session, with the kill tool for a process that survives that.
void CloseOrKillProcess(const ProcessIdentity& process);

// Hands those that still run to the force-kill library. True when it was asked.
bool ForceKillProcesses(std::span<const ProcessIdentity> processes, const Event& cancel);

bool IsShellImage(std::wstring_view imagePath);
// By the image that a sender named, or else by the process's own.
bool IsShellProcess(const ProcessIdentity& process, std::wstring_view imagePath);

// Terminates the shell, having seen to it that Windows starts it again. False when the shell runs
// on: when Windows would not restart it, or the termination failed.
bool KillExplorer(const ProcessIdentity& shell);

}  // namespace kelozipto
