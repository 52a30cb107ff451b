// What the threads of a host do with the library, minute by minute. Each object is for one thread,
// frees whatever it is given, and throws when the library lets it down.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <string>

#include "kelozipto/kelozipto.h"
#include "support/recording_window.h"

namespace kelozipto::test {

// What came about, so that a library which merely refuses everything does not pass.
struct Tally {
  std::atomic<int> programs = 0;
  std::atomic<int> services = 0;
  std::atomic<int> groups = 0;
  std::atomic<int> closed = 0;
  std::atomic<int> leftBehind = 0;
  std::atomic<int> providedItems = 0;
  std::atomic<int> historyRecords = 0;
};

struct Releaser {
  void operator()(auto* object) const { object->Release(); }
};

template <class Interface>
using Held = std::unique_ptr<Interface, Releaser>;

// Opens the list of programs, and looks at each item and group in it.
class ListViewer {
 public:
  explicit ListViewer(Tally& tally) : tally_(tally) {}
  void Work(int minute);

 private:
  void ViewGroup(const ProcDataExtBlock* extension);

  Tally& tally_;
  RecordingWindow window_;
};

// Asks for each kind of run in turn, and answers the notices of programs left behind.
class Optimiser {
 public:
  explicit Optimiser(Tally& tally);
  void Work(int minute);

 private:
  void Follow(BOOL started);
  void CloseListed();
  void Simulate();
  void KillOneListed();
  void AnswerResidualNotices();

  Tally& tally_;
  RecordingWindow window_;
  RecordingWindow residualWindow_;
};

// Uses the scan engines and the history readers, whose provider is this same process.
void AskProvider(int minute, Tally& tally);

// Shows the speed ball, switches the modes and fetches from the network.
class Desktop {
 public:
  explicit Desktop(std::wstring url) : url_(std::move(url)) {}
  void Work(int minute);

 private:
  void SwitchModes(int minute);
  void Download() const;

  const std::wstring url_;
  Held<IBallInfo> ball_;
  RecordingWindow window_;
};

}  // namespace kelozipto::test
