// Stands in for the software manager's database plug-in, over SQLite. A database handle is an
// SQLite connection. No error texts are given.

#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "base/handle.h"
#include "base/no_throw.h"
#include "base/text.h"
#include "common/ref_counted.h"
#include "suite/vault_contract.h"

namespace kelozipto {
namespace {

using UniqueConnection = Unique<sqlite3*, sqlite3_close>;
using UniqueTable = Unique<char**, sqlite3_free_table>;

HRESULT ToResult(int status) { return status == SQLITE_OK ? S_OK : E_FAIL; }

// SQLite speaks UTF-8, the plug-in's callers the ANSI code page.
std::string ToUtf8(const char* ansi) { return CStringToUtf8(AnsiToCString(TextOrEmpty(ansi))); }

// An array of SQLite's texts, converted. Null pointers stay null.
class AnsiTexts {
 public:
  AnsiTexts() = default;
  AnsiTexts(char** utf8, std::size_t count) : texts_(count), pointers_(count) {
    for (std::size_t i = 0; i < count; ++i) {
      if (!utf8[i]) continue;
      texts_[i] = CStringToAnsi(Utf8ToCString(utf8[i]));
      pointers_[i] = texts_[i].data();
    }
  }
  AnsiTexts& operator=(AnsiTexts&&) = default;

  char** Get() { return pointers_.data(); }

 private:
  std::vector<std::string> texts_;
  std::vector<char*> pointers_;
};

struct RowReceiver {
  VltRowCallback* onRow;
  void* context;
};

int ForwardRow(void* context, int columnCount, char** values, char** names) {
  const auto& receiver = *static_cast<const RowReceiver*>(context);
  if (!receiver.onRow) return 0;
  return NoThrow(1, [&] {
    AnsiTexts ansiValues(values, columnCount);
    AnsiTexts ansiNames(names, columnCount);
    return receiver.onRow(receiver.context, columnCount, ansiValues.Get(), ansiNames.Get());
  });
}

class Database final : public RefCounted<IVltDatabase> {
 public:
  HRESULT __stdcall Open(const char* path, HANDLE* database) override {
    return NoThrow(E_OUTOFMEMORY, [&] {
      UniqueConnection connection;
      const int status =
          sqlite3_open_v2(ToUtf8(path).c_str(), connection.Put(), SQLITE_OPEN_READWRITE, nullptr);
      *database = status == SQLITE_OK ? connection.Release() : nullptr;
      return ToResult(status);
    });
  }

  HRESULT __stdcall Close(HANDLE database) override {
    return ToResult(sqlite3_close(static_cast<sqlite3*>(database)));
  }

  HRESULT __stdcall Exec(HANDLE database, const char* sql, VltRowCallback* onRow, void* context,
                         char**) override {
    return NoThrow(E_OUTOFMEMORY, [&] {
      RowReceiver receiver{onRow, context};
      return ToResult(sqlite3_exec(static_cast<sqlite3*>(database), ToUtf8(sql).c_str(), ForwardRow,
                                   &receiver, nullptr));
    });
  }

  // The results are the column names, then the rows; they last until the next query.
  HRESULT __stdcall Query(HANDLE database, const char* sql, char*** results, int* rowCount,
                          int* columnCount, char**) override {
    return NoThrow(E_OUTOFMEMORY, [&] {
      UniqueTable table;
      int columns = 0;
      const int status = sqlite3_get_table(static_cast<sqlite3*>(database), ToUtf8(sql).c_str(),
                                           table.Put(), rowCount, &columns, nullptr);
      if (status != SQLITE_OK) return E_FAIL;
      results_ = AnsiTexts(table.Get(), (*rowCount + 1) * columns);
      *results = results_.Get();
      if (columnCount) *columnCount = columns;
      return S_OK;
    });
  }

 private:
  AnsiTexts results_;
};

}  // namespace

extern "C" __declspec(dllexport) VltPluginFunction VltPlugin;

HRESULT __stdcall VltPlugin(VltCode code, void** object) {
  switch (code) {
    case VltCode::kInitialise: return ToResult(sqlite3_initialize());
    case VltCode::kCreateDatabase: return HandOut<Database>(object);
  }
  return E_INVALIDARG;
}

}  // namespace kelozipto
