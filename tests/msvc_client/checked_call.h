// Calls into the library as the compiler arranges them, but by way of a probe, which chooses the
// stack's alignment and fails unless the callee leaves the thread as a host's compiler expects.
// Main thread only.
//
//   CALL(GetOptmProcess, pid)      an export
//   CALL_ON(item, SetChecked, 1)   an operation of an interface
#pragma once

#include <windows.h>

namespace kelozipto::client {

// From now on the arguments of a call begin that many bytes past a multiple of 16.
void SetMisalignment(DWORD bytes);

// Fails unless every function that the library exports went through CALL.
void RequireEveryExportCalled();

void NoteExport(const char* name);

// Aims the probe at a function for one call, and judges that call when it goes.
class Probe {
 public:
  Probe(const char* name, const void* function, DWORD argumentCount);
  ~Probe();

  // Takes what the function takes. The compiler cannot see what lies behind it.
  const void* Entry() const;

 private:
  const char* name_;
  DWORD handlerChain_;
};

template <class Function, class... Arguments>
auto CallExport(const char* name, Function* function, Arguments... arguments) {
  NoteExport(name);
  const Probe probe{name, reinterpret_cast<const void*>(function), sizeof...(arguments)};
  return __builtin_bit_cast(Function*, probe.Entry())(arguments...);
}

// Here a pointer to a virtual operation is the address of a thunk that jumps through its slot.
template <class Object, class Operation, class... Arguments>
auto CallOperation(const char* name, Object* object, Operation operation, Arguments... arguments) {
  const Probe probe{name, __builtin_bit_cast(const void*, operation), sizeof...(arguments)};
  return (object->*__builtin_bit_cast(Operation, probe.Entry()))(arguments...);
}

template <class Pointer>
struct Pointee;
template <class Object>
struct Pointee<Object*> {
  using Type = Object;
};

}  // namespace kelozipto::client

#define CALL(name, ...) CallExport(#name, name __VA_OPT__(, ) __VA_ARGS__)
#define CALL_ON(object, name, ...) \
  CallOperation(#name, object, &Pointee<decltype(+object)>::Type::name __VA_OPT__(, ) __VA_ARGS__)
