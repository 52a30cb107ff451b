#include "cloud/hosted_image.h"
#include "cloud/scan_item.h"
#include "cloud/verdict_cache.h"
#include "frame/manager.h"
#include "frame/reported_process.h"
#include "optimise/update_notice.h"

namespace kelozipto {
namespace {

// Whether the record is that of the process that the cloud was asked about. A service's rule lands
// only in that service's entry, which the record of another process lacks, and the record is
// evaluated again either way.
bool IsRecordOf(const GroupRecord& record, const ICloudScanItem& item,
                const ICommandLines& commandLines) {
  if (item.GetType() == ScanItemType::kService) return true;
  const ScanSubject& subject = item.GetSubject();
  if (record.creationTime != 0 && subject.creationTime != 0) {
    return record.creationTime == subject.creationTime;
  }
  const HostedImage image =
      FindHostedImage(record.pid, record.imagePath, &commandLines, record.commandLine);
  return IsSameImage(image.path, subject.imagePath);
}

// A record that was made before its process could be seen names none, so no rule could close it.
void CompleteIdentity(GroupRecord& record) {
  if (record.creationTime != 0 || record.imagePath.empty()) return;
  record.creationTime = IdentifyReportedProcess(record.pid, record.imagePath).creationTime;
  record.process.creationTime = record.creationTime;
}

}  // namespace

void CZiptoManager::OnItemReply(const ICloudScanItem& item, std::wstring_view reply) {
  if (item.GetType() == ScanItemType::kBarrier) return;
  const std::wstring key = engine_.verdicts.IngestCloudReply(item, reply);

  std::optional<GroupRecord> record = groupTable_.GetGroupRecord(item.GetPid());
  if (!record || !IsRecordOf(*record, item, groupTable_)) return;
  CompleteIdentity(*record);

  if (const RulePtr rule = engine_.verdicts.GetRule(key)) {
    if (rule->returnappvault) LaunchPatchbell(item.GetPePath(), *rule);
    if (item.GetType() == ScanItemType::kService) {
      ApplyRuleToGroupService(*record, item.GetSubject().serviceName, rule);
    } else {
      record->process.SetRuleRecord(rule);
      AnnounceProgram(*record, ProgramMoment::kStart);
    }
  }
  groupTable_.EvaluateProcess(*record);
}

}  // namespace kelozipto
