// An open database of the software manager, reached through its plug-in vltkernl.dll. A database
// belongs to one thread. The plug-in is loaded once, under its own lock, and stays.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/com.h"
#include "suite/vault_contract.h"

namespace kelozipto {

// Is told of every call on a database object.
class IVltDebugger {
 public:
  virtual void OnCallBegin(const IVltDatabase* object) = 0;
  virtual void OnCallEnd(const IVltDatabase* object, std::uint64_t processorCycles) = 0;

 protected:
  ~IVltDebugger() = default;
};

class CVltDebuggerDummy final : public IVltDebugger {
 public:
  static CVltDebuggerDummy& Instance();

  void OnCallBegin(const IVltDatabase*) override {}
  void OnCallEnd(const IVltDatabase*, std::uint64_t) override {}
};

// In the ANSI code page. An SQL NULL is the empty text.
struct VaultColumn {
  std::string name;
  std::string value;

  friend bool operator==(const VaultColumn&, const VaultColumn&) = default;
};
using VaultRow = std::vector<VaultColumn>;

class VaultDatabase {
 public:
  // Null when the plug-in or the file is missing, or the file does not open.
  static std::unique_ptr<VaultDatabase> Open(const std::wstring& path,
                                             IVltDebugger& tracer = CVltDebuggerDummy::Instance());

  VaultDatabase(ComPtr<IVltDatabase> object, IVltDebugger& tracer);
  VaultDatabase(const VaultDatabase&) = delete;
  VaultDatabase& operator=(const VaultDatabase&) = delete;
  ~VaultDatabase();

  // Both give nothing when the statement fails.
  std::optional<int> CountRows(const std::string& sql);
  std::optional<std::vector<VaultRow>> ReadRows(const std::string& sql);

 private:
  template <class Call>
  HRESULT Traced(Call call);

  ComPtr<IVltDatabase> object_;
  IVltDebugger& tracer_;
  HANDLE handle_ = nullptr;
};

// The plug-in of the registered installation when it has one, else that of this suite root.
std::wstring FindVaultPluginPath();

// The database of the last boots, which lies under the host program's suite root.
std::wstring BootDatabasePath();

}  // namespace kelozipto
