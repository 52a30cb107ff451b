// Plays the system while a window's queue is full, which Wine's never is: the library's windows
// have the posts that the test picks refused. It is the library's poster for as long as it lives;
// any thread may post meanwhile.
#pragma once

#include <windows.h>

#include <functional>
#include <utility>

#include "base/lock.h"
#include "base/window.h"

namespace kelozipto::test {

class RefusingPoster final : public Poster {
 public:
  using Picker = std::function<bool(UINT message)>;
  // Runs in place of a refused post, as what the receiver does meanwhile.
  using Meanwhile = std::function<void(UINT message, WPARAM wParam, LPARAM lParam)>;

  RefusingPoster() : replaced_(ReplacePoster(*this)) {}
  RefusingPoster(const RefusingPoster&) = delete;
  RefusingPoster& operator=(const RefusingPoster&) = delete;
  ~RefusingPoster() { ReplacePoster(replaced_); }

  // The next `count` posts of the messages that `picks` picks (without it, of any) are refused.
  void Refuse(int count, Picker picks = {}, Meanwhile meanwhile = {}) {
    *state_.Lock() = {count, std::move(picks), std::move(meanwhile)};
  }

  // Of those that were to be refused.
  int Left() const { return state_.Lock()->left; }

  bool Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
    Meanwhile meanwhile;
    {
      const auto state = state_.Lock();
      if (state->left == 0 || (state->picks && !state->picks(message))) {
        return replaced_.Post(window, message, wParam, lParam);
      }
      --state->left;
      meanwhile = state->meanwhile;
    }
    if (meanwhile) meanwhile(message, wParam, lParam);
    return false;
  }

 private:
  struct State {
    int left = 0;
    Picker picks;
    Meanwhile meanwhile;
  };

  Poster& replaced_;
  Guarded<State> state_;
};

}  // namespace kelozipto::test
