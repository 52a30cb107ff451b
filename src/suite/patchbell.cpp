#include "suite/patchbell.h"

#include <algorithm>

#include "base/command_line.h"
#include "base/paths.h"
#include "base/process.h"

namespace kelozipto {
namespace {

// Programs differ in how they read an escaped quote, so none is passed on. A control character
// could end the argument or the whole line.
std::wstring WithoutQuotesAndControls(std::wstring_view value) {
  std::wstring kept{value};
  std::erase_if(kept, [](wchar_t c) { return c == L'"' || c < L' '; });
  return kept;
}

}  // namespace

std::wstring MakePatchbellCommandLine(std::wstring_view patchbellPath, const UpdateNotice& notice) {
  std::wstring name = WithoutQuotesAndControls(notice.name);
  if (name.find(L' ') != std::wstring::npos) name = QuoteArgument(name);
  return QuoteArgument(patchbellPath) + L" /KTGA=tpv /KW=" + name + L" /Brow=230 /SDLGPATH=" +
         QuoteArgument(WithoutQuotesAndControls(notice.programPath)) + L" /softid=" +
         std::to_wstring(notice.softId);
}

bool StartPatchbell(const UpdateNotice& notice) {
  const std::wstring path = MakeSuitePath(L"Appvault\\Patchbell.exe");
  return static_cast<bool>(StartProgram(path, MakePatchbellCommandLine(path, notice)));
}

}  // namespace kelozipto
