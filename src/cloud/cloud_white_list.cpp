#include "cloud/cloud_white_list.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

#include <pugixml.hpp>

#include "base/files.h"
#include "base/numbers.h"
#include "base/paths.h"
#include "base/settings.h"
#include "base/text.h"

namespace kelozipto {
namespace {

constexpr wchar_t kWhiteListFile[] = L"cloudwhitefile.dat";
constexpr std::size_t kMaxFileBytes = 2 * kMiB;

// A character outside the alphabet counts as 0.
std::uint32_t SextetOf(char character) {
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::size_t value = kAlphabet.find(character);
  return value == std::string_view::npos ? 0 : value;
}

// Refuses nothing. A last group that is cut short is read as though it were padded.
std::string DecodeLenientBase64(std::string_view text) {
  std::string bytes;
  while (text.size() >= 2) {
    if (text.front() == '\r' || text.front() == '\n') {
      text.remove_prefix(1);
      continue;
    }
    std::string group{text.substr(0, 4)};
    text.remove_prefix(group.size());
    group.resize(4, '=');

    std::uint32_t value = 0;
    for (const char character : group) value = value << 6 | SextetOf(character);
    bytes += static_cast<char>(value >> 16);
    if (group[2] == '=') continue;
    bytes += static_cast<char>(value >> 8);
    if (group[3] != '=') bytes += static_cast<char>(value);
  }
  return bytes;
}

std::vector<std::wstring> SplitList(const pugi::xml_node& list) {
  if (ParseInt(list.attribute("count").value()) == 0) return {};
  std::wstring text = Utf8ToCString(list.text().get());
  std::erase_if(text, [](wchar_t character) {
    return std::wstring_view{L"\t\n\v\r"}.find(character) != std::wstring_view::npos;
  });
  return Split(text, L'|');
}

}  // namespace

std::string DecodeWhiteListFile(ByteView file, std::string_view key) {
  std::string text = DecodeLenientBase64(AsText(file));
  // The key does not repeat: its first letter serves for all that lies beyond it.
  for (std::size_t i = 0; i < text.size() && !key.empty(); ++i) {
    text[i] ^= key[i < key.size() ? i : 0];
  }
  return text.substr(0, text.find('\0'));
}

std::optional<WhiteListContent> ParseWhiteList(std::string_view document) {
  pugi::xml_document xml;
  if (!xml.load_buffer(document.data(), document.size(), pugi::parse_default,
                       pugi::encoding_utf8)) {
    return std::nullopt;
  }
  const pugi::xml_node root = xml.document_element();
  if (root.next_sibling() || std::string_view{root.name()} != "CloudWhiteList") return std::nullopt;

  // The services count only where they follow the processes.
  const pugi::xml_node processes = root.child("Process");
  const pugi::xml_node services =
      processes ? processes.next_sibling("Service") : root.child("Service");
  return WhiteListContent{Utf8ToCString(root.attribute("version").value()), SplitList(processes),
                          SplitList(services)};
}

std::optional<WhiteListContent> ReadWhiteListFile(ByteView file, std::string_view key) {
  if (file.empty() || file.size() > kMaxFileBytes) return std::nullopt;
  return ParseWhiteList(DecodeWhiteListFile(file, key));
}

bool CCloudWhiteList::Load() {
  return Load(MakeModulePath(kWhiteListFile), CurrentSettings().whiteListKey);
}

bool CCloudWhiteList::Load(const std::wstring& path, std::string_view key) {
  const auto file = ReadWholeFile(path, kMaxFileBytes);
  auto content = file ? ReadWhiteListFile(*file, key) : std::nullopt;
  const bool isLoaded = content.has_value();
  *state_.Lock() = {path, std::string{key}, std::move(content).value_or(WhiteListContent{})};
  return isLoaded;
}

bool CCloudWhiteList::ReplaceFile(ByteView file) const {
  const auto [path, key] = [&] {
    const auto state = state_.Lock();
    return std::pair{state->path, state->key};
  }();
  return !path.empty() && ReadWhiteListFile(file, key) && WriteBufferToFile(path, file);
}

bool CCloudWhiteList::IsProcessWhite(std::wstring_view name) const {
  const auto state = state_.Lock();
  return std::ranges::any_of(state->content.processNames, [&](const std::wstring& white) {
    return white.size() == name.size() && EqualsNoCase(white, name);
  });
}

bool CCloudWhiteList::IsServiceWhite(std::wstring_view name) const {
  const auto state = state_.Lock();
  const std::vector<std::wstring>& names = state->content.serviceNames;
  return std::ranges::find(names, name) != names.end();
}

}  // namespace kelozipto
