#include "suite/net_library.h"

#include <windows.h>

#include <stdexcept>
#include <string>

#include <doctest/doctest.h>

#include "base/paths.h"
#include "base/text.h"
#include "suite/net_transfer.h"
#include "support/bad_libraries/bad_libraries.h"
#include "support/loopback_server.h"
#include "support/text_files.h"
#include "support/waiting.h"

namespace kelozipto {
namespace {

using namespace std::string_view_literals;
using test::HttpResponse;
using test::kPatience;

struct Network {
  Network() { REQUIRE(loader.EnsureLoaded(MakeSuitePath(kNetLibraryFile))); }

  NetTransfer TransferTo(const std::string& url) const {
    NetTransfer transfer = NetTransfer::Create(loader).value();
    REQUIRE(transfer.Set(NetTextOption::kUrl, url) == kNetOk);
    REQUIRE(transfer.Set(NetTextOption::kProxy, "") == kNetOk);
    return transfer;
  }

  std::wstring WideUrl(std::string_view path) const { return AnsiToCString(server.Url(path)); }

  test::LoopbackServer server;
  CNetBaseLoader loader;
};

auto AppendTo(std::string& text) {
  return [&text](ByteView piece) { return !text.append(AsText(piece)).empty(); };
}

TEST_CASE("a network library that fails to initialise is freed, and nothing can be transferred") {
  CNetBaseLoader loader;
  CHECK_FALSE(loader.EnsureLoaded(sample::kRefusingNetLibrary));
  CHECK_FALSE(GetModuleHandleW(sample::kRefusingNetLibrary));
  CHECK_FALSE(loader.EnsureLoaded(MakeSuitePath(kNetLibraryFile)));
  CHECK_FALSE(NetTransfer::Create(loader));
  CHECK_FALSE(loader.SendUrl(L"http://127.0.0.1/", 1s));
}

TEST_CASE_FIXTURE(Network, "a transfer sends its headers and body, and hands over the response") {
  server.Serve("/post", HttpResponse(201, "answer", "X-Reply: yes\r\n"));
  NetTransfer transfer = TransferTo(server.Url("/post"));
  CHECK(transfer.AddHeader("X-One: 1"));
  CHECK(transfer.AddHeader("X-Two: 2"));
  CHECK(transfer.SetPostBody(AsBytes(std::string{"a\0b"sv})) == kNetOk);

  std::string body;
  std::string head;
  CHECK(transfer.Perform({.onBody = AppendTo(body), .onHeader = AppendTo(head)}) == kNetOk);
  CHECK(transfer.GetResponseCode() == 201);
  CHECK(body == "answer");
  CHECK(head.find("X-Reply: yes\r\n") != head.npos);
  const std::string request = server.Requests().at(0);
  CHECK(request.find("X-One: 1\r\nX-Two: 2\r\n") != request.npos);
  CHECK(request.ends_with("\r\n\r\na\0b"sv));
}

TEST_CASE_FIXTURE(Network, "form fields keep their exact bytes") {
  NetTransfer transfer = TransferTo(server.Url("/form"));
  CHECK(transfer.AddFormField("params", AsBytes(std::string{"a\0b"sv})));
  CHECK(transfer.AddFormField("empty", {}));
  CHECK(transfer.Perform({}) == kNetOk);
  CHECK(transfer.GetResponseCode() == 404);
  const std::string request = server.Requests().at(0);
  CHECK(request.find("name=\"params\"\r\n\r\na\0b\r\n--"sv) != request.npos);
  CHECK(request.find("name=\"empty\"\r\n\r\n\r\n--") != request.npos);
}

TEST_CASE_FIXTURE(Network, "a handler stops a transfer, even one that gets no response") {
  server.Serve("/body", HttpResponse(200, "answer"));
  server.Serve("/silent", "");
  const auto untilAsked = [&](const NetProgress&) { return server.Requests().empty(); };
  const auto throwing = [](ByteView) -> bool { throw std::runtime_error{"full"}; };
  CHECK(TransferTo(server.Url("/silent")).Perform({.onProgress = untilAsked}) != kNetOk);
  CHECK(TransferTo(server.Url("/body")).Perform({.onBody = throwing}) != kNetOk);
}

TEST_CASE_FIXTURE(Network, "only a whole, successful download replaces the file") {
  const std::wstring path = MakeModulePath(L"图标.png");
  server.Serve("/moved", HttpResponse(302, "gone", "Location: /icon\r\n"));
  server.Serve("/icon", HttpResponse(200, "picture"));
  server.Serve("/cut", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npart");
  server.Serve("/silent", "");

  CHECK(loader.DownloadToFile(WideUrl("/moved"), path, kPatience));
  CHECK_FALSE(loader.DownloadToFile(WideUrl("/missing"), path, kPatience));
  CHECK_FALSE(loader.DownloadToFile(WideUrl("/cut"), path, kPatience));
  CHECK_FALSE(loader.DownloadToFile(WideUrl("/silent"), path, 200ms));
  CHECK(test::ReadTextFile(path) == "picture");
}

TEST_CASE_FIXTURE(Network, "a URL is sent as it stands, and none reaches a local file") {
  server.Serve("/stat", HttpResponse(200, "dropped"));
  CHECK(loader.SendUrl(WideUrl("/stat?k=1%2c2"), kPatience));
  CHECK(server.Requests().at(0).starts_with("GET /stat?k=1%2c2 "));

  test::WriteTextFile(L"C:\\secret.txt", "secret");
  CHECK_FALSE(loader.DownloadToFile(L"file:///C:/secret.txt", L"C:\\copy.txt", kPatience));
  CHECK(TransferTo("file:///C:/secret.txt").Perform({}) != kNetOk);
}

}  // namespace
}  // namespace kelozipto
