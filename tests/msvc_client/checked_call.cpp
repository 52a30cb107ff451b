#include "msvc_client/checked_call.h"

#include "msvc_client/report.h"

namespace kelozipto::client {
namespace {

constexpr wchar_t kLibrary[] = L"Kelozipto.dll";
constexpr UINT_PTR kOrdinalLimit = 128;

bool calledOrdinals[kOrdinalLimit];

const void* ExportAt(UINT_PTR ordinal) {
  return GetProcAddress(GetModuleHandleW(kLibrary), reinterpret_cast<const char*>(ordinal));
}

DWORD HandlerChain() {
  DWORD head;
  asm volatile("movl %%fs:0, %0" : "=r"(head));
  return head;
}

}  // namespace

// What the probe is told, and what it finds.
extern "C" {
const void* probedFunction;
DWORD argumentBytes, misalignment;
DWORD ownStack, stackBefore, stackAfter, changedBits;
}

// Copies the arguments to the chosen alignment, marks the registers that a callee must keep, and
// calls. It gives its own caller a sound state whatever the callee did. ecx carries `this` in, and
// eax and edx the result out.
extern "C" void ProbeEntry();
asm(R"(
  .intel_syntax noprefix
  .text
  .globl _ProbeEntry
_ProbeEntry:
  push ebp
  push ebx
  push esi
  push edi
  mov [_ownStack], esp
  lea esi, [esp + 20]
  sub esp, 64
  and esp, -16
  add esp, [_misalignment]
  mov [_stackBefore], esp
  mov edi, esp
  mov edx, ecx
  mov ecx, [_argumentBytes]
  rep movsb
  mov ecx, edx

  mov ebp, 0xC0DE0001
  mov ebx, 0xC0DE0002
  mov esi, 0xC0DE0003
  mov edi, 0xC0DE0004
  mov eax, [_probedFunction]
  call eax
  xor ebp, 0xC0DE0001
  xor ebx, 0xC0DE0002
  xor esi, 0xC0DE0003
  xor edi, 0xC0DE0004
  or ebx, ebp
  or ebx, esi
  or ebx, edi
  mov [_changedBits], ebx
  mov [_stackAfter], esp

  mov esp, [_ownStack]
  pop edi
  pop esi
  pop ebx
  pop ebp
  pop ecx
  add esp, [_argumentBytes]
  jmp ecx
  .att_syntax
)");

void SetMisalignment(DWORD bytes) {
  REQUIRE(bytes < 16 && bytes % 4 == 0);
  misalignment = bytes;
}

void NoteExport(const char* name) {
  const void* const function = GetProcAddress(GetModuleHandleW(kLibrary), name);
  for (UINT_PTR ordinal = 1; ordinal < kOrdinalLimit; ++ordinal) {
    if (ExportAt(ordinal) == function) calledOrdinals[ordinal] = true;
  }
}

void RequireEveryExportCalled() {
  for (UINT_PTR ordinal = 1; ordinal < kOrdinalLimit; ++ordinal) {
    if (!ExportAt(ordinal) || calledOrdinals[ordinal]) continue;
    char subject[32];
    wsprintfA(subject, "export %u", ordinal);
    Fail(subject, "was never called");
  }
}

// No argument of the library's is wider than a word.
Probe::Probe(const char* name, const void* function, DWORD argumentCount)
    : name_(name), handlerChain_(HandlerChain()) {
  probedFunction = function;
  argumentBytes = argumentCount * sizeof(DWORD);
}

Probe::~Probe() {
  if (stackAfter != stackBefore + argumentBytes) Fail(name_, "left the stack pointer wrong");
  if (changedBits != 0) Fail(name_, "changed ebp, ebx, esi or edi");
  if (HandlerChain() != handlerChain_) Fail(name_, "changed the chain of exception handlers");
}

const void* Probe::Entry() const { return reinterpret_cast<const void*>(ProbeEntry); }

}  // namespace kelozipto::client
