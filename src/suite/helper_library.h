// Holds a sibling library that hands out objects through "CreateObject". Any thread may call; the
// holder's own lock guards the one attempt to load. Objects must not outlive their holder.
#pragma once

#include <atomic>
#include <string>

#include "base/com.h"
#include "base/handle.h"
#include "base/lock.h"
#include "suite/object_contract.h"

namespace kelozipto {

class CKeloPublicDLLHelper {
 public:
  // Whether the library's "InitLibs" is called. It may keep the block that it is given, so only
  // one holder of a library should call it.
  enum class InitLibs { kCall, kSkip };

  explicit CKeloPublicDLLHelper(InitLibs initLibs = InitLibs::kCall) : initLibs_(initLibs) {}

  // The first answer stands for good, also when it is a failure.
  bool EnsureLoaded(const std::wstring& path);

  // Null while the library is not loaded, or when it does not know the interface.
  template <typename Interface>
  ComPtr<Interface> CreateObject() const {
    return ComPtr<Interface>{static_cast<Interface*>(CreateObject(Interface::kId))};
  }

 private:
  struct Library {
    bool tried = false;
    UniqueModule module;
    InitLibsBlock block;
  };

  void LoadHelperLibrary(const std::wstring& path, Library& library);
  void* CreateObject(const GUID& id) const;

  const InitLibs initLibs_;
  Guarded<Library> library_;
  std::atomic<CreateObjectFunction*> createObject_ = nullptr;
};

}  // namespace kelozipto
