#include "cloud/name_digest.h"

#include <map>
#include <optional>

#include "base/bytes.h"
#include "base/lock.h"
#include "base/settings.h"
#include "base/text.h"
#include "suite/base_library.h"

namespace kelozipto {
namespace {

using DigestsByName = std::map<std::wstring, std::wstring>;

Guarded<DigestsByName>& KnownDigests() {
  static auto& digests = *new Guarded<DigestsByName>;
  return digests;
}

std::optional<std::wstring> FindKnownDigest(const std::wstring& name) {
  const auto digests = KnownDigests().Lock();
  const auto found = digests->find(name);
  if (found == digests->end()) return std::nullopt;
  return found->second;
}

std::wstring ComputeNameDigest(const std::wstring& name) {
  const std::string salted = CStringToCodePage936(name) + CurrentSettings().nameDigestSalt;
  return DigestText(AsBytes(salted), kNameDigestRoom).value_or(L"");
}

}  // namespace

std::wstring GetStatNameDigest(std::wstring_view name) {
  const std::wstring lowerName = ToLower(name);
  if (const auto known = FindKnownDigest(lowerName)) return *known;
  std::wstring digest = ComputeNameDigest(lowerName);
  if (!digest.empty()) KnownDigests().Lock()->emplace(lowerName, digest);
  return digest;
}

}  // namespace kelozipto
