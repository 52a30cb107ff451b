#include "optimise/program_options.h"

#include <cstdint>

#include "base/bytes.h"
#include "base/ini_file.h"
#include "base/numbers.h"
#include "base/paths.h"
#include "base/text.h"
#include "suite/base_library.h"

namespace kelozipto {
namespace {

// The network monitor's file, with a section for each program that the user ever set up.
constexpr std::uint64_t kMaxSettingsBytes = 4 * kMiB;

}  // namespace

std::wstring GetNetmopPath() { return MakeSuitePath(L"netmon\\netmop.db"); }

std::wstring GetProgramSection(std::wstring_view imagePath) {
  constexpr std::wstring_view kExtension = L".exe";
  const std::wstring path = ToLower(imagePath);
  // Whatever the library answers, the text that it leaves names the section, as in the network
  // monitor.
  const std::wstring digest =
      path.empty() ? L""
                   : DigestTextAsWritten(AsBytes(std::wstring_view{path}), kSignatureDigestRoom);

  // The network monitor drops the last four characters wherever the extension stands.
  std::wstring name = FileNameOf(path);
  if (name.find(kExtension) != name.npos) name.resize(name.size() - kExtension.size());
  return digest + L'_' + name;
}

ProgramOption GetProgramOption(std::wstring_view imagePath, const std::wstring& filePath) {
  const IniFile file{filePath, kMaxSettingsBytes};
  return static_cast<ProgramOption>(file.ReadInt(GetProgramSection(imagePath), L"op"));
}

}  // namespace kelozipto
