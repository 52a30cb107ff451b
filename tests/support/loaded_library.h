// The built DLL, loaded as a host loads it, with each export as a member of the same name:
//
//   const LoadedLibrary library;
//   library.InitZipto();
//
// The DLL stays loaded until the process ends, and can be started only once in that time. The
// constructor throws when the DLL or any export is missing.
#pragma once

#include <windows.h>

#include <string>

#include "base/library.h"
#include "kelozipto/kelozipto.h"
#include "support/waiting.h"

namespace kelozipto::test {

inline constexpr wchar_t kLibraryPath[] = L"C:\\Suite\\netmon\\Kelozipto.dll";

class LoadedLibrary {
 public:
  explicit LoadedLibrary(const std::wstring& path = kLibraryPath)
      : module(LoadLibraryW(path.c_str())) {}

  const HMODULE module;

#define KELOZIPTO_EXPORT(name) decltype(::name)* const name = Find<decltype(::name)>(#name)
  KELOZIPTO_EXPORT(AddAdProcData);
  KELOZIPTO_EXPORT(AddExeStartInfo);
  KELOZIPTO_EXPORT(AddProcData);
  KELOZIPTO_EXPORT(AddServiceData);
  KELOZIPTO_EXPORT(AddSystemOptm);
  KELOZIPTO_EXPORT(CreateBallInfo);
  KELOZIPTO_EXPORT(CreateNetDataSource);
  KELOZIPTO_EXPORT(CreateOptmScanEngine);
  KELOZIPTO_EXPORT(CreateResDataSource);
  KELOZIPTO_EXPORT(CreateUnistallScanEngine);
  KELOZIPTO_EXPORT(DoOptm);
  KELOZIPTO_EXPORT(DoOptm3);
  KELOZIPTO_EXPORT(DoOptmGroupResidual);
  KELOZIPTO_EXPORT(EduModeChanged);
  KELOZIPTO_EXPORT(FastOptm);
  KELOZIPTO_EXPORT(FastOptm2);
  KELOZIPTO_EXPORT(FastOptm3);
  KELOZIPTO_EXPORT(FastOptmForGameMode);
  KELOZIPTO_EXPORT(FastOptmForGameMode3);
  KELOZIPTO_EXPORT(FastOptmSimulate);
  KELOZIPTO_EXPORT(FreeAllData);
  KELOZIPTO_EXPORT(FreeHttpMemory);
  KELOZIPTO_EXPORT(FreePOCallbackData);
  KELOZIPTO_EXPORT(FreePOData);
  KELOZIPTO_EXPORT(FreePointer);
  KELOZIPTO_EXPORT(FreePointerArray);
  KELOZIPTO_EXPORT(FreeProcData);
  KELOZIPTO_EXPORT(FreeProcessInfoData);
  KELOZIPTO_EXPORT(FreeSpeedData);
  KELOZIPTO_EXPORT(GameModeChanged);
  KELOZIPTO_EXPORT(GeDisplayNameByFilePath);
  KELOZIPTO_EXPORT(GetAllData);
  KELOZIPTO_EXPORT(GetGroupInterface);
  KELOZIPTO_EXPORT(GetLevelByScore);
  KELOZIPTO_EXPORT(GetOptmProcess);
  KELOZIPTO_EXPORT(GetOptmService);
  KELOZIPTO_EXPORT(GetOutData);
  KELOZIPTO_EXPORT(GetUnknownData);
  KELOZIPTO_EXPORT(GetWin10Soft);
  KELOZIPTO_EXPORT(InitTrayInterface);
  KELOZIPTO_EXPORT(InitZipto);
  KELOZIPTO_EXPORT(IsLowConfig);
  KELOZIPTO_EXPORT(IsProcessRunningByName);
  KELOZIPTO_EXPORT(KillProcess);
  KELOZIPTO_EXPORT(NMHttpGetBuffer);
  KELOZIPTO_EXPORT(QueryFDGrayInfo);
  KELOZIPTO_EXPORT(QueryGroupInfo);
  KELOZIPTO_EXPORT(RegistGroupResidualNotify);
  KELOZIPTO_EXPORT(RegistInfoWnd);
  KELOZIPTO_EXPORT(RegistSpeedWnd);
  KELOZIPTO_EXPORT(RegistSpeedWnd2);
  KELOZIPTO_EXPORT(ResetExeStartInfo);
  KELOZIPTO_EXPORT(SetAutoOptmGroupResidual);
  KELOZIPTO_EXPORT(SetGroupResidualState);
  KELOZIPTO_EXPORT(SetSmartMode);
  KELOZIPTO_EXPORT(TeenModeChanged);
  KELOZIPTO_EXPORT(TerminateZipto);
  KELOZIPTO_EXPORT(UninitZipto);
  KELOZIPTO_EXPORT(UninitZipto2);
  KELOZIPTO_EXPORT(UnregistInfoWnd);
  KELOZIPTO_EXPORT(UnregistSpeedWnd);
  KELOZIPTO_EXPORT(UpdatePopRecord);
#undef KELOZIPTO_EXPORT

 private:
  template <class Function>
  Function* Find(const char* name) const {
    Require(module != nullptr, "load the library");
    Function* const function = FindFunction<Function>(module, name);
    Require(function != nullptr, std::string{"find the export "} + name);
    return function;
  }
};

}  // namespace kelozipto::test
