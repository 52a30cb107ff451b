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

// The service knows a program by its rule's names and id. While one record of a program's moment
// waits, each further start or end of that program would be sent as well, one every other second,
// however often it runs; the first stands for them.
bool IsSameEvent(const EventRequestRecord& one, const EventRequestRecord& other) {
  if (one.kind != other.kind || one.value != other.value) return false;
  if (!EqualsNoCase(one.imagePath, other.imagePath)) return false;
  if (!one.rule || !other.rule) return one.rule == other.rule;
  return one.rule->name == other.rule->name && one.rule->groupname == other.rule->groupname &&
         one.rule->softid == other.rule->softid;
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
  CRequestTask(EventRequestRecord record, bool holdsSlot, CEventRequestQueue& queue,
               CTaskQueue& tasks, const IProcessTable& processes)
      : record_(std::move(record)),
        holdsSlot_(holdsSlot),
        queue_(queue),
        tasks_(tasks),
        processes_(processes) {}
  ~CRequestTask() override { ReleaseSlot(); }

  void Run() override {
    // First of all, so that a service that is down is not asked again and again.
    queue_.NoteRequestSent();
    // Only once the time is kept: an event in between would find the span still over.
    ReleaseSlot();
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

  void ReleaseSlot() {
    if (std::exchange(holdsSlot_, false)) queue_.ReleaseQueuedSlot();
  }

  void Obey(const EventCommand& command) const {
    if (LaunchProgramPath(command.path, command.arguments) && !command.successUrl.empty()) {
      tasks_.PostTask(std::make_unique<CHttpGet>(command.successUrl));
    }
  }

  const EventRequestRecord record_;
  bool holdsSlot_;
  CEventRequestQueue& queue_;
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

bool WriteLastRequestTime() {
  return RegistryKey::Create(HKEY_LOCAL_MACHINE, kNetmonKey)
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
  const std::int64_t now = UnixTime();
  const std::int64_t spanSeconds = std::int64_t{spanMinutes} * 60;
  // A last time ahead of the clock means the clock was set back; waiting for it could take years.
  const auto isSpanOver = [&](std::int64_t last) {
    return last > now || last <= now - spanSeconds;
  };
  const std::int64_t unstored = unstoredRequestTime_;
  return isSpanOver(ReadLastRequestTime()) && (unstored == 0 || isSpanOver(unstored));
}

void CEventRequestQueue::QueueRequest(EventRequestRecord record) {
  if (DelayOf(record) <= 0s) {
    if (TakeQueuedSlot()) Post(std::move(record), true);
    return;
  }
  const auto pending = pending_.Lock();
  const auto isSame = [&](const DelayedRecord& delayed) {
    return IsSameEvent(delayed.record, record);
  };
  // The newest is refused, not the oldest: those were queued while the span was over, and making
  // room for a stream of new ones could keep any from ever reaching its time.
  if (pending->size() >= kMaxWaitingRecords || std::ranges::any_of(*pending, isSame)) return;
  pending->push_back({std::move(record), Uptime()});
}

void CEventRequestQueue::DispatchDelayed() {
  if (auto record = TakeRipeRecord()) Post(std::move(*record), false);
}

std::optional<EventRequestRecord> CEventRequestQueue::TakeRipeRecord() {
  const auto pending = pending_.Lock();
  const auto ripe = std::ranges::find_if(*pending, [](const DelayedRecord& delayed) {
    return Uptime() - delayed.queued >= DelayOf(delayed.record);
  });
  if (ripe == pending->end()) return std::nullopt;
  EventRequestRecord record = std::move(ripe->record);
  pending->erase(ripe);
  return record;
}

void CEventRequestQueue::NoteRequestSent() {
  // Where the registry cannot keep the time, this process does, or every event would be sent.
  unstoredRequestTime_ = WriteLastRequestTime() ? 0 : UnixTime();
}

bool CEventRequestQueue::TakeQueuedSlot() {
  const auto queued = queuedRequests_.Lock();
  const std::size_t limit = spanMinutes == 0 ? kMaxQueuedRequests : 1;
  if (*queued >= limit) return false;
  ++*queued;
  return true;
}

void CEventRequestQueue::ReleaseQueuedSlot() {
  const auto queued = queuedRequests_.Lock();
  if (*queued > 0) --*queued;
}

void CEventRequestQueue::Post(EventRequestRecord record, bool holdsSlot) {
  const auto [tasks, processes] = *clients_.Lock();
  if (!tasks) {
    if (holdsSlot) ReleaseQueuedSlot();
    return;
  }
  // A task that the queue refuses is deleted, and so gives its slot back.
  tasks->PostTask(
      std::make_unique<CRequestTask>(std::move(record), holdsSlot, *this, *tasks, *processes));
}

}  // namespace kelozipto
