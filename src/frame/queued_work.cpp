#include "frame/queued_work.h"

#include <utility>

#include "cloud/query_service.h"
#include "cloud/scan_item_factory.h"
#include "frame/manager.h"
#include "optimise/process_closing.h"
#include "optimise/rule_actions.h"

namespace kelozipto {
namespace {

template <class Record>
PendingQuery<Record> MakePendingQuery(CRecordPool<Record>& pool, const Record& record,
                                      const CloudRequestInfo& request) {
  PendingQuery<Record> query{pool.Get(), request};
  *query.record = record;
  return query;
}

}  // namespace

template <class Work>
void CZiptoManager::QueueWork(std::vector<Work> WorkQueues::*queue, Work work) {
  const auto queues = queuedWork_.queues.Lock();
  ((*queues).*queue).push_back(std::move(work));
  PostQueuedWork(*queues);
}

void CZiptoManager::QueueProcessCloudQuery(const ProcessInfo& process,
                                           const CloudRequestInfo& request) {
  QueueWork(&WorkQueues::processQueries,
            MakePendingQuery(queuedWork_.processPool, process, request));
}

void CZiptoManager::QueueServiceCloudQuery(const ServiceRecord& service,
                                           const CloudRequestInfo& request) {
  QueueWork(&WorkQueues::serviceQueries,
            MakePendingQuery(queuedWork_.servicePool, service, request));
}

void CZiptoManager::QueueUninstallItem(std::unique_ptr<ICloudScanItem> item) {
  QueueWork(&WorkQueues::uninstallItems, std::move(item));
}

void CZiptoManager::QueueGroupToKill(const std::wstring& groupName) {
  QueueWork(&WorkQueues::groupsToKill, groupName);
}

void CZiptoManager::QueueGroupExtNames(const std::wstring& names) {
  QueueWork(&WorkQueues::groupExtNames, names);
}

void CZiptoManager::QueueOptimizedProcess(COptmProcess item) {
  QueueWork(&WorkQueues::programsToClose, std::move(item));
}

void CZiptoManager::QueueOptimizedService(COptmService item) {
  QueueWork(&WorkQueues::servicesToStop, std::move(item));
}

// Windows starts a timer only for a window of the calling thread, and the task queue asks for it.
void CZiptoManager::QueueEventChannelRetry(Milliseconds delay) {
  const auto queues = queuedWork_.queues.Lock();
  queues->eventChannelRetry = delay;
  PostQueuedWork(*queues);
}

// Should the tick not take a refused post either, the next piece of work tries again.
void CZiptoManager::PostQueuedWork(WorkQueues& queues) {
  if (!queues.posted) queues.posted = Post(ManagerMessage::kQueuedWork, 0, 0, WhenRefused::kRetry);
}

void CZiptoManager::OnQueuedWork() {
  WorkQueues work = std::exchange(*queuedWork_.queues.Lock(), {});
  if (work.eventChannelRetry) SetTimer(TimerId::kRetryEventChannel, *work.eventChannelRetry);
  ForwardCloudQueries(work);

  // What these two find is queued in turn, for the next message.
  for (const std::wstring& groupName : work.groupsToKill) KillGroupProcesses(groupName);
  for (const std::wstring& names : work.groupExtNames) QueueGroupExtItems(names);

  for (const COptmProcess& program : work.programsToClose) CloseOrKillProcess(program.Identity());
  for (const COptmService& service : work.servicesToStop) {
    serviceStopper_.RequestStop(service.serviceName);
    CloseServiceProcess(service);
  }
}

void CZiptoManager::ForwardCloudQueries(WorkQueues& work) {
  CCloudQueryService& queries = engine_.queries;
  for (const auto& [process, request] : work.processQueries) {
    queries.QueueScanItem(MakeProcessQueryItem(*process, request, groupTable_, engine_.verdicts));
  }
  for (const auto& [service, request] : work.serviceQueries) {
    queries.QueueScanItem(MakeServiceQueryItem(*service, request));
  }
  // Last, because a barrier tells its scan that the questions before it have been answered.
  for (ScanItemPtr& item : work.uninstallItems) queries.QueueScanItem(std::move(item));
  queries.Wake();
}

void CZiptoManager::ClearRecordPools() {
  queuedWork_.processPool.Clear();
  queuedWork_.servicePool.Clear();
}

}  // namespace kelozipto
