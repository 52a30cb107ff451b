// The software manager's database plug-in, vltkernl.dll. All its texts are in the ANSI code page.
#pragma once

#include <windows.h>

#include <unknwn.h>

namespace kelozipto {

enum class VltCode : int { kInitialise = -1, kCreateDatabase = 80 };

// Answers 0 to be given the next row. The value of an SQL NULL is a null pointer.
using VltRowCallback = int __cdecl(void* context, int columnCount, char** values, char** names);

struct IVltDatabase : IUnknown {
  // Slot 3.
  virtual HRESULT __stdcall Open(const char* path, HANDLE* database) = 0;
  virtual HRESULT __stdcall Close(HANDLE database) = 0;
  virtual HRESULT __stdcall Exec(HANDLE database, const char* sql, VltRowCallback* onRow,
                                 void* context, char** error) = 0;
  // The results stay the plug-in's.
  virtual HRESULT __stdcall Query(HANDLE database, const char* sql, char*** results, int* rowCount,
                                  int* columnCount, char** error) = 0;
};

using VltPluginFunction = HRESULT __stdcall(VltCode code, void** object);

}  // namespace kelozipto
