#pragma once

#include <windows.h>

using REFIID = const struct InterfaceId&;

struct IUnknown {
  virtual HRESULT __stdcall QueryInterface(REFIID id, void** object) = 0;
  virtual ULONG __stdcall AddRef() = 0;
  virtual ULONG __stdcall Release() = 0;
};
