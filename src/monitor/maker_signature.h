// Recognises the suite's own files by their embedded signatures. Any thread.
#pragma once

#include <string>

namespace kelozipto {

// Whether the signature is valid, or merely expired, and its signer is a publisher of the settings.
bool IsSignedByMaker(const std::wstring& path);

}  // namespace kelozipto
