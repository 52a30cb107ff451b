#include "cloud/beacons.h"

#include <memory>
#include <utility>

#include "base/file_version.h"
#include "base/settings.h"
#include "base/text.h"
#include "cloud/http_request.h"
#include "cloud/name_digest.h"
#include "suite/machine_id.h"
#include "suite/net_library.h"

namespace kelozipto {
namespace {

// Short enough for the stop to wait it out.
constexpr auto kBeaconTimeout = 1500ms;

class CUrlReportTask final : public CTaskInfo {
 public:
  explicit CUrlReportTask(std::wstring url) : url_(std::move(url)) {}

  void Run() override { CNetBaseLoader::Instance().SendUrl(url_, kBeaconTimeout); }

 private:
  std::wstring url_;
};

void SubmitStatUrl(CTaskQueue& tasks, const std::wstring& pathAndQuery) {
  std::wstring url = EndpointUrl(CurrentSettings().statEndpoint, pathAndQuery);
  if (!url.empty()) tasks.PostTask(std::make_unique<CUrlReportTask>(std::move(url)));
}

}  // namespace

void ReportStat955(CTaskQueue& tasks, std::wstring_view programName) {
  SubmitStatUrl(tasks,
                Format(L"/stat?mid=%s&type=955&k1=%s&k2=%s", GetMachineId().c_str(),
                       GetStatNameDigest(programName).c_str(), GetModuleVersionForUrl().c_str()));
}

void ReportStat1200(CTaskQueue& tasks, Requester requester, int resultCode) {
  SubmitStatUrl(tasks,
                Format(L"/stat?mid=%s&type=1200&k1=%d&k2=%d&k3=%s", GetMachineId().c_str(),
                       static_cast<int>(requester), resultCode, GetModuleVersionForUrl().c_str()));
}

std::wstring GetModuleVersionForUrl() { return ReplaceAll(GetModuleVersionText(), L".", L"%2c"); }

}  // namespace kelozipto
