// Sends the machine's hardware profile to the cloud and stores the machine level that it answers.
// One thread uploads, which takes seconds; any other may cancel.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/lock.h"
#include "cloud/cancellable_task.h"
#include "suite/cloud_query_library.h"

namespace kelozipto {

// 0 days means now and fewer never. The times are Unix seconds.
bool IsHardwareUploadDue(int days, std::int64_t lastUpload, std::int64_t now);

std::optional<int> ParseMachineLevel(std::wstring_view reply);

class HardwareUpload {
 public:
  // Stores the day count, and uploads when that makes an upload due.
  void ScheduleHardwareUpload(int days);

  // Final. An upload that was cut short is still due afterwards.
  void Cancel();

 private:
  void Upload();

  // The binding of the upload under way. Its lock keeps the cache open while Cancel uses it.
  Guarded<CCloudQueryLib*> library_;
  CancelFlag cancelled_ = false;
};

}  // namespace kelozipto
