#include "cloud/http_request.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <doctest/doctest.h>

#include "base/thread.h"
#include "cloud/beacons.h"
#include "cloud/http_get.h"
#include "online_fixture.h"

namespace kelozipto::test {
namespace {

using namespace std::string_literals;

struct HttpFixture : OnlineFixture {
  std::optional<std::string> GetBuffer(const std::wstring& url, DWORD timeoutMs = INFINITE) {
    BYTE unset = 0;
    BYTE* buffer = &unset;
    DWORD size = 0;
    if (!HttpGetBuffer(url.c_str(), &buffer, &size, timeoutMs, &tasks)) {
      CHECK(buffer == nullptr);
      return std::nullopt;
    }
    const std::string body{AsText({buffer, size})};
    FreeHttpBuffer(buffer);
    return body;
  }
};

TEST_CASE_FIXTURE(HttpFixture, "A body is handed out with a terminator, and a beacon follows") {
  server.Serve("/file", {"ab\0de"s});
  CHECK(GetBuffer(Url("/file?a=1")) == "ab\0de\0"s);
  CHECK(Beacons() == std::vector{Beacon1200(1, 0)});

  const CloudRequest request = server.Requests("/file").at(0);
  CHECK(request.method == "GET");
  CHECK(request.target == "/file?a=1");
  CHECK(request.headers.find("Pragma: no-cache;") != std::string::npos);
  CHECK(request.headers.find("Accept-Encoding: gzip;") != std::string::npos);

  BYTE* buffer = nullptr;
  DWORD size = 0;
  CHECK_FALSE(HttpGetBuffer(nullptr, &buffer, &size, 0, &tasks));
  CHECK_FALSE(HttpGetBuffer(Url("/file").c_str(), nullptr, &size, 0, &tasks));
  CHECK_FALSE(HttpGetBuffer(Url("/file").c_str(), &buffer, nullptr, 0, &tasks));
  CHECK(server.Requests("/file").size() == 1);
}

TEST_CASE_FIXTURE(HttpFixture, "A body is inflated once, and only when its own response says so") {
  const std::string packed = server.Encode(Encoding::kGzip, "text");
  server.Serve("/twice", {packed, Encoding::kGzip, Manner::kAsGzip});
  CHECK(GetBuffer(Url("/twice")) == packed + '\0');

  server.Serve("/archive", {packed});
  server.Serve("/moved", {"/archive", Encoding::kPlain, Manner::kRedirect});
  CHECK(GetBuffer(Url("/moved")) == packed + '\0');
}

TEST_CASE_FIXTURE(HttpFixture, "Each kind of failure has its result code") {
  const struct {
    CloudReply reply;
    int result;
  } cases[] = {{{"gone", Encoding::kPlain, Manner::kWhole, 404}, 0},
               {{""}, 10010},
               {{"no gzip", Encoding::kPlain, Manner::kAsGzip}, -3},
               {{"half", Encoding::kPlain, Manner::kCutShort}, 18},
               {{kRefusingUrl, Encoding::kPlain, Manner::kRedirect}, 7},
               {{"/x", Encoding::kPlain, Manner::kRedirect}, 47},
               {{"", Encoding::kPlain, Manner::kEndless}, 23},
               {{"", Encoding::kGzipBomb, Manner::kAsGzip}, -4}};
  for (const auto& [reply, result] : cases) {
    server.Reset();
    server.Serve("/x", reply);
    CHECK_FALSE(GetBuffer(Url("/x")));
    CHECK(Beacons() == std::vector{Beacon1200(1, result)});
  }
}

TEST_CASE_FIXTURE(HttpFixture, "A local file is not fetched, not even after a redirect") {
  const std::string file = "file:///C:/Suite/netmon/Kelozipto.ini";
  server.Serve("/moved", {file, Encoding::kPlain, Manner::kRedirect});
  CHECK_FALSE(GetBuffer(Utf8ToCString(file)));
  CHECK_FALSE(GetBuffer(Url("/moved")));
  Beacons(2);
}

TEST_CASE_FIXTURE(HttpFixture, "A silent server is left at the time limit, or on cancellation") {
  server.Serve("/silent", {.manner = Manner::kNothing});
  server.Serve("/slow", {.manner = Manner::kNothing});
  CHECK_FALSE(GetBuffer(Url("/slow"), 200));
  CHECK(Beacons() == std::vector{Beacon1200(1, 28)});

  CancelFlag cancelled = false;
  CHttpRequest request{Url("/silent")};
  request.SetCancelFlag(cancelled);
  Thread canceller;
  canceller.Start([&] {
    server.WaitForRequests("/silent");
    cancelled = true;
  });
  CHECK_FALSE(request.FetchText());
  CHECK(request.GetResultCode() == 42);
}

TEST_CASE_FIXTURE(HttpFixture, "A request that offers no gzip still inflates what comes as such") {
  server.Serve("/file", {"text", Encoding::kGzip, Manner::kAsGzip});
  CMemBufFile sink{kKiB};
  REQUIRE(sink.Write(AsBytes("an earlier, longer body"s)));
  CHttpRequest request{Url("/file")};
  request.SetAcceptGzip(false);
  CHECK(request.Perform(sink));
  CHECK(AsText(sink.View()) == "text\0"s);
  CHECK(server.Requests("/file").at(0).headers.find("Accept-Encoding") == std::string::npos);

  server.Serve("/file", {"half", Encoding::kPlain, Manner::kCutShort});
  CHECK_FALSE(request.Perform(sink));
  CHECK(sink.GetLength() == 0);
}

TEST_CASE_FIXTURE(HttpFixture, "A request goes through its proxy, and never round it") {
  constexpr long kBasicAuthentication = 1;
  const std::string target = "http://cloud.invalid/file";
  server.Serve(target, {"relayed"});
  CHttpRequest request{Utf8ToCString(target)};
  request.SetProxy({ProxyType::kHttp, Url(""), L"user", L"secret", kBasicAuthentication});
  CHECK(request.FetchText() == "relayed");
  CHECK(server.Requests(target).at(0).headers.find(
            "Proxy-Authorization: Basic dXNlcjpzZWNyZXQ=;") != std::string::npos);

  server.Serve("/file", {"direct"});
  CHttpRequest misdirected{Url("/file")};
  misdirected.SetProxy({ProxyType{99}, Url("")});
  CHECK_FALSE(misdirected.FetchText());
  CHECK(server.Requests("/file").empty());
}

TEST_CASE_FIXTURE(HttpFixture, "Each listener hears of its own direction") {
  server.Serve("/file", {std::string(5000, 'x')});
  std::string downloaded;
  std::string uploaded;
  const auto noteIn = [](std::string& note) {
    return [&note](std::uint64_t done, std::uint64_t total) {
      note = std::to_string(done) + '/' + std::to_string(total);
    };
  };
  CHttpRequest request{Url("/file")};
  request.SetPostBody("q=123");
  request.SetDownloadListener(noteIn(downloaded));
  request.SetUploadListener(noteIn(uploaded));
  CHECK(request.FetchText());
  CHECK(downloaded == "5000/5000");
  CHECK(uploaded == "5/5");
}

TEST_CASE_FIXTURE(HttpFixture, "A spared program is reported by the digest of its name") {
  ReportStat955(tasks, L"C:\\游戏\\Game.EXE");
  ReportStat955(tasks, L"c:\\游戏\\game.exe");
  const std::string expected =
      Format("/stat?mid=%ls&type=955&k1=%s&k2=0%%2c0%%2c0%%2c0", GetMachineId().c_str(),
             server.Encode(Encoding::kNameDigest, "c:\\游戏\\game.exe").c_str());
  CHECK(Beacons(2) == std::vector{expected, expected});
}

}  // namespace
}  // namespace kelozipto::test
