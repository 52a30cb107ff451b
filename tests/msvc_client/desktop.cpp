#include "msvc_client/desktop.h"

#include "model/messages.h"
#include "model/suite_windows.h"
#include "suite/host_contract.h"
#include "support/import_table.h"

namespace kelozipto::client {
namespace {

constexpr DWORD kWaitLimitMs = 60'000;
constexpr DWORD kPauseMs = 20;
constexpr DWORD kSecondMs = 1000;
constexpr int kTicksPerMinute = 60;
constexpr ULONGLONG kFileTimeUnitsPerMs = 10'000;

wchar_t lastStartNotice[64];

// How far the library's clock is ahead of the system's.
volatile DWORD clockOffsetMs = 0;

DWORD __stdcall ShiftedTickCount() { return GetTickCount() + clockOffsetMs; }

void __stdcall ShiftedSystemTimeAsFileTime(FILETIME* time) {
  GetSystemTimeAsFileTime(time);
  const ULONGLONG shifted = (ULONGLONG{time->dwHighDateTime} << 32 | time->dwLowDateTime) +
                            ULONGLONG{clockOffsetMs} * kFileTimeUnitsPerMs;
  *time = {static_cast<DWORD>(shifted), static_cast<DWORD>(shifted >> 32)};
}

// The library acts on a tick only once a second has passed on its clock since the last.
void ShiftLibraryClock() {
  static bool shifted = false;
  if (shifted) return;
  const HANDLE library = GetModuleHandleW(L"Kelozipto.dll");
  REQUIRE(test::ReplaceImport(library, "kernel32.dll", "GetTickCount",
                              reinterpret_cast<const void*>(&ShiftedTickCount)));
  REQUIRE(test::ReplaceImport(library, "kernel32.dll", "GetSystemTimeAsFileTime",
                              reinterpret_cast<const void*>(&ShiftedSystemTimeAsFileTime)));
  shifted = true;
}

// Neither of the tray's objects is ever destroyed.
template <class Interface>
class Lasting : public Interface {
 public:
  HRESULT __stdcall QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG __stdcall AddRef() override { return 1; }
  ULONG __stdcall Release() override { return 1; }
};

struct TrayPlugin final : Lasting<ITrayPlugin> {
  DWORD __stdcall GetVersion() override { return 3; }
  BOOL __stdcall RegisterCallback(DWORD, TrayProcessCallback* function, void* argument) override {
    callback = function;
    context = argument;
    return TRUE;
  }

  TrayProcessCallback* callback = nullptr;
  void* context = nullptr;
};
constinit TrayPlugin plugin;

struct TrayHost final : Lasting<IHostObject> {
  HRESULT __stdcall CreateObject(const wchar_t* name, void** object) override {
    *object = _wcsicmp(name, kTrayPluginName) == 0 ? &plugin : nullptr;
    return *object ? S_OK : E_NOINTERFACE;
  }
};
constinit TrayHost tray;

LRESULT __stdcall WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_COPYDATA) return DefWindowProcW(window, message, wParam, lParam);
  const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
  if (data->dwData == kExeStartNotice) wsprintfW(lastStartNotice, L"%.63s", data->lpData);
  return TRUE;
}

template <class... Arguments>
void WriteTextFile(const wchar_t* path, const char* format, Arguments... arguments) {
  char text[1025];
  const DWORD size = wsprintfA(text, format, arguments...);
  const HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  REQUIRE(WriteFile(file, text, size, &written, nullptr) && written == size);
  CloseHandle(file);
}

void InstallFiles() {
  CreateDirectoryW(L"C:\\Programs", nullptr);
  REQUIRE(CopyFileW(L"C:\\Samples\\sample.exe", kProgramPath, TRUE));
  REQUIRE(CopyFileW(L"C:\\Samples\\sample.exe", L"C:\\Programs\\updater.exe", TRUE));

  CreateDirectoryW(L"C:\\Suite\\deepscan\\verdicts", nullptr);
  WriteTextFile(L"C:\\Suite\\deepscan\\verdicts\\player.exe.xml",
                "<r><js name='%ls' groupname='%ls' groupsort='250' noncheck='7' category='%u' "
                "alert_info='%ls'/></r>",
                kDisplayName, kGroupName, kCategory, kAlertText);
  WriteTextFile(L"C:\\Suite\\deepscan\\verdicts\\updater.service.xml",
                "<r><js name='%ls' adv='2'/></r>", kServiceName);
  WriteTextFile(L"C:\\Suite\\netmon\\Kelonetctrl.ini",
                "[total]\r\nsecondRate=%u\r\nfirstRate=%u\r\n", kFirstRate, kSecondRate);
}

void StartService() {
  const HANDLE service = CreateServiceW(
      OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE), kServiceName, kServiceName,
      SERVICE_START, SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, 0,
      L"C:\\Programs\\updater.exe --service", nullptr, nullptr, nullptr, nullptr, nullptr);
  REQUIRE(service && StartServiceW(service, 0, nullptr));
}

}  // namespace

HWND SetUpDesktop() {
  InstallFiles();
  StartService();
  const WNDCLASSW windowClass{.lpfnWndProc = WindowProcedure,
                              .lpszClassName = kNetmonMainWindowClass};
  RegisterClassW(&windowClass);
  const HWND window = CreateWindowExW(0, kNetmonMainWindowClass, L"", 0, 0, 0, 0, 0, nullptr,
                                      nullptr, nullptr, nullptr);
  REQUIRE(window);
  return window;
}

Program StartProgram() {
  wchar_t commandLine[] = L"player --no-window";
  STARTUPINFOW startup{sizeof startup};
  PROCESS_INFORMATION started{};
  REQUIRE(CreateProcessW(kProgramPath, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                         &startup, &started));
  return {started.hProcess, started.dwProcessId};
}

IHostObject* Tray() { return &tray; }

void ReportStart(const Program& program) {
  AdProcessNotice notice{.parentPid = GetCurrentProcessId(), .pid = program.pid, .isStart = TRUE};
  wsprintfW(notice.imagePathB, L"%s", kProgramPath);
  DWORD answer = kNoticeFlagged;
  REQUIRE(plugin.callback && plugin.callback(0, &notice, plugin.context, &answer, 0, 0));
  REQUIRE(answer == kNoticePassed);
}

const wchar_t* LastStartNotice() { return lastStartNotice; }

void PassMinute() {
  ShiftLibraryClock();
  const HWND manager = FindWindowExW(HWND_MESSAGE, nullptr, kManagerWindowClass, nullptr);
  REQUIRE(manager);
  for (int tick = 0; tick < kTicksPerMinute; ++tick) {
    clockOffsetMs = clockOffsetMs + kSecondMs;
    SendMessageW(manager, WM_TIMER, static_cast<WPARAM>(TimerId::kTick), 0);
  }
}

LPARAM AwaitReply(WPARAM code) {
  MSG reply{};
  WAIT_UNTIL(PeekMessageW(&reply, nullptr, kReply, kReply, PM_REMOVE) && reply.wParam == code);
  return reply.lParam;
}

void Pause(DWORD since, const char* what) {
  if (GetTickCount() - since > kWaitLimitMs) Fail(what, "never came true");
  MSG unused;
  PeekMessageW(&unused, nullptr, 0, 0, 0);
  Sleep(kPauseMs);
}

}  // namespace kelozipto::client
