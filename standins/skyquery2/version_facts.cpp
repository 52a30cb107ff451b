#include "skyquery2/version_facts.h"

#include <windows.h>

#include <cstddef>
#include <string>

#include "base/bytes.h"
#include "base/text.h"
#include "suite/bstr.h"

namespace kelozipto {
namespace {

struct TextFact {
  DWORD flag;
  BSTR HipsFileInfoRecord::*field;
  const wchar_t* name;
};

constexpr TextFact kTextFacts[] = {
    {kFileFactSigner, &HipsFileInfoRecord::signer, L"CompanyName"},
    {kFileFactVersion, &HipsFileInfoRecord::company, L"CompanyName"},
    {kFileFactVersion, &HipsFileInfoRecord::description, L"FileDescription"},
    {kFileFactVersion, &HipsFileInfoRecord::version, L"FileVersion"},
    {kFileFactVersion, &HipsFileInfoRecord::internalName, L"InternalName"},
    {kFileFactVersion, &HipsFileInfoRecord::originalName, L"OriginalFilename"},
    {kFileFactVersion, &HipsFileInfoRecord::productName, L"ProductName"},
};

Bytes ReadVersionResource(const std::wstring& path) {
  Bytes resource(GetFileVersionInfoSizeW(path.c_str(), nullptr));
  if (resource.empty() || !GetFileVersionInfoW(path.c_str(), 0, resource.size(), resource.data())) {
    return {};
  }
  return resource;
}

// The system counts a text in characters and anything else in bytes, and believes the file.
ByteView QueryValue(const Bytes& resource, const std::wstring& name, std::size_t unitSize) {
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(resource.data(), name.c_str(), &value, &length)) return {};
  const auto offset = static_cast<std::size_t>(static_cast<BYTE*>(value) - resource.data());
  ByteReader reader{resource};
  if (!reader.Skip(offset)) return {};
  return reader.ReadBytes(length * unitSize).value_or(reader.Rest());
}

std::wstring TextTableOf(const Bytes& resource) {
  constexpr WORD kEnglish = 0x409;
  constexpr WORD kUtf16 = 1200;
  ByteReader translation{QueryValue(resource, L"\\VarFileInfo\\Translation", 1)};
  const WORD language = translation.Read<WORD>().value_or(kEnglish);
  const WORD codePage = translation.Read<WORD>().value_or(kUtf16);
  return Format(L"\\StringFileInfo\\%04x%04x\\", language, codePage);
}

}  // namespace

bool FillFromVersionResource(HipsFileInfoRecord& record) {
  const Bytes resource = ReadVersionResource(BstrText(record.path));
  if (resource.empty()) return false;

  const std::wstring table = TextTableOf(resource);
  for (const auto& [flag, field, name] : kTextFacts) {
    if (!(record.wantedFacts & flag)) continue;
    const std::wstring text = WideTextIn(QueryValue(resource, table + name, sizeof(wchar_t)));
    if (text.empty()) continue;
    ReplaceBstr(record.*field, text);
    record.returnedFacts |= flag;
  }

  ByteReader numbers{QueryValue(resource, L"\\", 1)};
  if ((record.wantedFacts & kFileFactValue) &&
      numbers.Skip(offsetof(VS_FIXEDFILEINFO, dwFileVersionMS))) {
    record.fileValue = numbers.Read<FileValue>().value_or(FileValue{});
    record.returnedFacts |= kFileFactValue;
  }
  return true;
}

}  // namespace kelozipto
