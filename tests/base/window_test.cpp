#include "base/window.h"

#include <windows.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>

#include <doctest/doctest.h>

#include "base/paths.h"
#include "base/shared_section.h"
#include "support/recording_window.h"
#include "support/refusing_poster.h"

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

std::optional<MSG> TakeMessage(const MessageWindow& window) {
  MSG message;
  if (!PeekMessageW(&message, window.Handle(), 0, 0, PM_REMOVE)) return std::nullopt;
  return message;
}

// A window whose posts the test refuses, and the block that they carry.
struct RefusedPostFixture {
  RefusedPostFixture() {
    REQUIRE(window.Create(L"Refused", [](UINT, WPARAM, LPARAM) { return std::nullopt; }));
  }

  bool Post(UINT_PTR other, WhenRefused whenRefused = WhenRefused::kFail) {
    return PostBlock(window, WM_USER, BlockIn::kLParam, std::make_unique<Block>(witness), other,
                     whenRefused);
  }

  using Block = std::shared_ptr<int>;
  const Block witness = std::make_shared<int>();
  MessageWindow window;
  RefusingPoster poster;
};

TEST_CASE_FIXTURE(RefusedPostFixture,
                  "A refused post is taken back, unless the receiver claimed another's copy") {
  // The caller keeps the block, and a stranger's copy of the message is not the window's own.
  poster.Refuse(1);
  CHECK_FALSE(Post(9));
  CHECK(witness.use_count() == 1);
  poster.Refuse(1);
  CHECK_FALSE(window.Post(WM_USER, 1, 2));
  CHECK_FALSE(window.Claim(WM_USER, 1, 2));

  // The receiver took the block with the copy; that post counts as made, so the block is freed
  // once.
  bool claimed = false;
  poster.Refuse(1, {}, [&](UINT message, WPARAM wParam, LPARAM lParam) {
    claimed = window.Claim(message, wParam, lParam);
    TakeBlock<Block>(lParam);
  });
  CHECK(Post(9));
  CHECK(claimed);
  CHECK(witness.use_count() == 1);
  CHECK_FALSE(TakeMessage(window));
}

TEST_CASE_FIXTURE(
    RefusedPostFixture,
    "A refused post of the window's own is made again in order, and freed at the end") {
  poster.Refuse(2);
  REQUIRE(window.Post(WM_USER, 1, 0, WhenRefused::kRetry));
  REQUIRE(Post(2, WhenRefused::kRetry));
  CHECK(witness.use_count() == 2);
  poster.Refuse(1);
  window.RetryRefusedPosts();
  CHECK_FALSE(TakeMessage(window));
  window.RetryRefusedPosts();
  for (const WPARAM expected : {1u, 2u}) {
    const std::optional<MSG> message = TakeMessage(window);
    REQUIRE(message);
    CHECK(message->wParam == expected);
    CHECK(window.Claim(message->message, message->wParam, message->lParam));
    if (expected == 2) TakeBlock<Block>(message->lParam);
  }
  window.RetryRefusedPosts();
  CHECK_FALSE(TakeMessage(window));

  // Kept only so far; the rest fail as before.
  poster.Refuse(MessageWindow::kMaxRefused + 1);
  for (std::size_t kept = 0; kept < MessageWindow::kMaxRefused; ++kept) {
    REQUIRE(window.Post(WM_USER + 1, kept, 0, WhenRefused::kRetry));
  }
  CHECK_FALSE(Post(3, WhenRefused::kRetry));
  CHECK(witness.use_count() == 1);
  poster.Refuse(0);
  window.RetryRefusedPosts();

  // Of one block still kept and one in the queue, the window's end frees both.
  poster.Refuse(1);
  REQUIRE(Post(4, WhenRefused::kRetry));
  REQUIRE(Post(5));
  CHECK(witness.use_count() == 3);
  window.Destroy();
  CHECK(witness.use_count() == 1);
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
