// The client stops at the first thing that is wrong: after a broken call, nothing can be trusted.
#pragma once

namespace kelozipto::client {

[[noreturn]] void Finish();
[[noreturn]] void Fail(const char* subject, const char* complaint);

}  // namespace kelozipto::client

#define CLIENT_QUOTE(text) #text
#define CLIENT_PLACE(line) __FILE_NAME__ ":" CLIENT_QUOTE(line)
#define REQUIRE(...) \
  ((__VA_ARGS__) ? void() : ::kelozipto::client::Fail(CLIENT_PLACE(__LINE__), #__VA_ARGS__))
