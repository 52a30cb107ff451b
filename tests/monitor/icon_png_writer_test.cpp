#include "monitor/icon_png_writer.h"

#include <windows.h>

#include <cstdint>
#include <vector>

#include <doctest/doctest.h>

#include "base/paths.h"
#include "support/png_pixels.h"
#include "support/sample_program.h"
#include "support/text_files.h"

namespace kelozipto {
namespace {

using Pixels = std::vector<std::uint32_t>;

// The PNG of an icon of two by two pixels, whose mask hides the top left one.
std::vector<Pixels> SavedIcon(const Pixels& colours) {
  const std::uint8_t maskRows[] = {0x80, 0, 0, 0};
  const Unique<HBITMAP, DeleteObject> mask{CreateBitmap(2, 2, 1, 1, maskRows)};
  const Unique<HBITMAP, DeleteObject> colour{CreateBitmap(2, 2, 1, 32, colours.data())};
  ICONINFO info{.fIcon = TRUE, .hbmMask = mask.Get(), .hbmColor = colour.Get()};
  const Unique<HICON, DestroyIcon> icon{CreateIconIndirect(&info)};

  const std::wstring path = MakeModulePath(L"saved.png");
  REQUIRE(CIconPngWriter::SaveIconPng(icon.Get(), path));
  return test::ReadPngPixels(path);
}

TEST_CASE("An icon's transparency comes from its alpha channel, or else from its mask") {
  CHECK(SavedIcon({0, 0xFF0000, 0x00FF00, 0}) ==
        std::vector<Pixels>{{0, 0xFFFF0000}, {0xFF00FF00, 0xFF000000}});
  CHECK(SavedIcon({0xFF0000FF, 0x80FF0000, 0, 0}) ==
        std::vector<Pixels>{{0xFF0000FF, 0x80FF0000}, {0, 0}});
}

TEST_CASE("Each program has one icon file, which is written once") {
  const CIconPngWriter writer{test::InstallSample(L"painted.exe")};
  const auto png = writer.ExtractIconToPng();
  REQUIRE(png);
  CHECK(FolderOf(*png) == MakeModulePath(L"icon"));
  CHECK(test::ReadPngPixels(*png).size() == 32);
  CHECK(CIconPngWriter{test::InstallSample(L"other.exe")}.ExtractIconToPng() != png);

  test::WriteTextFile(*png, "as it was");
  CHECK(writer.ExtractIconToPng() == png);
  CHECK(test::ReadTextFile(*png) == "as it was");
}

TEST_CASE("A file without icons gets no icon file") {
  for (const std::wstring& path : {std::wstring{}, HostPath(), MakeModulePath(L"absent.exe")}) {
    CAPTURE(path);
    CHECK_FALSE(CIconPngWriter{path}.ExtractIconToPng());
  }
}

}  // namespace
}  // namespace kelozipto
