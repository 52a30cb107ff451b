// Gives the example host something to speed up: a few programs and a service, the cloud's verdicts
// on them, and one choice of the user's. A real host needs none of this.
#pragma once

#include <cstddef>
#include <memory>

namespace demo {

class Scene {
 public:
  // Throws when something cannot be started.
  Scene();
  ~Scene();

  // How many of the programs and services the cloud has a verdict on.
  std::size_t RatedCount() const;

  // Says of each whether it still runs. False when that is not what its verdict called for.
  bool PrintOutcome() const;

 private:
  struct Cast;

  std::unique_ptr<Cast> cast_;
};

}  // namespace demo
