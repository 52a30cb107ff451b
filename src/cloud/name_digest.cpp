#include "cloud/name_digest.h"

#include <cstddef>
#include <optional>

#include "base/bounded_map.h"
#include "base/bytes.h"
#include "base/lock.h"
#include "base/settings.h"
#include "base/text.h"
#include "suite/base_library.h"

namespace kelozipto {
namespace {

// A digest is cheap to make again, so only the names of late are kept.
constexpr std::size_t kMaxKnownDigests = 1000;

using DigestsByName = BoundedMap<std::wstring, std::wstring>;

Guarded<DigestsByName>& KnownDigests() {
  static auto& digests = *new Guarded<DigestsByName>{DigestsByName{kMaxKnownDigests}};
  return digests;
}

std::optional<std::wstring> FindKnownDigest(const std::wstring& name) {
  const auto digests = KnownDigests().Lock();
  const std::wstring* const found = digests->Find(name);
  if (!found) return std::nullopt;
  return *found;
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
  if (!digest.empty()) KnownDigests().Lock()->TryEmplace(lowerName, digest);
  return digest;
}

}  // namespace kelozipto
