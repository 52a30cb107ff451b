#include "monitor/load_watch.h"

#include <cstdint>

namespace kelozipto {
namespace {

constexpr DWORD kHighestIgnoredCpuThreshold = 25;
constexpr DWORD kCpuHysteresisPercent = 5;
constexpr std::int64_t kIoHysteresisBytesPerSecond = 2 * kMiB;

double WeightedSum(const std::deque<DWORD>& samples, double newestWeight) {
  if (samples.size() == 1) return samples.front();

  const double oldestWeight = 2 - newestWeight;
  const std::size_t steps = samples.size() - 1;
  double sum = 0;
  for (std::size_t i = 0; i <= steps; ++i) {
    sum += ((steps - i) * oldestWeight + i * newestWeight) * samples[i] / steps;
  }
  return sum;
}

}  // namespace

void WeightedWindow::Add(DWORD sample) {
  if (size_ == 0) return;
  samples_.push_back(sample);
  if (samples_.size() > size_) samples_.pop_front();
  mean_ = static_cast<DWORD>(WeightedSum(samples_, newestWeight_) / size_);
}

bool CLoadWatch::AddCpuSampleAndTest(DWORD cpuPercent, bool previousAnswer, bool addSample) {
  if (addSample) cpuWindow_.Add(cpuPercent);

  const DWORD threshold = cpuThreshold;
  if (threshold <= kHighestIgnoredCpuThreshold) return false;
  return cpuWindow_.Mean() >= (previousAnswer ? threshold - kCpuHysteresisPercent : threshold);
}

bool CLoadWatch::AddIoSampleAndTest(DWORD bytesPerSecond, bool previousAnswer) {
  ioWindow_.Add(bytesPerSecond);

  const std::int64_t margin =
      previousAnswer ? -kIoHysteresisBytesPerSecond : kIoHysteresisBytesPerSecond;
  return ioWindow_.Mean() >= ioThreshold + margin;
}

}  // namespace kelozipto
