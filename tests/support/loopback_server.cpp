#include "support/loopback_server.h"

#include <winsock2.h>

#include <utility>

#include "base/text.h"
#include "support/waiting.h"

namespace kelozipto::test {
namespace {

bool IsReadable(SOCKET socket) {
  fd_set sockets{1, {socket}};
  timeval pause{0, 20'000};
  return select(0, &sockets, nullptr, nullptr, &pause) > 0;
}

bool ReceiveMore(SOCKET connection, std::string& received) {
  char piece[4096];
  const int count = recv(connection, piece, sizeof piece, 0);
  if (count > 0) received.append(piece, count);
  return count > 0;
}

bool IsWholeRequest(std::string_view request) {
  constexpr std::string_view kEndOfHead = "\r\n\r\n";
  constexpr std::string_view kLengthHeader = "\r\nContent-Length:";
  const std::size_t end = request.find(kEndOfHead);
  if (end == request.npos) return false;
  const std::size_t header = request.substr(0, end).find(kLengthHeader);
  const int length =
      header == request.npos ? 0 : ParseInt(request.substr(header + kLengthHeader.size()));
  return request.size() >= end + kEndOfHead.size() + length;
}

std::string PathOf(const std::string& request) {
  const std::size_t start = request.find(' ') + 1;
  return request.substr(start, request.find_first_of(" ?", start) - start);
}

}  // namespace

std::string HttpResponse(int status, std::string_view body, std::string_view headers) {
  return Format("HTTP/1.1 %d Status\r\nConnection: close\r\nContent-Length: %u\r\n", status,
                body.size())
      .append(headers)
      .append("\r\n")
      .append(body);
}

LoopbackServer::LoopbackServer() {
  WSADATA version;
  Require(WSAStartup(MAKEWORD(2, 2), &version) == 0, "start the sockets");
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{AF_INET};
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  auto* const generic = reinterpret_cast<sockaddr*>(&address);
  int size = sizeof address;
  Require(bind(listener_, generic, size) == 0 && listen(listener_, SOMAXCONN) == 0 &&
              getsockname(listener_, generic, &size) == 0,
          "listen");
  port_ = ntohs(address.sin_port);

  thread_.Start([this] {
    while (!stopping_) {
      if (!IsReadable(listener_)) continue;
      const SOCKET connection = accept(listener_, nullptr, nullptr);
      Answer(connection);
      closesocket(connection);
    }
  });
}

LoopbackServer::~LoopbackServer() {
  stopping_ = true;
  thread_.Join();
  closesocket(listener_);
  WSACleanup();
}

void LoopbackServer::Serve(const std::string& path, std::string response) {
  state_.Lock()->responses[path] = std::move(response);
}

std::string LoopbackServer::Url(std::string_view path) const {
  return Format("http://127.0.0.1:%u", port_).append(path);
}

void LoopbackServer::Answer(UINT_PTR connection) {
  std::string request;
  while (!IsWholeRequest(request)) {
    if (!ReceiveMore(connection, request)) return;
  }
  std::string response = HttpResponse(404, "not found");
  {
    const auto state = state_.Lock();
    state->requests.push_back(request);
    const auto found = state->responses.find(PathOf(request));
    if (found != state->responses.end()) response = found->second;
  }
  if (!response.empty()) {
    send(connection, response.data(), response.size(), 0);
    return;
  }
  while (!stopping_ && !IsReadable(connection)) {
  }
}

}  // namespace kelozipto::test
