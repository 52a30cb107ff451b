// Names the publisher that vouches for a file through a system catalogue. Any thread.
#pragma once

#include <optional>
#include <string>

namespace kelozipto {

// The signer of the catalogue that lists the file. A signature embedded in the file does not count.
std::optional<std::wstring> GetFileSignerName(const std::wstring& path);

// The display name of a catalogue's first signer. The signature itself is not verified.
std::optional<std::wstring> GetCatalogSignerName(const std::wstring& catalogPath);

}  // namespace kelozipto
