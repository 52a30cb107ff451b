// The IUnknown half of a stand-in's object, and the way such an object is handed out.
#pragma once

#include <windows.h>

#include <unknwn.h>

#include <atomic>
#include <utility>

#include "base/no_throw.h"

namespace kelozipto {

// Starts with one reference, which belongs to its creator.
template <class Interface>
class RefCounted : public Interface {
 public:
  HRESULT __stdcall QueryInterface(REFIID id, void** object) final {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (id != __uuidof(IUnknown)) return E_NOINTERFACE;
    AddRef();
    *object = static_cast<Interface*>(this);
    return S_OK;
  }

  ULONG __stdcall AddRef() final { return ++references_; }

  ULONG __stdcall Release() final {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  // Its slots follow the interface's own, so callers never see them.
  virtual ~RefCounted() = default;

 private:
  std::atomic<ULONG> references_ = 1;
};

// Puts a new `Object` into an out-parameter.
template <class Object, class Result, class... Arguments>
HRESULT HandOut(Result** result, Arguments&&... arguments) {
  if (!result) return E_POINTER;
  *result = NoThrow(nullptr, [&] { return new Object(std::forward<Arguments>(arguments)...); });
  return *result ? S_OK : E_OUTOFMEMORY;
}

// The body of a "CreateObject" export: hands out the one of `Objects` whose kId is asked for.
template <class... Objects>
HRESULT CreateObjectOf(const GUID& id, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  HRESULT result = E_NOTIMPL;
  ((result = id == Objects::kId ? HandOut<Objects>(object) : result), ...);
  return result;
}

}  // namespace kelozipto
