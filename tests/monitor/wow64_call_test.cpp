#include "monitor/wow64_call.h"

#include <windows.h>

#include <algorithm>
#include <array>

#include <doctest/doctest.h>

#include "base/bytes.h"
#include "base/fault_guard.h"
#include "base/system_facts.h"
#include "monitor/loader_walk_64.h"

namespace kelozipto::test {
namespace {

// A 64-bit address space in small, far above 4 GiB: a thread, two modules and three exports.
class Memory64 {
 public:
  static constexpr Address64 kTeb = 0x7FFE'1234'0000;
  static constexpr Address64 kPeb = kTeb + 0x100;
  static constexpr Address64 kLoaderData = kTeb + 0x200;
  static constexpr Address64 kListHead = kLoaderData + 0x10;
  static constexpr Address64 kFirstEntry = kTeb + 0x300;
  static constexpr Address64 kSecondEntry = kTeb + 0x400;
  static constexpr Address64 kNtdll = kTeb + 0x1000;
  static constexpr Address64 kExportOffsetField = kNtdll + 0x80 + 0x88;
  static constexpr Address64 kOrdinals = kNtdll + 0x340;

  Memory64() {
    Put(kTeb + 0x60, kPeb);
    Put(kPeb + 0x18, kLoaderData);
    Put(kListHead, kFirstEntry);
    PutModule(kFirstEntry, kSecondEntry, 0x40'0000, L"ntdll.dll.exe");
    PutModule(kSecondEntry, kListHead, kNtdll, L"NTDLL.dll");

    Put(kNtdll, IMAGE_DOS_HEADER{.e_magic = IMAGE_DOS_SIGNATURE, .e_lfanew = 0x80});
    Put(kNtdll + 0x80 + 0x18, WORD{IMAGE_NT_OPTIONAL_HDR64_MAGIC});
    Put(kExportOffsetField, DWORD{0x200});
    Put(kNtdll + 0x200, IMAGE_EXPORT_DIRECTORY{.NumberOfFunctions = 3,
                                               .NumberOfNames = 2,
                                               .AddressOfFunctions = 0x300,
                                               .AddressOfNames = 0x320,
                                               .AddressOfNameOrdinals = 0x340});
    Put(kNtdll + 0x300, std::array<DWORD, 3>{0xA00, 0xB00, 0xC00});
    Put(kNtdll + 0x320, std::array<DWORD, 2>{0x400, 0x440});
    Put(kOrdinals, std::array<WORD, 2>{0, 2});
    Put(kNtdll + 0x400, std::string_view{"LdrGetProcedureAddressEx"});
    Put(kNtdll + 0x440, std::string_view{"LdrGetProcedureAddress"});
  }

  void Put(Address64 address, const auto& value) {
    std::ranges::copy(AsBytes(value), &bytes_.at(address - kTeb));
  }

  bool operator()(Address64 address, std::span<std::uint8_t> buffer) const {
    if (address < kTeb || address - kTeb + buffer.size() > bytes_.size()) return false;
    std::copy_n(&bytes_[address - kTeb], buffer.size(), buffer.begin());
    return true;
  }

 private:
  void PutModule(Address64 entry, Address64 next, Address64 base, std::wstring_view name) {
    Put(entry, next);
    Put(entry + 0x30, base);
    Put(entry + 0x58, static_cast<WORD>(name.size() * sizeof(wchar_t)));
    Put(entry + 0x60, entry + 0x80);
    Put(entry + 0x80, name);
  }

  Bytes bytes_ = Bytes(0x2000);
};

TEST_CASE("a 64-bit module is found by its whole name, and a broken list ends the walk") {
  Memory64 memory;
  CHECK(FindModule64(memory, Memory64::kTeb, L"ntdll.dll") == Memory64::kNtdll);
  CHECK_FALSE(FindModule64(memory, Memory64::kTeb, L"other.dll"));
  CHECK_FALSE(FindModule64(memory, 0, L"ntdll.dll"));
  for (const Address64 badLink : {Memory64::kFirstEntry, Address64{8}}) {
    memory.Put(Memory64::kFirstEntry, badLink);
    CHECK_FALSE(FindModule64(memory, Memory64::kTeb, L"ntdll.dll"));
  }
}

TEST_CASE("a 64-bit export is found by its whole name, through its ordinal") {
  Memory64 memory;
  const auto find = [&](const char* name) { return FindExport64(memory, Memory64::kNtdll, name); };
  CHECK(find("LdrGetProcedureAddress") == Memory64::kNtdll + 0xC00);
  CHECK_FALSE(find("LdrGet"));
  memory.Put(Memory64::kOrdinals, WORD{3});
  CHECK_FALSE(find("LdrGetProcedureAddressEx"));
  memory.Put(Memory64::kExportOffsetField, DWORD{0});
  CHECK_FALSE(find("LdrGetProcedureAddress"));
}

TEST_CASE("a 64-bit call that cannot be made gives nothing and leaves the thread sound") {
  const void* const teb = NtCurrentTeb();
  // Under WOW64 this faults: at the address, or already at the switch where there is no 64-bit
  // mode.
  CHECK_FALSE(Call64BitFunction(0x10, {1, 2, 3, 4, 5}));
  CHECK(NtCurrentTeb() == teb);
  CHECK_FALSE(RunGuarded([] { RaiseException(EXCEPTION_ACCESS_VIOLATION, 0, 0, nullptr); }));
  if (!Is64BitOs()) CHECK_FALSE(GetNtQueryInformationThread64());
}

}  // namespace
}  // namespace kelozipto::test
