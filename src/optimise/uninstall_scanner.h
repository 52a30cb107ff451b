// The provider's side of an uninstall scan: asks the cloud what belongs to uninstalled software,
// measures it for a second and writes the heaviest into the requester's section. It runs on the
// task queue's thread and shares none of its data.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/event.h"
#include "base/system_processes.h"
#include "base/task_queue.h"
#include "monitor/cpu_times.h"
#include "monitor/requester_event.h"
#include "optimise/group_record.h"
#include "optimise/item_records.h"
#include "optimise/optimise.h"

namespace kelozipto {

// Whether the name has the form "%x(%d)". No other is written to: any process can send a request,
// and it must not be able to have this one overwrite some other section.
bool IsResultSectionName(std::wstring_view name);

class CUninstallScaner final : public CTaskInfo {
 public:
  // `share` is the poster's, to count the scans that are not yet deleted.
  CUninstallScaner(const Engine& engine, RequesterEvent requester, std::wstring sectionName,
                   std::shared_ptr<const void> share = {})
      : engine_(engine),
        requester_(std::move(requester)),
        sectionName_(std::move(sectionName)),
        share_(std::move(share)) {}

  // A stop of the queue leaves the requester's event unset.
  void Run() override;

 private:
  struct Sample {
    std::optional<CpuTimes> system = GetSystemCpuTimes();
    std::optional<SystemProcessList> processes = SystemProcessList::Take();
  };

  Sample SampleHosts();
  void QueueBarrier();
  void MeasureHosts(const Sample& first);
  std::vector<AnyItem> ListResidue() const;
  void WriteResults(const std::vector<AnyItem>& results) const;

  const Engine& engine_;
  RequesterEvent requester_;
  const std::wstring sectionName_;
  // Set when the cloud has answered this scan's questions.
  const std::shared_ptr<const Event> barrier_ = std::make_shared<const Event>();
  GroupRecords candidates_;
  const std::shared_ptr<const void> share_;
};

}  // namespace kelozipto
