#include "base/window.h"

#include <windows.h>

#include <cstddef>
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

TEST_CASE("A window claims each of its own posts once, and nothing that it did not post") {
  PostRecord record;
  const PostedMessage twice{WM_USER, 1, 2};
  const PostedMessage once{WM_USER, 1, 3};
  REQUIRE(record.Add(twice));
  REQUIRE(record.Add(twice));
  REQUIRE(record.Add(once));
  CHECK_FALSE(record.Claim({WM_USER + 1, 1, 2}));
  CHECK_FALSE(record.Claim({WM_USER, 2, 1}));
  CHECK(record.Claim(once));
  CHECK_FALSE(record.Claim(once));
  CHECK(record.Claim(twice));
  CHECK(record.Claim(twice));
  CHECK_FALSE(record.Claim(twice));
  CHECK(record.Pending() == 0);

  // Full, it refuses the post rather than forget one; a claim makes room again.
  for (std::size_t post = 0; post < PostRecord::kMaxPending; ++post) {
    REQUIRE(record.Add({WM_USER, post, 0}));
  }
  CHECK_FALSE(record.Add(once));
  CHECK(record.Claim({WM_USER, 7, 0}));
  CHECK(record.Add(once));

  // A window's own posts go through the record; one posted past it does not.
  MessageWindow window;
  REQUIRE(window.Create(L"Claimer", [](UINT, WPARAM, LPARAM) { return std::nullopt; }));
  REQUIRE(window.Post(WM_USER, 4, 5));
  PostMessageW(window.Handle(), WM_USER, 6, 7);
  MSG message;
  REQUIRE(PeekMessageW(&message, window.Handle(), WM_USER, WM_USER, PM_REMOVE));
  CHECK(window.Claim(message.message, message.wParam, message.lParam));
  REQUIRE(PeekMessageW(&message, window.Handle(), WM_USER, WM_USER, PM_REMOVE));
  CHECK_FALSE(window.Claim(message.message, message.wParam, message.lParam));
  window.Destroy();
  CHECK_FALSE(window.Post(WM_USER, 4, 5));
}

TEST_CASE("Only a timer message without a procedure, and no posted copied data, is dispatched") {
  CHECK(IsDispatchable({.message = WM_TIMER, .wParam = 0x78}));
  CHECK_FALSE(IsDispatchable({.message = WM_TIMER, .wParam = 0x78, .lParam = 0x41414140}));
  CHECK_FALSE(IsDispatchable({.message = 0x118, .lParam = 0x41414140}));
  CHECK_FALSE(IsDispatchable({.message = WM_COPYDATA}));
  CHECK(IsDispatchable({.message = WM_USER, .lParam = 0x41414140}));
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
