// The files that tests put in place and look into. Texts are bytes, written and read as they stand.
#pragma once

#include <string>
#include <string_view>

namespace kelozipto::test {

// Creates the folders on the way. Throws when it cannot write.
void WriteTextFile(const std::wstring& path, std::string_view text);

// Empty when the file cannot be read.
std::string ReadTextFile(const std::wstring& path);

// Sets what the stand-in for the cloud query library answers, such as
// <reply><js name="Updater" adv="3"/></reply>. A name that ends in ".exe" or ".dll" is an image's
// file name, any other a service's name.
void GiveVerdict(std::wstring_view fileOrServiceName, std::string_view xml);

}  // namespace kelozipto::test
