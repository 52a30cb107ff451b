// The part of Windows that the client and the library's headers use.
#pragma once

#include <stddef.h>

#define FALSE 0
#define TRUE 1
#define MAX_PATH 260

using BOOL = int;
using BYTE = unsigned char;
using DWORD = unsigned long;
using HANDLE = void*;
using HMODULE = HANDLE;
using HRESULT = long;
using HWND = struct WindowObject*;
using LONG = long;
using LPARAM = long;
using LRESULT = long;
using UINT = unsigned;
using UINT_PTR = unsigned;
using ULONG = unsigned long;
using ULONG_PTR = unsigned long;
using ULONGLONG = unsigned long long;
using WPARAM = unsigned;

constexpr HRESULT S_OK = 0;
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x8000'4002);
constexpr UINT PM_REMOVE = 1;
constexpr DWORD SC_MANAGER_CREATE_SERVICE = 2;
constexpr DWORD SERVICE_DEMAND_START = 3;
constexpr DWORD SERVICE_START = 0x10;
constexpr DWORD SERVICE_WIN32_OWN_PROCESS = 0x10;
constexpr DWORD STD_OUTPUT_HANDLE = static_cast<DWORD>(-11);
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr UINT WM_APP = 0x8000;
constexpr UINT WM_COPYDATA = 0x4A;
constexpr UINT WM_TIMER = 0x113;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD GENERIC_WRITE = 0x4000'0000;
constexpr DWORD PAGE_READWRITE = 4;

#define HWND_MESSAGE reinterpret_cast<HWND>(-3)

struct FILETIME {
  DWORD dwLowDateTime, dwHighDateTime;
};

// What an import table holds.
constexpr unsigned short IMAGE_DOS_SIGNATURE = 0x5A4D;
constexpr int IMAGE_DIRECTORY_ENTRY_IMPORT = 1;
#define IMAGE_SNAP_BY_ORDINAL32(ordinal) (((ordinal)&0x8000'0000) != 0)

struct IMAGE_DOS_HEADER {
  unsigned short e_magic;
  unsigned short unused[29];
  LONG e_lfanew;
};

struct IMAGE_DATA_DIRECTORY {
  DWORD VirtualAddress, Size;
};

struct IMAGE_NT_HEADERS32 {
  DWORD Signature;
  BYTE FileHeader[20];
  struct {
    BYTE unused[96];
    IMAGE_DATA_DIRECTORY DataDirectory[16];
  } OptionalHeader;
};

struct IMAGE_IMPORT_DESCRIPTOR {
  DWORD OriginalFirstThunk, TimeDateStamp, ForwarderChain, Name, FirstThunk;
};

struct IMAGE_THUNK_DATA32 {
  union {
    DWORD Function, Ordinal, AddressOfData;
  } u1;
};

struct IMAGE_IMPORT_BY_NAME {
  unsigned short Hint;
  char Name[1];
};

struct COPYDATASTRUCT {
  ULONG_PTR dwData;
  DWORD cbData;
  void* lpData;
};

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD unused[4];
};

struct WNDCLASSW {
  UINT style;
  LRESULT(__stdcall* lpfnWndProc)(HWND, UINT, WPARAM, LPARAM);
  DWORD unused[7];
  const wchar_t* lpszClassName;
};

struct STARTUPINFOW {
  DWORD cb;
  DWORD unused[16];
};

struct PROCESS_INFORMATION {
  HANDLE hProcess, hThread;
  DWORD dwProcessId, dwThreadId;
};

extern "C" {

// advapi32.dll
HANDLE __stdcall CreateServiceW(HANDLE, const wchar_t*, const wchar_t*, DWORD, DWORD, DWORD, DWORD,
                                const wchar_t*, const wchar_t*, DWORD*, const wchar_t*,
                                const wchar_t*, const wchar_t*);
HANDLE __stdcall OpenSCManagerW(const wchar_t*, const wchar_t*, DWORD);
BOOL __stdcall StartServiceW(HANDLE, DWORD, const wchar_t**);

// kernel32.dll
BOOL __stdcall CloseHandle(HANDLE);
BOOL __stdcall CopyFileW(const wchar_t*, const wchar_t*, BOOL);
BOOL __stdcall CreateDirectoryW(const wchar_t*, void*);
HANDLE __stdcall CreateFileW(const wchar_t*, DWORD, DWORD, void*, DWORD, DWORD, HANDLE);
BOOL __stdcall CreateProcessW(const wchar_t*, wchar_t*, void*, void*, BOOL, DWORD, void*,
                              const wchar_t*, STARTUPINFOW*, PROCESS_INFORMATION*);
[[noreturn]] void __stdcall ExitProcess(UINT);
const wchar_t* __stdcall GetCommandLineW();
DWORD __stdcall GetCurrentProcessId();
DWORD __stdcall GetEnvironmentVariableW(const wchar_t*, wchar_t*, DWORD);
HANDLE __stdcall GetModuleHandleW(const wchar_t*);
void* __stdcall GetProcAddress(HANDLE, const char*);
HANDLE __stdcall GetStdHandle(DWORD);
void __stdcall GetSystemTimeAsFileTime(FILETIME*);
DWORD __stdcall GetTickCount();
LONG __stdcall InterlockedExchange(volatile LONG*, LONG);
int __stdcall lstrcmpiA(const char*, const char*);
void __stdcall Sleep(DWORD);
BOOL __stdcall VirtualProtect(void*, size_t, DWORD, DWORD*);
DWORD __stdcall WaitForSingleObject(HANDLE, DWORD);
BOOL __stdcall WriteFile(HANDLE, const void*, DWORD, DWORD*, void*);

// ntdll.dll
int _wcsicmp(const wchar_t*, const wchar_t*);
int _wtoi(const wchar_t*);
size_t strlen(const char*);
int strncmp(const char*, const char*, size_t);
wchar_t* wcsrchr(const wchar_t*, wchar_t);

// user32.dll
HWND __stdcall CreateWindowExW(DWORD, const wchar_t*, const wchar_t*, DWORD, int, int, int, int,
                               HWND, HANDLE, HANDLE, void*);
LRESULT __stdcall DefWindowProcW(HWND, UINT, WPARAM, LPARAM);
HWND __stdcall FindWindowExW(HWND, HWND, const wchar_t*, const wchar_t*);
BOOL __stdcall PeekMessageW(MSG*, HWND, UINT, UINT, UINT);
unsigned short __stdcall RegisterClassW(const WNDCLASSW*);
LRESULT __stdcall SendMessageW(HWND, UINT, WPARAM, LPARAM);
int wsprintfA(char*, const char*, ...);
int wsprintfW(wchar_t*, const wchar_t*, ...);

}  // extern "C"
