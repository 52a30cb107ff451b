// The stranger: a program that has not loaded the library, and posts and sends the manager's
// private messages with whatever it likes in them, as a careless or hostile neighbour would. This
// is what its starters know of it.
#pragma once

#include <windows.h>

namespace kelozipto::stranger {

// Its window is the target of every run that it asks for, with this message.
inline constexpr wchar_t kWindowClass[] = L"StrangerWindow";
inline constexpr UINT kReply = WM_APP;

// The title of its window once everything is posted. Closing the window then ends the program,
// whose exit code is the number of kReply messages that the window received.
inline constexpr wchar_t kPostedTitle[] = L"posted";

// With this switch and a process id, it posts the private messages to that process's manager
// window as fast as it can, from several threads, for as long as the window is there. Its window
// has this title while it floods; closing it ends the program, whose exit code is then the number
// of posts in thousands.
inline constexpr wchar_t kFloodSwitch[] = L"--flood";
inline constexpr wchar_t kFloodingTitle[] = L"flooding";

}  // namespace kelozipto::stranger
