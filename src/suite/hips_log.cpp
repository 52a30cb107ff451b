#include "suite/hips_log.h"

#include "base/file_version.h"
#include "base/files.h"
#include "base/library.h"
#include "base/paths.h"
#include "base/text.h"

namespace kelozipto {
namespace {

constexpr wchar_t kLibraryPath[] = L"ipc\\HipsLog.dll";
constexpr wchar_t kLogDataPath[] = L"ipc\\galaxy2.dat";

}  // namespace

std::optional<HipsLog> HipsLog::Open() {
  if (!FileExists(MakeSuitePath(kLogDataPath))) return std::nullopt;
  // A reader cannot be released, so its library never is.
  const HMODULE library = LoadLibraryByPath(MakeSuitePath(kLibraryPath)).Release();
  HipsLog log;
  if (IsParentFileVersionAtLeast(kLibraryPath, 1, 0, 1031)) {
    log.createSessionReader_ =
        FindFunction<CreateHipsLogReaderExFunction>(library, "CreateHipsLogReaderEx");
  } else {
    log.createReader_ = FindFunction<CreateHipsLogReaderFunction>(library, "CreateHipsLogReader");
  }
  if (!log.createSessionReader_ && !log.createReader_) return std::nullopt;
  return log;
}

bool HipsLog::ReadEntries(DWORD session,
                          const std::function<void(const HipsLogEvent&)>& visit) const {
  IHipsLogReader* reader = UsesSession() ? createSessionReader_(TRUE, session) : createReader_();
  if (!reader) return false;

  const std::wstring path = MakeSuitePath(kLogDataPath);
  HipsLogEntry entry{};
  for (BOOL read = reader->ReadFirst(path.c_str(), &entry); read; read = reader->ReadNext(&entry)) {
    visit({entry.unixTime, FieldText(entry.text)});
    entry = {};
  }
  return true;
}

}  // namespace kelozipto
