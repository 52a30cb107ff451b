#include "suite/cloud_query_library.h"

#include <windows.h>

#include <string>

#include <doctest/doctest.h>

#include "base/files.h"
#include "base/handle.h"
#include "base/paths.h"
#include "base/thread.h"
#include "support/bad_libraries/bad_libraries.h"
#include "support/sample_program.h"
#include "support/text_files.h"
#include "support/waiting.h"

namespace kelozipto {
namespace {

struct Cloud {
  Cloud() { DeleteFileW(cachePath.c_str()); }

  bool Open(const std::wstring& path = MakeSuitePath(kCloudQueryLibraryFile)) {
    REQUIRE(library.Load(path));
    return library.OpenCache(cachePath);
  }

  void Ask(std::wstring_view key, std::wstring_view text) {
    queries.SetText(queries.Add(key), text);
  }

  const std::wstring cachePath = MakeSuitePath(L"deepscan\\test.hg");
  CCloudQueryLib library;
  SmartQueryArray queries;
};

TEST_CASE_FIXTURE(Cloud, "a batch is answered from the verdict files, and nothing outside it") {
  test::GiveVerdict(L"updater.exe", "\xEF\xBB\xBF<程序/>");
  test::GiveVerdict(L"spooler", "<service/>");
  test::WriteTextFile(MakeSuitePath(L"deepscan\\verdicts\\hardware.xml"), "<hardware/>");
  test::WriteTextFile(MakeSuitePath(L"deepscan\\outside.service.xml"), "<outside/>");
  const struct {
    std::wstring key, query, reply;
  } cases[] = {
      {L"C:\\Updater.exe", L"before", L"before"},
      {L"C:\\Updater.exe", L"js.MEM:1", L"<程序/>"},
      {L"C:\\Updater.exe", L"js.sNAME:Spooler||js.MEM:1", L"<service/>"},
      {L"C:\\Updater.exe", L"js.sNAME:..\\outside", L""},
      {L"C:\\unknown.exe", L"js.MEM:1", L""},
      {L"", L"js.memsize:1", L"<hardware/>"},
      {L"C:\\Updater.exe", L"after", L"after"},
  };
  for (const auto& row : cases) Ask(row.key, row.query);

  REQUIRE(Open());
  CHECK_FALSE(library.NetQuery(queries, 1, queries.Size()));
  CHECK(library.NetQuery(queries, 1, queries.Size() - 2));
  for (std::size_t i = 0; i < queries.Size(); ++i) CHECK(queries.Text(i) == cases[i].reply);

  const std::string log = test::ReadTextFile(cachePath);
  CHECK(log.starts_with("C:\\Updater.exe\tjs.MEM:1\n"));
  CHECK(log.ends_with("\n\tjs.memsize:1\n\n"));
}

TEST_CASE_FIXTURE(Cloud, "the log of queries starts afresh when it is full") {
  test::WriteTextFile(cachePath, std::string(1024 * 1024, 'x'));
  Ask(L"a.exe", L"js.MEM:1");
  REQUIRE(Open());
  CHECK(library.NetQuery(queries, 0, 1));
  CHECK(test::ReadTextFile(cachePath) == "a.exe\tjs.MEM:1\n\n");
}

TEST_CASE_FIXTURE(Cloud, "file facts are those that were asked for") {
  const std::wstring path = test::InstallSample(L"facts.exe");
  REQUIRE(Open());
  const FileFacts all =
      library.CacheQueryHips(path, kFileFactValue | kFileFactSigner | kFileFactVersion).value();
  CHECK(all.company == sample::kCompany);
  CHECK(all.description == sample::kDescription);
  CHECK(all.version == sample::kVersion);
  CHECK(all.originalName == L"sample.exe");
  CHECK(all.productName == sample::kProduct);
  CHECK(all.internalName.empty());
  CHECK(all.fileValue != FileValue{});

  const FileFacts signer = library.CacheQueryHips(path, kFileFactSigner).value();
  CHECK(signer.signer == sample::kCompany);
  CHECK(signer.productName.empty());
  CHECK_FALSE(library.CacheQueryHips(L"C:\\missing.exe", kFileFactSigner));
}

TEST_CASE_FIXTURE(Cloud, "a library that is missing, faults or was forgotten leaves the question") {
  CHECK_FALSE(library.Load(L""));
  SUBCASE("missing") { CHECK_FALSE(Open(L"C:\\missing.dll")); }
  SUBCASE("faulting") { CHECK(Open(sample::kFaultingQueryLibrary)); }
  SUBCASE("forgotten") {
    CHECK(Open());
    library.Forget();
  }
  Ask(L"C:\\a.exe", L"js.MEM:1");
  CHECK_FALSE(library.CacheQuery(queries, 0));
  CHECK_FALSE(library.CacheQueryHips(test::InstallSample(L"facts.exe"), kFileFactSigner));
  CHECK_FALSE(library.NetQuery(queries, 0, 1));
  library.CancelQuery();
  CHECK(queries.Key(0) == L"C:\\a.exe");
  CHECK(queries.Text(0) == L"js.MEM:1");
}

TEST_CASE_FIXTURE(Cloud, "another thread cancels a query that blocks") {
  const UniqueHandle blocks{sample::OpenQueryBlocksEvent()};
  REQUIRE(Open(sample::kBlockingQueryLibrary));
  Ask(L"C:\\a.exe", L"js.MEM:1");
  CHECK_FALSE(library.CacheQuery(queries, 0));

  Thread worker;
  worker.Start([&] { library.NetQuery(queries, 0, 1); });
  CHECK(WaitFor(blocks.Get(), test::kPatience));
  library.CancelQuery();
  library.Forget();
  CHECK(worker.Join(test::kPatience));
}

TEST_CASE_FIXTURE(Cloud, "a cache is opened with the agreed block, and closed by the next") {
  const std::wstring first = L"C:\\first.hg";
  REQUIRE(library.Load(sample::kBlockingQueryLibrary));
  REQUIRE(library.OpenCache(first));

  std::string expected(4308, '\0');
  const auto put = [&](std::size_t offset, ByteView bytes) {
    expected.replace(offset, bytes.size(), AsText(bytes));
  };
  put(0, AsBytes(4308));
  put(4, AsBytes(L"ZodaZuvo"));
  put(64, AsBytes(L"durer"));
  put(124, AsBytes(0x1400000));
  put(132, AsBytes(first));
  put(3772, AsBytes(50000));
  put(3776, AsBytes(1));
  CHECK(test::ReadTextFile(first) == expected);

  CHECK(library.OpenCache(L"C:\\second.hg"));
  CHECK_FALSE(FileExists(first));
}

}  // namespace
}  // namespace kelozipto
