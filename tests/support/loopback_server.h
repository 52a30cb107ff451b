// An HTTP server on 127.0.0.1, inside the test, that sends the bytes it is given and notes what it
// was asked. It serves one connection at a time on a thread of its own.
#pragma once

#include <windows.h>

#include <atomic>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/lock.h"
#include "base/thread.h"

namespace kelozipto::test {

// `headers` are whole lines, each with its "\r\n".
std::string HttpResponse(int status, std::string_view body, std::string_view headers = {});

class LoopbackServer {
 public:
  LoopbackServer();
  ~LoopbackServer();

  // The response to a path, whatever its query; any other path gets a 404. For an empty response
  // the server stays silent until the client gives up.
  void Serve(const std::string& path, std::string response);

  std::string Url(std::string_view path) const;

  // Each with its head and its body, noted before it is answered.
  std::vector<std::string> Requests() const { return state_.Lock()->requests; }
  void ForgetRequests() { state_.Lock()->requests.clear(); }

 private:
  struct State {
    std::map<std::string, std::string> responses;
    std::vector<std::string> requests;
  };

  void Answer(UINT_PTR connection);

  Guarded<State> state_;
  UINT_PTR listener_ = 0;
  WORD port_ = 0;
  std::atomic<bool> stopping_ = false;
  Thread thread_;
};

}  // namespace kelozipto::test
