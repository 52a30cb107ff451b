#include "host/standin_host.h"

#include <atomic>
#include <deque>
#include <string_view>
#include <utility>

#include "base/lock.h"
#include "base/no_throw.h"
#include "base/paths.h"
#include "base/process.h"
#include "base/system_processes.h"
#include "base/text.h"
#include "common/ref_counted.h"

namespace kelozipto {

struct HostState {
  struct Subscription {
    const ITrayPlugin* plugin = nullptr;
    TrayProcessCallback* callback = nullptr;
    void* context = nullptr;
  };

  Guarded<Subscription> subscription;
  Guarded<std::optional<std::vector<HostedProcess>>> fixedList;
  std::atomic<int> liveObjects = 0;
  std::atomic<int> openEnumerations = 0;
};

namespace {

template <class Interface>
class HostedObject : public RefCounted<Interface> {
 public:
  HostedObject(std::shared_ptr<HostState> state, DWORD version)
      : state_(std::move(state)), version_(version) {
    ++state_->liveObjects;
  }

 protected:
  ~HostedObject() override { --state_->liveObjects; }

  const std::shared_ptr<HostState> state_;
  const DWORD version_;
};

class Plugin final : public HostedObject<ITrayPlugin> {
 public:
  using HostedObject::HostedObject;

  DWORD __stdcall GetVersion() override { return version_; }

  BOOL __stdcall RegisterCallback(DWORD, TrayProcessCallback* callback, void* context) override {
    *state_->subscription.Lock() = {this, callback, context};
    return TRUE;
  }

 private:
  ~Plugin() override {
    const auto subscription = state_->subscription.Lock();
    if (subscription->plugin == this) *subscription = {};
  }
};

// What an enumeration has still to give. Its address is the handle.
using Enumeration = std::deque<ProviderProcessEntry>;

void AddEntry(Enumeration& enumeration, const HostedProcess& process, std::wstring_view name) {
  ProviderProcessEntry& entry = enumeration.emplace_back();
  entry.pid = process.pid;
  entry.parentPid = process.parentPid;
  CopyToField(entry.exeName, name);
  CopyToField(entry.imagePath, process.imagePath);
}

std::wstring ImagePathOf(DWORD pid) {
  const auto image = QueryProcessImagePath(pid);
  if (!image) return {};
  return image->isDosPath ? image->path : DevicePathToDosPath(image->path);
}

Enumeration ListProcesses(const std::optional<std::vector<HostedProcess>>& fixedList) {
  Enumeration enumeration;
  if (fixedList) {
    for (const HostedProcess& process : *fixedList) {
      AddEntry(enumeration, process, FileNameOf(process.imagePath));
    }
  } else if (const auto running = SystemProcessList::Take()) {
    for (const SystemProcess& process : *running) {
      AddEntry(enumeration, {process.pid, process.parentPid, ImagePathOf(process.pid)},
               process.imageName);
    }
  }
  return enumeration;
}

class Enumerator final : public HostedObject<IAdInterface> {
 public:
  using HostedObject::HostedObject;

  HRESULT __stdcall GetVersion(DWORD* version) override {
    *version = version_;
    return S_OK;
  }

  HRESULT __stdcall OpenEnum(HANDLE* handle) override {
    return NoThrow(E_OUTOFMEMORY, [&] {
      const auto fixedList = *state_->fixedList.Lock();
      *handle = std::make_unique<Enumeration>(ListProcesses(fixedList)).release();
      ++state_->openEnumerations;
      return S_OK;
    });
  }

  HRESULT __stdcall NextEntry(HANDLE* handle, ProviderProcessEntry* entry) override {
    if (entry->size != sizeof *entry) return E_INVALIDARG;
    Enumeration& rest = *static_cast<Enumeration*>(*handle);
    if (rest.empty()) return S_FALSE;
    *entry = rest.front();
    rest.pop_front();
    return S_OK;
  }

  HRESULT __stdcall CloseEnum(HANDLE* handle) override {
    const std::unique_ptr<Enumeration> owner{
        static_cast<Enumeration*>(std::exchange(*handle, nullptr))};
    --state_->openEnumerations;
    return S_OK;
  }
};

}  // namespace

StandinHost::StandinHost(HostVersions versions)
    : versions_(versions), state_(std::make_shared<HostState>()) {}

std::optional<DWORD> StandinHost::NotifyStart(const HostedProcess& process,
                                              const std::wstring& creatorPath) const {
  AdProcessNotice notice{.parentPid = process.parentPid, .pid = process.pid, .isStart = 1};
  CopyToField(notice.imagePathA, creatorPath);
  CopyToField(notice.imagePathB, process.imagePath);
  CopyToField(notice.commandLineB, process.commandLine);
  return Deliver(&notice);
}

std::optional<DWORD> StandinHost::NotifyExit(const HostedProcess& process) const {
  AdProcessNotice notice{.parentPid = process.parentPid, .pid = process.pid, .isStart = 0};
  CopyToField(notice.imagePathA, process.imagePath);
  CopyToField(notice.commandLineA, process.commandLine);
  return Deliver(&notice);
}

std::optional<DWORD> StandinHost::Deliver(const AdProcessNotice* notice) const {
  const HostState::Subscription subscription = *state_->subscription.Lock();
  if (!subscription.callback) return std::nullopt;
  DWORD answer = kNoticePassed;
  subscription.callback(0, notice, subscription.context, &answer, 0, 0);
  return answer;
}

void StandinHost::ListOnly(std::vector<HostedProcess> processes) {
  *state_->fixedList.Lock() = std::move(processes);
}

int StandinHost::LiveObjects() const { return state_->liveObjects; }

int StandinHost::OpenEnumerations() const { return state_->openEnumerations; }

HRESULT StandinHost::QueryInterface(REFIID id, void** object) {
  *object = id == __uuidof(IUnknown) ? this : nullptr;
  return *object ? S_OK : E_NOINTERFACE;
}

HRESULT StandinHost::CreateObject(const wchar_t* name, void** object) {
  const std::wstring_view wanted = TextOrEmpty(name);
  if (wanted == kTrayPluginName && versions_.trayPlugin) {
    return HandOut<Plugin>(object, state_, *versions_.trayPlugin);
  }
  if (wanted == kAdInterfaceName && versions_.enumeration) {
    return HandOut<Enumerator>(object, state_, *versions_.enumeration);
  }
  *object = nullptr;
  return CLASS_E_CLASSNOTAVAILABLE;
}

}  // namespace kelozipto
