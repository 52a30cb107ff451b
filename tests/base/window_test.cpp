#include "base/window.h"

#include <windows.h>

#include <memory>
#include <stdexcept>

#include <doctest/doctest.h>

#include "base/paths.h"
#include "base/shared_section.h"
#include "support/recording_window.h"

namespace kelozipto::test {
namespace {

std::optional<LRESULT> AddOrThrow(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER) return wParam + lParam;
  if (message == WM_CLOSE) throw std::runtime_error{"stays inside the procedure"};
  return std::nullopt;
}

TEST_CASE("A message window survives its handler's exception, and takes its class with it") {
  MessageWindow window;
  REQUIRE(window.Create(L"Adder", AddOrThrow));
  CHECK_FALSE(window.Create(L"Adder", AddOrThrow));
  const HWND handle = window.Handle();
  CHECK(FindWindowExW(HWND_MESSAGE, nullptr, L"Adder", nullptr) == handle);
  CHECK(SendMessageW(handle, WM_CLOSE, 0, 0) == 0);
  CREATESTRUCTW forged{.lpszName = L"", .lpszClass = L"Adder"};
  SendMessageW(handle, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&forged));
  CHECK(SendMessageW(handle, WM_USER, 2, 3) == 5);

  DestroyWindow(handle);
  CHECK(window.Handle() == nullptr);
  REQUIRE(window.Create(L"Adder", AddOrThrow));
  window.Destroy();
  WNDCLASSW windowClass;
  CHECK_FALSE(GetClassInfoW(ThisModule(), L"Adder", &windowClass));
}

TEST_CASE("A posted block belongs to the receiver, and one that cannot be posted is freed") {
  using Block = std::shared_ptr<int>;
  const Block witness = std::make_shared<int>();
  const auto post = [&](HWND window) {
    return PostBlock(window, WM_USER, BlockIn::kLParam, std::make_unique<Block>(witness), 9);
  };

  HWND gone = nullptr;
  {
    const RecordingWindow receiver;
    gone = receiver.Handle();
    REQUIRE(post(receiver.Handle()));
    const ReceivedMessage message = receiver.WaitForCount(1).front();
    CHECK(message.wParam == 9);
    CHECK(*TakeBlock<Block>(message.lParam) == witness);
  }
  CHECK_FALSE(post(gone));
  CHECK_FALSE(post(nullptr));
  CHECK(witness.use_count() == 1);
}

TEST_CASE("Copied data reaches a window with its code, and the answer comes back") {
  RecordingWindow receiver;
  receiver.Answer(WM_COPYDATA, 3);
  const Bytes data{1, 2, 3};
  CHECK(SendCopyData(receiver.Handle(), 77, data, SMTO_BLOCK, kPatience) == 3);
  CHECK(receiver.Received().at(0).code == 77);
  CHECK(receiver.Received().at(0).data == data);
  CHECK_FALSE(SendCopyData(nullptr, 77, data, SMTO_BLOCK, kPatience));
}

TEST_CASE("A section's view is as large as the section really is") {
  constexpr DWORD kPage = 4096;
  CHECK_FALSE(SharedSection::Open(L"TestSection"));
  const auto created = SharedSection::Create(L"TestSection", kPage + 1);
  REQUIRE(created);
  created->View()[kPage] = 7;

  const auto opened = SharedSection::Open(L"TestSection");
  REQUIRE(opened);
  CHECK(opened->View().size() == 2 * kPage);
  CHECK(opened->View()[kPage] == 7);
  CHECK_FALSE(SharedSection::Create(L"TestSection", 3 * kPage));
}

}  // namespace
}  // namespace kelozipto::test
