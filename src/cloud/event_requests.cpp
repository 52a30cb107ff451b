#include "cloud/event_requests.h"

#include <algorithm>
#include <map>
#include <memory>
#include <utility>

#include "base/bytes.h"
#include "base/file_version.h"
#include "base/random.h"
#include "base/registry.h"
#include "base/settings.h"
#include "base/text.h"
#include "cloud/cancellable_task.h"
#include "cloud/event_command.h"
#include "cloud/event_description.h"
#include "cloud/http_get.h"
#include "cloud/http_request.h"
#include "cloud/request_cipher.h"
#include "suite/base_library.h"
#include "suite/machine_id.h"

namespace kelozipto {
namespace {

constexpr wchar_t kLastRequestValue[] = L"threq_tm";

std::chrono::seconds DelayOf(const EventRequestRecord& record) {
  return std::chrono::seconds{record.rule ? record.rule->delay : 0};
}

std::wstring JoinParameters(const EventParameters& parameters) {
  std::vector<std::wstring> entries;
  for (const auto& [key, value] : parameters) entries.push_back(key + L'=' + value);
  return Join(entries, L"&");
}

std::wstring MakeEventUrl() {
  EventParameters parameters{{L"ver", GetModuleVersionText()},
                             {L"mid", GetMachineId()},
                             {L"m2", GetSecondaryMachineId()},
                             {L"timestamp", std::to_wstring(UnixTime())},
                             {L"rand", std::to_wstring(WeakRandom{}.Next() % 10'000 + 100'000)}};
  parameters.emplace(L"sign", SignEventRequest(parameters));
  return EndpointUrl(CurrentSettings().eventEndpoint,
                     L"/api/bowl/hit?" + JoinParameters(parameters));
}

// An event that cannot be encrypted is left out: it never travels in the clear.
std::string MakeEventBody(std::string_view event) {
  const auto encrypted = EncryptRequestText(event, CurrentSettings().rsaModulusHex);
  std::string body = "q=";
  for (const char byte : encrypted.value_or("")) body += '%' + ToHex(AsBytes(byte));
  return body;
}

class CRequestTask final : public CancellableTask {
 public:
  CRequestTask(EventRequestRecord record, CTaskQueue& tasks, const IProcessTable& processes)
      : record_(std::move(record)), tasks_(tasks), processes_(processes) {}

  void Run() override {
    // First of all, so that a service that is down is not asked again and again.
    WriteLastRequestTime();
    const auto reply = Send();
    if (!reply) return;
    const auto command = ParseEventReply(*reply, CurrentSettings().rsaModulusHex);
    if (command && !Cancelled()) Obey(*command);
  }

 private:
  std::optional<std::string> Send() const {
    const std::string event = DescribeEvent(record_, processes_, CCloudVerdictCache::Instance());
    CHttpRequest request{MakeEventUrl()};
    request.SetCancelFlag(Cancelled());
    request.AddFormUrlencodedHeader();
    request.SetPostBody(MakeEventBody(event));
    return request.FetchText();
  }

  void Obey(const EventCommand& command) const {
    if (LaunchProgramPath(command.path, command.arguments) && !command.successUrl.empty()) {
      tasks_.PostTask(std::make_unique<CHttpGet>(command.successUrl));
    }
  }

  const EventRequestRecord record_;
  CTaskQueue& tasks_;
  const IProcessTable& processes_;
};

}  // namespace

std::wstring SignEventRequest(const EventParameters& parameters) {
  const std::string salted =
      CStringToUtf8(JoinParameters(parameters)) + CurrentSettings().eventSalt;
  return DigestText(AsBytes(salted), kSignatureDigestRoom).value_or(L"");
}

std::int64_t ReadLastRequestTime() {
  const auto key = RegistryKey::Open(HKEY_LOCAL_MACHINE, kNetmonKey);
  return static_cast<std::int64_t>(key.ReadQword(kLastRequestValue).value_or(0));
}

void WriteLastRequestTime() {
  RegistryKey::Create(HKEY_LOCAL_MACHINE, kNetmonKey)
      .WriteQword(kLastRequestValue, static_cast<std::uint64_t>(UnixTime()));
}

CEventRequestQueue& CEventRequestQueue::Instance() {
  static CEventRequestQueue& instance = *new CEventRequestQueue;
  return instance;
}

void CEventRequestQueue::Init(CTaskQueue& tasks, const IProcessTable& processes) {
  *clients_.Lock() = {&tasks, &processes};
}

void CEventRequestQueue::QueueRequestIfDue(EventRequestRecord record) {
  if (IsRequestDue()) QueueRequest(std::move(record));
}

bool CEventRequestQueue::IsRequestDue() const {
  if (!requestSwitch) return false;
  const std::int64_t last = ReadLastRequestTime();
  const std::int64_t now = UnixTime();
  // A last time ahead of the clock means the clock was set back; waiting for it could take years.
  return last > now || last <= now - std::int64_t{spanMinutes} * 60;
}

void CEventRequestQueue::QueueRequest(EventRequestRecord record) {
  if (DelayOf(record) > 0s) {
    pending_.Lock()->push_back({std::move(record), Tick::Now()});
  } else {
    Post(std::move(record));
  }
}

void CEventRequestQueue::DispatchDelayed() {
  if (auto record = TakeRipeRecord()) Post(std::move(*record));
}

std::optional<EventRequestRecord> CEventRequestQueue::TakeRipeRecord() {
  const auto pending = pending_.Lock();
  const auto ripe = std::ranges::find_if(*pending, [](const DelayedRecord& delayed) {
    return delayed.queued.Elapsed() >= DelayOf(delayed.record);
  });
  if (ripe == pending->end()) return std::nullopt;
  EventRequestRecord record = std::move(ripe->record);
  pending->erase(ripe);
  return record;
}

void CEventRequestQueue::Post(EventRequestRecord record) {
  const auto [tasks, processes] = *clients_.Lock();
  if (tasks) tasks->PostTask(std::make_unique<CRequestTask>(std::move(record), *tasks, *processes));
}

}  // namespace kelozipto
