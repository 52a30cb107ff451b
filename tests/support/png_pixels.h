// Decodes an image file that the library has written.
#pragma once

#include <windows.h>

#include <objidl.h>

#include <gdiplus.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/scope_exit.h"
#include "support/text_files.h"
#include "support/waiting.h"

namespace kelozipto::test {

// ARGB, by row and column. Throws unless the file is a PNG that decodes.
inline std::vector<std::vector<std::uint32_t>> ReadPngPixels(const std::wstring& path) {
  Require(ReadTextFile(path).starts_with("\x89PNG"), "find a PNG file");
  const Gdiplus::GdiplusStartupInput input;
  ULONG_PTR token = 0;
  Require(Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok, "start GDI+");
  const ScopeExit shutDown{[&] { Gdiplus::GdiplusShutdown(token); }};

  Gdiplus::Bitmap image{path.c_str()};
  Require(image.GetLastStatus() == Gdiplus::Ok, "decode the PNG file");
  std::vector<std::vector<std::uint32_t>> rows(image.GetHeight());
  for (UINT y = 0; y < image.GetHeight(); ++y) {
    for (UINT x = 0; x < image.GetWidth(); ++x) {
      Gdiplus::Color colour;
      image.GetPixel(x, y, &colour);
      rows[y].push_back(colour.GetValue());
    }
  }
  return rows;
}

}  // namespace kelozipto::test
