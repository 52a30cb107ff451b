#include "monitor/icon_png_writer.h"

#include <windows.h>

#include <objidl.h>
#include <shellapi.h>

#include <gdiplus.h>

#include <algorithm>
#include <span>
#include <string_view>

#include "base/bytes.h"
#include "base/com.h"
#include "base/files.h"
#include "base/handle.h"
#include "base/paths.h"
#include "base/scope_exit.h"
#include "suite/base_library.h"

namespace kelozipto {
namespace {

using UniqueIcon = Unique<HICON, DestroyIcon>;
using UniqueBitmap = Unique<HBITMAP, DeleteObject>;
using UniqueDc = Unique<HDC, DeleteDC>;
using GdiplusToken = Unique<ULONG_PTR, Gdiplus::GdiplusShutdown>;
using Pixels = std::vector<std::uint32_t>;

constexpr wchar_t kIconFolder[] = L"icon";
constexpr int kIconSize = 32;
constexpr std::uint32_t kAlphaBits = 0xFF000000;

UniqueIcon ExtractFirstIcon(const std::wstring& path) {
  UniqueIcon icon;
  UINT id = 0;
  if (PrivateExtractIconsW(path.c_str(), 0, kIconSize, kIconSize, icon.Put(), &id, 1, 0) != 1 ||
      !icon) {
    ExtractIconExW(path.c_str(), 0, icon.Put(), nullptr, 1);
  }
  return icon;
}

std::optional<Pixels> ReadPixels(HBITMAP bitmap, int width, int height) {
  const UniqueDc dc{CreateCompatibleDC(nullptr)};
  BITMAPINFO format{{.biSize = sizeof(BITMAPINFOHEADER),
                     .biWidth = width,
                     .biHeight = -height,
                     .biPlanes = 1,
                     .biBitCount = 32,
                     .biCompression = BI_RGB}};
  Pixels pixels(static_cast<std::size_t>(width) * height);
  if (!dc || !GetDIBits(dc.Get(), bitmap, 0, height, pixels.data(), &format, DIB_RGB_COLORS)) {
    return std::nullopt;
  }
  return pixels;
}

bool HasAlpha(std::uint32_t pixel) { return (pixel & kAlphaBits) != 0; }

// Empty when GDI+ does not start.
GdiplusToken StartGdiplus() {
  const Gdiplus::GdiplusStartupInput input;
  ULONG_PTR token = 0;
  return GdiplusToken{Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok ? token : 0};
}

std::optional<CLSID> FindPngEncoder() {
  UINT count = 0;
  UINT size = 0;
  if (Gdiplus::GetImageEncodersSize(&count, &size) != Gdiplus::Ok) return std::nullopt;
  // The encoders' texts are stored behind them.
  std::vector<Gdiplus::ImageCodecInfo> encoders(size / sizeof(Gdiplus::ImageCodecInfo) + 1);
  if (Gdiplus::GetImageEncoders(count, size, encoders.data()) != Gdiplus::Ok) return std::nullopt;
  for (const auto& encoder : std::span{encoders}.first(count)) {
    if (std::wstring_view{encoder.MimeType} == L"image/png") return encoder.Clsid;
  }
  return std::nullopt;
}

std::optional<Bytes> ReadWholeStream(IStream& stream) {
  STATSTG status{};
  if (FAILED(stream.Stat(&status, STATFLAG_NONAME)) ||
      FAILED(stream.Seek({}, STREAM_SEEK_SET, nullptr))) {
    return std::nullopt;
  }
  Bytes bytes(status.cbSize.LowPart);
  ULONG read = 0;
  if (FAILED(stream.Read(bytes.data(), bytes.size(), &read)) || read != bytes.size()) {
    return std::nullopt;
  }
  return bytes;
}

std::optional<Bytes> EncodePng(IconBitmap image) {
  namespace flat = Gdiplus::DllExports;

  const GdiplusToken gdiplus = StartGdiplus();
  const auto encoder = gdiplus ? FindPngEncoder() : std::nullopt;
  ComPtr<IStream> stream;
  if (!encoder || FAILED(CreateStreamOnHGlobal(nullptr, TRUE, stream.Put()))) return std::nullopt;

  Gdiplus::GpBitmap* bitmap = nullptr;
  const int stride = image.width * static_cast<int>(sizeof image.pixels.front());
  if (flat::GdipCreateBitmapFromScan0(image.width, image.height, stride, PixelFormat32bppARGB,
                                      reinterpret_cast<BYTE*>(image.pixels.data()),
                                      &bitmap) != Gdiplus::Ok) {
    return std::nullopt;
  }
  const ScopeExit dispose{[&] { flat::GdipDisposeImage(bitmap); }};
  if (flat::GdipSaveImageToStream(bitmap, stream.Get(), &*encoder, nullptr) != Gdiplus::Ok) {
    return std::nullopt;
  }
  return ReadWholeStream(*stream);
}

}  // namespace

std::optional<IconBitmap> IconToBitmap(HICON icon) {
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return std::nullopt;
  const UniqueBitmap colour{info.hbmColor};
  const UniqueBitmap mask{info.hbmMask};

  BITMAP shape{};
  if (!colour || !GetObjectW(colour.Get(), sizeof shape, &shape)) return std::nullopt;
  auto pixels = ReadPixels(colour.Get(), shape.bmWidth, shape.bmHeight);
  if (!pixels) return std::nullopt;

  if (std::ranges::none_of(*pixels, HasAlpha)) {
    const auto transparent = ReadPixels(mask.Get(), shape.bmWidth, shape.bmHeight);
    if (!transparent) return std::nullopt;
    for (std::size_t i = 0; i < pixels->size(); ++i) {
      if ((*transparent)[i] == 0) (*pixels)[i] |= kAlphaBits;
    }
  }
  return IconBitmap{shape.bmWidth, shape.bmHeight, std::move(*pixels)};
}

std::optional<std::wstring> CIconPngWriter::ExtractIconToPng() const {
  if (sourcePath_.empty()) return std::nullopt;
  const UniqueIcon icon = ExtractFirstIcon(sourcePath_);
  if (!icon) return std::nullopt;

  LoadBaseLibraries();
  const auto digest = DigestText(AsBytes(std::wstring_view{sourcePath_}), kKeyDigestRoom);
  const std::wstring folder = MakeModulePath(kIconFolder);
  if (!digest || digest->empty() || !EnsureFolder(folder)) return std::nullopt;

  const std::wstring path = JoinPath(folder, *digest + L".png");
  // Should this fail because another thread was quicker, its file serves as well.
  if (!FileExists(path)) SaveIconPng(icon.Get(), path);
  return FileExists(path) ? std::optional{path} : std::nullopt;
}

bool CIconPngWriter::SaveIconPng(HICON icon, const std::wstring& path) {
  auto image = IconToBitmap(icon);
  const auto png = image ? EncodePng(std::move(*image)) : std::nullopt;
  return png && WriteBufferToFile(path, *png);
}

}  // namespace kelozipto
