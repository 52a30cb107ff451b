#include "suite/ipc_service.h"

#include "base/com.h"
#include "base/library.h"
#include "base/lock.h"
#include "base/paths.h"
#include "suite/ipc_service_contract.h"

namespace kelozipto {

HRESULT CreateInprocObject(const std::wstring& path, IUnknown** object) {
  *object = nullptr;
  const HMODULE server = LoadLibraryByPath(path).Release();
  const auto getClassObject = FindFunction<DllGetClassObjectFunction>(server, "DllGetClassObject");
  if (!getClassObject) return E_FAIL;

  ComPtr<IClassFactory> factory;
  const HRESULT result = getClassObject(kIpcServiceClassId, IID_IClassFactory, factory.PutVoid());
  if (FAILED(result) || !factory) return E_FAIL;
  return factory->CreateInstance(nullptr, kIpcServiceInterfaceId, reinterpret_cast<void**>(object));
}

bool EnsureIpcService() {
  static auto& kept = *new Guarded<IUnknown*>;
  const auto service = kept.Lock();
  if (*service) return true;

  IUnknown* object = nullptr;
  if (FAILED(CreateInprocObject(MakeSuitePath(L"ipc\\ipcService.dll"), &object))) return false;
  *service = object;
  return object != nullptr;
}

}  // namespace kelozipto
