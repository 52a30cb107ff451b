// One question to the cloud: a process or a service, described by properties. An item has one owner
// at a time, its creator and then the cloud query worker, and so needs no lock.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/event.h"
#include "model/cloud_request.h"

namespace kelozipto {

struct ScanSources;

enum class ScanItemType : DWORD { kProcess = 0x201, kService = 0x202, kBarrier = 0x203 };

// Whom an item asks about. What does not apply, or is not known, is empty or 0.
struct ScanSubject {
  DWORD pid = 0;  // For a service, its host process.
  std::uint64_t creationTime = 0;
  DWORD parentPid = 0;
  std::wstring imagePath;
  std::wstring arguments;
  std::wstring commandLine;
  std::wstring serviceName;
  std::wstring description;
  bool perUserInstance = false;
  std::wstring templateName;
};

class ICloudScanItem {
 public:
  virtual ~ICloudScanItem() = default;

  virtual ScanItemType GetType() const = 0;
  virtual const ScanSubject& GetSubject() const = 0;
  // Adds the live figures, just before the query.
  virtual void Collect(const ScanSources& sources) = 0;
  virtual void SetValue(std::wstring_view key, std::wstring_view value) = 0;
  // The properties as "key:value", joined by "||".
  virtual std::wstring GetQueryString() const = 0;
  // The pass that held the item has ended.
  virtual void OnComplete() = 0;

  const std::wstring& GetPePath() const { return GetSubject().imagePath; }
  DWORD GetPid() const { return GetSubject().pid; }
};

using ScanItemPtr = std::unique_ptr<ICloudScanItem>;

// What process and service items share.
class PropertyScanItem : public ICloudScanItem {
 public:
  const ScanSubject& GetSubject() const final { return subject_; }
  void SetValue(std::wstring_view key, std::wstring_view value) override;
  std::wstring GetQueryString() const final;
  void OnComplete() final {}

  void SetPePath(std::wstring_view path);
  void SetArgs(std::wstring_view arguments);
  void SetCommandLine(std::wstring_view commandLine) { subject_.commandLine = commandLine; }
  void SetRequestParams(const CloudRequestInfo& request);
  // Sets "js.DLLVER".
  void SetModuleVersion();

 protected:
  explicit PropertyScanItem(ScanSubject subject) : subject_(std::move(subject)) {}

  ScanSubject& Subject() { return subject_; }

 private:
  struct KeyOrder {
    bool operator()(std::wstring_view left, std::wstring_view right) const;
  };

  ScanSubject subject_;
  std::map<std::wstring, std::wstring, KeyOrder> properties_;
};

class CProcessScanItem final : public PropertyScanItem {
 public:
  explicit CProcessScanItem(DWORD pid, DWORD parentPid = 0, std::uint64_t creationTime = 0)
      : PropertyScanItem({.pid = pid, .creationTime = creationTime, .parentPid = parentPid}) {}

  ScanItemType GetType() const override { return ScanItemType::kProcess; }
  void Collect(const ScanSources& sources) override;
  // Trims the value, and ignores an empty one.
  void SetValue(std::wstring_view key, std::wstring_view value) override;
};

class CServiceScanItem final : public PropertyScanItem {
 public:
  explicit CServiceScanItem(DWORD hostPid) : PropertyScanItem({.pid = hostPid}) {}

  ScanItemType GetType() const override { return ScanItemType::kService; }
  void Collect(const ScanSources& sources) override;

  void SetServiceName(std::wstring_view name);
  void SetDescription(std::wstring_view description) { Subject().description = description; }
  void SetPerUserTemplate(std::wstring_view templateName);
};

// A barrier: it asks nothing, and sets its event when all that was queued before it is answered.
class CEmptyScanItem final : public ICloudScanItem {
 public:
  explicit CEmptyScanItem(std::shared_ptr<const Event> event) : event_(std::move(event)) {}

  ScanItemType GetType() const override { return ScanItemType::kBarrier; }
  const ScanSubject& GetSubject() const override { return nobody_; }
  void Collect(const ScanSources&) override {}
  void SetValue(std::wstring_view, std::wstring_view) override {}
  std::wstring GetQueryString() const override { return {}; }
  void OnComplete() override;

 private:
  const ScanSubject nobody_;
  const std::shared_ptr<const Event> event_;
};

}  // namespace kelozipto
