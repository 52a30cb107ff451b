#include "monitor/wow64_call.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string_view>
#include <vector>

#include "base/fault_guard.h"
#include "base/system_facts.h"

extern "C" {

// `count` is even and at least 4. The first four slots are passed in registers and become the
// callee's shadow space, the others are its stack arguments.
std::uint64_t __cdecl KeloziptoCallIn64BitMode(std::uint64_t function, const std::uint64_t* slots,
                                               std::size_t count);

// 64-bit functions, to be called only through the switch.
extern const char KeloziptoCopyBytes64[];  // (destination, source, count)
extern const char KeloziptoCurrentTeb64[];
}

asm(R"(
  .text
  .globl _KeloziptoCallIn64BitMode, _KeloziptoCopyBytes64, _KeloziptoCurrentTeb64
  .balign 16
_KeloziptoCallIn64BitMode:
  push %ebp
  mov %esp, %ebp
  push %fs
  mov $0x2B, %eax              # The flat data segment, which 64-bit code expects in FS.
  mov %eax, %fs
  and $-16, %esp               # An even number of slots keeps this alignment for the call.
  push $0x33                   # The 64-bit code segment.
  push $1f
  lret

  .code64
1:
  mov %esp, %esp               # The switch leaves the upper halves undefined.
  mov %ebp, %ebp
  mov 16(%rbp), %edx           # slots
  mov 20(%rbp), %ecx           # count
2:
  pushq -8(%rdx,%rcx,8)
  dec %ecx
  jnz 2b
  mov (%rsp), %rcx
  mov 8(%rsp), %rdx
  mov 16(%rsp), %r8
  mov 24(%rsp), %r9
  call *8(%rbp)                # function; it keeps every register that 32-bit code relies on.
  mov %rax, %rdx
  shr $32, %rdx                # The result goes back in EDX:EAX.
  lea 3f(%rip), %rcx
  pushq $0x23                  # The 32-bit code segment.
  push %rcx
  lretq

  .code32
3:
  mov %ds, %ecx                # On AMD processors a system call leaves SS unfit for 32-bit code.
  mov %ecx, %ss
  lea -4(%ebp), %esp
  pop %fs
  pop %ebp
  ret

  .code64
_KeloziptoCopyBytes64:
  mov %rdi, %r9
  mov %rsi, %r10
  mov %rcx, %rdi
  mov %rdx, %rsi
  mov %r8, %rcx
  rep movsb
  mov %r9, %rdi
  mov %r10, %rsi
  ret

_KeloziptoCurrentTeb64:
  mov %r12, %rax               # WOW64 keeps it there.
  ret
  .code32
)");

namespace kelozipto {
namespace {

constexpr std::size_t kRegisterArguments = 4;

struct AnsiString64 {
  std::uint16_t length;
  std::uint16_t capacity;
  alignas(8) Address64 text;
};
static_assert(sizeof(AnsiString64) == 16);

// Keeps the first address that `find` gives. Threads that race store the same one.
template <class Find>
std::optional<Address64> FindOnce(std::atomic<Address64>& known, Find find) {
  if (known == 0) known = find().value_or(0);
  if (const Address64 address = known) return address;
  return std::nullopt;
}

std::optional<Address64> FindNtdll64Function(std::string_view name) {
  const auto ntdll = GetNtdll64Base();
  const auto lookUp = ntdll ? GetLdrGetProcedureAddress64() : std::nullopt;
  if (!lookUp) return std::nullopt;
  const auto length = static_cast<std::uint16_t>(name.size());
  const AnsiString64 counted{length, static_cast<std::uint16_t>(length + 1),
                             ToAddress64(name.data())};
  Address64 function = 0;
  Call64BitFunction(*lookUp, {*ntdll, ToAddress64(&counted), 0, ToAddress64(&function)});
  return function;
}

}  // namespace

std::optional<std::uint64_t> Call64BitFunction(Address64 function,
                                               std::initializer_list<std::uint64_t> arguments) {
  static const bool underWow64 = IsWow64ProcessHandle(GetCurrentProcess());
  if (!underWow64 || function == 0) return std::nullopt;
  std::vector<std::uint64_t> slots{arguments};
  slots.resize(std::max(slots.size() + slots.size() % 2, kRegisterArguments));
  std::optional<std::uint64_t> result;
  RunGuarded([&] { result = KeloziptoCallIn64BitMode(function, slots.data(), slots.size()); });
  return result;
}

bool Memcpy64(Address64 source, std::span<std::uint8_t> destination) {
  return source != 0 &&
         Call64BitFunction(ToAddress64(KeloziptoCopyBytes64),
                           {ToAddress64(destination.data()), source, destination.size()});
}

std::optional<Address64> GetNtdll64Base() {
  static std::atomic<Address64> known;
  return FindOnce(known, [] {
    const Address64 teb = Call64BitFunction(ToAddress64(KeloziptoCurrentTeb64), {}).value_or(0);
    return teb != 0 ? FindModule64(Memcpy64, teb, L"ntdll.dll") : std::nullopt;
  });
}

std::optional<Address64> GetLdrGetProcedureAddress64() {
  static std::atomic<Address64> known;
  return FindOnce(known, [] {
    const auto ntdll = GetNtdll64Base();
    return ntdll ? FindExport64(Memcpy64, *ntdll, "LdrGetProcedureAddress") : std::nullopt;
  });
}

std::optional<Address64> GetNtQueryInformationThread64() {
  static std::atomic<Address64> known;
  return FindOnce(known, [] { return FindNtdll64Function("NtQueryInformationThread"); });
}

}  // namespace kelozipto
