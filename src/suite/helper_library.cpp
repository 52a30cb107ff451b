#include "suite/helper_library.h"

#include <utility>

#include "base/library.h"

namespace kelozipto {

bool CKeloPublicDLLHelper::EnsureLoaded(const std::wstring& path) {
  const auto library = library_.Lock();
  if (!std::exchange(library->tried, true)) LoadHelperLibrary(path, *library);
  return static_cast<bool>(library->module);
}

void CKeloPublicDLLHelper::LoadHelperLibrary(const std::wstring& path, Library& library) {
  UniqueModule module = LoadLibraryByPath(path);
  const auto initLibs = initLibs_ == InitLibs::kCall
                            ? FindFunction<InitLibsFunction>(module.Get(), kInitLibsExport)
                            : nullptr;
  const auto createObject = FindFunction<CreateObjectFunction>(module.Get(), kCreateObjectExport);
  const bool usable = initLibs ? initLibs(&library.block) == S_OK : createObject != nullptr;
  if (!usable) return;
  library.module = std::move(module);
  createObject_ = createObject;
}

void* CKeloPublicDLLHelper::CreateObject(const GUID& id) const {
  CreateObjectFunction* const createObject = createObject_;
  void* object = nullptr;
  return createObject && SUCCEEDED(createObject(id, &object)) ? object : nullptr;
}

}  // namespace kelozipto
