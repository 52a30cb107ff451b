#include "support/cloud_server.h"

#include <winsock2.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "base/paths.h"
#include "base/scope_exit.h"
#include "base/text.h"
#include "support/text_files.h"
#include "support/waiting.h"

namespace kelozipto::test {
namespace {

// The server's names, in the order of the enumerations.
constexpr const char* kEncodings[] = {"plain",  "wrapped", "gzip",      "gzip_bomb",  "event0",
                                      "event1", "event2",  "exe_event", "name_digest"};
constexpr const char* kManners[] = {"whole",     "as_gzip", "redirect",
                                    "cut_short", "nothing", "endless"};

// Over a plain socket, so that steering the server does not depend on what is being tested.
std::string Exchange(int port, std::string_view request) {
  WSADATA version;
  Require(WSAStartup(MAKEWORD(2, 2), &version) == 0, "start the sockets");
  const SOCKET connection = socket(AF_INET, SOCK_STREAM, 0);
  const ScopeExit cleanUp{[&] {
    closesocket(connection);
    WSACleanup();
  }};
  sockaddr_in address{AF_INET, htons(static_cast<u_short>(port))};
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  Require(connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
              std::cmp_equal(send(connection, request.data(), request.size(), 0), request.size()),
          "reach the cloud server");

  std::string response;
  char piece[4096];
  for (int count; (count = recv(connection, piece, sizeof piece, 0)) > 0;) {
    response.append(piece, count);
  }
  return response;
}

std::string TakeField(std::string_view& line) {
  const std::size_t end = line.find('\t');
  const std::string field{line.substr(0, end)};
  line.remove_prefix(std::min(field.size() + 1, line.size()));
  return field;
}

}  // namespace

CloudServer::CloudServer() : port_(ParseInt(TextOrEmpty(std::getenv("CLOUD_SERVER_PORT")))) {
  Require(port_ != 0, "find the cloud server: is the test declared with CLOUD_SERVER?");
  Reset();
  WriteTextFile(MakeModulePath(L"Kelozipto.ini"), Control("settings", Url("")));
}

std::string CloudServer::Url(std::string_view path) const {
  return Format("http://127.0.0.1:%d", port_).append(path);
}

void CloudServer::Serve(const std::string& path, const CloudReply& reply) const {
  Control(Format("reply?path=%s&manner=%s&status=%d", path.c_str(),
                 kManners[static_cast<int>(reply.manner)], reply.status),
          Encode(reply.encoding, reply.payload));
}

void CloudServer::ServeConfig(const std::string& sections, const std::string& path) const {
  Serve(path, {R"({"errno":0,"data":{"JS":{"perfconfig":)" + sections + "}}}", Encoding::kWrapped});
}

std::string CloudServer::Encode(Encoding encoding, std::string_view payload) const {
  return Control(Format("encode?encoding=%s", kEncodings[static_cast<int>(encoding)]), payload);
}

std::vector<CloudRequest> CloudServer::Requests(const std::string& path) const {
  std::vector<CloudRequest> requests;
  for (const std::string& line : Split(Control("arrived?path=" + path), '\n')) {
    std::string_view rest = line;
    requests.push_back({TakeField(rest), TakeField(rest), TakeField(rest), TakeField(rest)});
    Require(rest.empty(), "send a request that the server accepts: " + std::string{rest});
  }
  return requests;
}

std::vector<CloudRequest> CloudServer::WaitForRequests(const std::string& path,
                                                       std::size_t count) const {
  std::vector<CloudRequest> requests;
  Require(WaitUntil([&] { return (requests = Requests(path)).size() >= count; }),
          "see a request for " + path);
  return requests;
}

void CloudServer::Reset() const { Control("reset"); }

std::string CloudServer::Control(const std::string& command, std::string_view body) const {
  constexpr std::string_view kEndOfHead = "\r\n\r\n";
  const std::string response =
      Exchange(port_, Format("POST /control/%s HTTP/1.0\r\nContent-Length: %u\r\n\r\n",
                             command.c_str(), body.size())
                          .append(body));
  Require(response.starts_with("HTTP/1.0 200"), "have the cloud server " + command);
  return response.substr(response.find(kEndOfHead) + kEndOfHead.size());
}

}  // namespace kelozipto::test
