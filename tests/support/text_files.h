// The files that tests put in place and look into. Texts are bytes, written and read as they stand.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "base/ini_file.h"

namespace kelozipto::test {

// An ini file that a test writes or looks into, of any size.
inline IniFile AnyIniFile(std::wstring path) { return IniFile{std::move(path), UINT64_MAX}; }

// Creates the folders on the way. Throws when it cannot write.
void WriteTextFile(const std::wstring& path, std::string_view text);

// Empty when the file cannot be read.
std::string ReadTextFile(const std::wstring& path);

// Sets what the stand-in for the cloud query library answers, such as
// <reply><js name="Updater" adv="3"/></reply>. A name that ends in ".exe" or ".dll" is an image's
// file name, any other a service's name.
void GiveVerdict(std::wstring_view fileOrServiceName, std::string_view xml);
// The cloud says nothing more of it.
void TakeVerdict(std::wstring_view fileOrServiceName);

}  // namespace kelozipto::test
