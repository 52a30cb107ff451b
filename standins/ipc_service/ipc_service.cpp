// Stands in for the suite's IPC server: an in-process COM server whose one object has no
// operations of its own.

#include <windows.h>

#include <objbase.h>

#include "common/ref_counted.h"
#include "suite/ipc_service_contract.h"

namespace kelozipto {
namespace {

class IpcService final : public RefCounted<IUnknown> {};

class Factory final : public RefCounted<IClassFactory> {
 public:
  HRESULT __stdcall CreateInstance(IUnknown* outer, REFIID id, void** object) override {
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return id == kIpcServiceInterfaceId ? HandOut<IpcService>(object) : E_NOINTERFACE;
  }

  HRESULT __stdcall LockServer(BOOL) override { return S_OK; }
};

}  // namespace
}  // namespace kelozipto

STDAPI DllGetClassObject(REFCLSID classId, REFIID id, void** object) {
  *object = nullptr;
  if (classId != kelozipto::kIpcServiceClassId) return CLASS_E_CLASSNOTAVAILABLE;
  return id == IID_IClassFactory ? kelozipto::HandOut<kelozipto::Factory>(object) : E_NOINTERFACE;
}

// The object lives as long as the process does.
STDAPI DllCanUnloadNow() { return S_FALSE; }
