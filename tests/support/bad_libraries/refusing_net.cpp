// See kRefusingNetLibrary.

#include <windows.h>

#include <algorithm>

#include "suite/net_library_contract.h"

namespace kelozipto {
namespace {

int Refuse() { return kNetFailedInit; }

}  // namespace

extern "C" __declspec(dllexport) HRESULT __stdcall InitLibs(decltype(&Refuse)* table) {
  std::fill_n(table, sizeof(NetFunctionTable) / sizeof *table, &Refuse);
  return S_OK;
}

}  // namespace kelozipto
