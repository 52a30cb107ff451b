// Each use of a digest text gives the base library the room agreed for it, and takes what the
// library writes there. A base library that fills all of its room shows that room.
#include <windows.h>

#include <string>

#include <doctest/doctest.h>

#include "base/paths.h"
#include "base/text.h"
#include "cloud/event_requests.h"
#include "cloud/name_digest.h"
#include "monitor/icon_png_writer.h"
#include "optimise/program_options.h"
#include "suite/base_library.h"
#include "suite/base_library_contract.h"
#include "support/bad_libraries/bad_libraries.h"
#include "support/sample_program.h"
#include "support/siblings.h"
#include "support/verdict_fixture.h"
#include "support/waiting.h"

namespace kelozipto::test {
namespace {

// Put in place before anything loads the stand-in, for the life of the process.
struct RoomFillingBase {
  RoomFillingBase() {
    static const MissingSibling standin{kBaseLibraryFile};
    static const bool copied =
        CopyFileW(sample::kRoomFillingBaseLibrary, standin.Path().c_str(), FALSE);
    Require(copied, "put the room-filling base library in place");
    LoadBaseLibraries();
  }

  static std::wstring Filled(DWORD room) { return std::wstring(room, L'r'); }
};

TEST_CASE_FIXTURE(RoomFillingBase,
                  "names, signatures, keys and icon files take the room agreed for each") {
  CHECK(GetStatNameDigest(L"Tool.exe") == Filled(kNameDigestRoom));
  CHECK(SignEventRequest({{L"mid", L"1"}, {L"ver", L"2"}}) == Filled(kSignatureDigestRoom));

  CCloudVerdictCache cache;
  CHECK(Tell(cache, L"c:\\apps\\tool.exe", Reply(L"Tool")) == Filled(kKeyDigestRoom));

  const auto png = CIconPngWriter{InstallSample(L"painted.exe")}.ExtractIconToPng();
  REQUIRE(png);
  CHECK(FileNameOf(*png) == Filled(kKeyDigestRoom) + L".png");
}

TEST_CASE_FIXTURE(RoomFillingBase,
                  "a program's section is what the library writes, even when it fails") {
  const std::wstring section = Filled(kSignatureDigestRoom) + L"_tool";
  CHECK(GetProgramSection(L"C:\\Apps\\Tool.EXE") == section);
  CHECK(GetProgramSection(L"C:\\Failing\\Tool.exe") == section);
  CHECK_FALSE(DigestText(AsBytes(std::wstring_view{L"c:\\failing\\tool.exe"})));
}

}  // namespace
}  // namespace kelozipto::test
