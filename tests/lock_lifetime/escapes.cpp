// Each line marked `escapes` keeps a pointer, a reference, an iterator or a view into guarded data
// past the end of the lock it was taken under; the check must find those lines and no others.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/lock.h"

namespace kelozipto {

// `name` and `ids` are storage inside the guarded object, so a reference to them depends on the
// lock. `spare` is a plain pointer, whose value can be copied out.
struct Finding {
  std::wstring name;
  std::vector<int> ids;
  int* spare = nullptr;
};

Guarded<std::optional<Finding>> pending;
Guarded<Finding> finding;
Guarded<std::vector<int>> ids;
Guarded<std::optional<std::map<int, int>>> choices;
Guarded<std::unique_ptr<int>> owned;
int* kept = nullptr;

// Hands back a pointer into its argument, so an escape can pass through a call. `Size` and `Copy`
// below return values that refer to nothing guarded.
std::map<int, int>* Loaded(std::optional<std::map<int, int>>& map) { return map ? &*map : nullptr; }
std::size_t Size(const std::vector<int>& list) { return list.size(); }
std::vector<int> Copy(const std::vector<int>& list) { return list; }

const std::wstring& Name() { return finding.Lock()->name; }  // escapes
int* First() { return &ids.Lock()->front(); }                // escapes
// Copies the pointer's value while the lock is held, and so isn't marked.
int* Spare() { return finding.Lock()->spare; }

Finding& Held() {
  const auto locked = finding.Lock();
  return *locked;  // escapes
}

const std::vector<int>& HeldIds() {
  // The reference prolongs the temporary lock's life, but only to the end of this function.
  const auto& locked = finding.Lock();
  return locked->ids;  // escapes
}

int* HeldSpare() {
  const auto locked = finding.Lock();
  return locked->spare;
}

void Use(std::size_t);

void Escapes() {
  // `found` refers to the guarded value, not to the lock, which ends with this declaration, before
  // `Use` runs.
  if (const auto& found = *pending.Lock()) Use(found->name.size());            // escapes
  // Before C++23 a temporary in the range's expression is gone when the body runs; only the
  // reference to the vector remains.
  for (const int id : *ids.Lock()) Use(id);                                    // escapes
  for (const int id : finding.Lock()->ids) Use(id);                            // escapes
  const std::wstring& name = finding.Lock()->name;                             // escapes
  const std::wstring* const named = &(*pending.Lock())->name;                  // escapes
  if (auto* const map = Loaded(*choices.Lock())) (*map)[1] = 2;                // escapes
  // The capture outlives the lock, and the list is read only when the lambda is called further
  // down.
  const auto sized = [&list = *ids.Lock()] { return list.size(); };            // escapes
  const auto counted = [&list = finding.Lock()->ids] { return list.size(); };  // escapes
  const auto first = ids.Lock()->begin();                                      // escapes
  const std::wstring_view view = finding.Lock()->name;                         // escapes
  [&] {
    for (const int id : finding.Lock()->ids) Use(id);  // escapes
  }();
  kept = &ids.Lock()->back();              // escapes
  const int& front = ids.Lock()->front();  // escapes
  // `get` leaves the ownership with the guarded pointer, unlike `release` in `Holds`.
  int* const owner = owned.Lock()->get();  // escapes
  Use(front + *owner + name.size() + named->size() + sized() + counted() + view.size() +
      Size({*first}));
}

void Holds() {
  // Here the lock itself has a name, so it lasts through the whole `if`.
  if (const auto found = pending.Lock(); *found) Use((*found)->name.size());
  for (const auto locked = ids.Lock(); const int id : *locked) Use(id);
  const auto& locked = finding.Lock();
  for (const int id : locked->ids) Use(id);
  // The reference keeps the returned copy alive, and the copy needs no lock.
  const std::vector<int>& copy = Copy(*ids.Lock());
  for (const int id : Copy(finding.Lock()->ids)) Use(id);
  int* const spare = finding.Lock()->spare;
  int* const taken = std::exchange(finding.Lock()->spare, nullptr);
  // The address is used up within the expression, and what is kept is the value of `spare`.
  kept = *&finding.Lock()->spare;
  // The element is copied into the lambda's result before the lock ends.
  const auto last = [&] { return *ids.Lock()->rbegin(); }();
  const std::unique_ptr<int> released{owned.Lock()->release()};
  // Temporary locks last to the end of the full expression, which covers the calls that use them.
  Use(Size(*ids.Lock()) + copy.size() + finding.Lock()->name.size() + Name().size());
  Use(*released + last + *spare + *taken + *First() + *Spare() + *HeldSpare() + Held().ids.size() +
      HeldIds().size());
}

}  // namespace kelozipto
