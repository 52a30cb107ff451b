// The object that a host hands to InitTrayInterface, and the two that it creates by name: the tray
// plug-in, which tells of process starts and exits, and the process-enumeration object.
#pragma once

#include <windows.h>

#include <unknwn.h>

#include <cstddef>

namespace kelozipto {

inline constexpr wchar_t kTrayPluginName[] = L"CLSID_AD_PLUGIN.1";
inline constexpr wchar_t kAdInterfaceName[] = L"CLSID_ADInterface.1";

class IHostObject : public IUnknown {
 public:
  virtual void __stdcall Unused3() {}
  virtual void __stdcall Unused4() {}
  virtual void __stdcall Unused5() {}
  virtual void __stdcall Unused6() {}
  virtual void __stdcall Unused7() {}
  virtual void __stdcall Unused8() {}
  virtual void __stdcall Unused9() {}
  virtual void __stdcall Unused10() {}
  virtual void __stdcall Unused11() {}
  // Slot 12. The caller releases the object.
  virtual HRESULT __stdcall CreateObject(const wchar_t* name, void** object) = 0;
};

// In a start notice B is the new process and A its creator; in an exit notice A is the process
// that ends. The plug-in owns the record.
struct AdProcessNotice {
  DWORD reserved;
  wchar_t imagePathA[512];
  wchar_t commandLineA[512];
  wchar_t commandLineB[512];
  wchar_t imagePathB[518];
  DWORD parentPid;
  DWORD pid;
  BYTE isStart;
};
static_assert(offsetof(AdProcessNotice, imagePathA) == 4);
static_assert(offsetof(AdProcessNotice, commandLineA) == 1028);
static_assert(offsetof(AdProcessNotice, commandLineB) == 2052);
static_assert(offsetof(AdProcessNotice, imagePathB) == 3076);
static_assert(offsetof(AdProcessNotice, parentPid) == 4112);
static_assert(offsetof(AdProcessNotice, pid) == 4116);
static_assert(offsetof(AdProcessNotice, isStart) == 4120);
static_assert(sizeof(AdProcessNotice) == 4124);

// Values of a notice's answer word.
inline constexpr DWORD kNoticePassed = 0;
inline constexpr DWORD kNoticeFlagged = 2;
inline constexpr DWORD kNoticeFlaggedSinceVersion3 = 0x10002;

// Runs on the plug-in's thread.
using TrayProcessCallback = BOOL __stdcall(DWORD unused, const AdProcessNotice* notice,
                                           void* context, DWORD* answer, DWORD unused2,
                                           DWORD unused3);

struct ITrayPlugin : IUnknown {
  // Slot 3.
  virtual DWORD __stdcall GetVersion() = 0;
  virtual BOOL __stdcall RegisterCallback(DWORD kind, TrayProcessCallback* callback,
                                          void* context) = 0;
};

struct ProviderProcessEntry {
  DWORD size = sizeof(ProviderProcessEntry);
  DWORD pid = 0;
  DWORD parentPid = 0;
  wchar_t exeName[MAX_PATH] = {};
  wchar_t imagePath[MAX_PATH] = {};
};
static_assert(sizeof(ProviderProcessEntry) == 1052);
static_assert(offsetof(ProviderProcessEntry, exeName) == 12);
static_assert(offsetof(ProviderProcessEntry, imagePath) == 532);

// Accepts several enumerations at once. OpenEnum and NextEntry succeed with S_OK only.
struct IAdInterface : IUnknown {
  // Slot 3.
  virtual HRESULT __stdcall GetVersion(DWORD* version) = 0;
  virtual void __stdcall Unused4() {}
  virtual void __stdcall Unused5() {}
  virtual void __stdcall Unused6() {}
  // Slot 7.
  virtual HRESULT __stdcall OpenEnum(HANDLE* enumeration) = 0;
  // May replace the handle.
  virtual HRESULT __stdcall NextEntry(HANDLE* enumeration, ProviderProcessEntry* entry) = 0;
  virtual HRESULT __stdcall CloseEnum(HANDLE* enumeration) = 0;
};

}  // namespace kelozipto
