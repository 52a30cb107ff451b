// A running program or service that is offered for closing, with everything that the host shows
// about it. Inside the library items are plain values, filled by one thread before they are
// shared. An item that is handed to the host is a heap copy, which the last Release deletes.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "base/process.h"
#include "kelozipto/interfaces.h"
#include "model/rule_record.h"

namespace kelozipto {

class CServiceStopper;
struct Engine;

// The references to one object. They belong to the object, so a copy starts with its own.
class ReferenceCount {
 public:
  ReferenceCount() = default;
  ReferenceCount(const ReferenceCount&) noexcept {}
  ReferenceCount& operator=(const ReferenceCount&) noexcept { return *this; }

  DWORD Add() { return ++count_; }
  bool DropLast() { return --count_ == 0; }

 private:
  std::atomic<DWORD> count_{1};
};

// What programs and services have in common.
struct OptmItemData {
  DWORD pid = 0;  // For a service, its host process.
  std::uint64_t creationTime = 0;
  DWORD parentPid = 0;
  std::wstring name;
  std::wstring path;
  std::wstring description;
  std::wstring iconPath;
  DWORD flags = 0;

  DWORD memory = 0;  // Bytes.
  DWORD cpu = 0;     // Per cent.
  DWORD diskIo = 0;  // This and the two rates in bytes per second.
  DWORD firstRate = 0;
  DWORD secondRate = 0;
  DWORD responseTime = 0;  // Milliseconds.
  DWORD gdiCount = 0;
  DWORD processCount = 0;  // Running processes with the same image.

  Reason reason = Reason::kNone;
  int checked = 0;
  int level = 0;
  int givenLevel = kNoLevel;  // What the deciding block of the rule said.
  int sortKey = -1;
  bool residue = false;

  RulePtr rule;  // Null until the cloud has given one.
  std::wstring groupName;
  std::wstring groupExt;
  bool ownOnly = false;  // Closing it leaves the rest of its group alone.
  int category = 0;
  std::wstring alertText;
  std::wstring serviceStateText;

  ProcessIdentity Identity() const { return {pid, creationTime}; }

  // The item's rule, or a default one when it has none.
  const RuleRecord& GetRuleRecord() const;

  // Takes the rule with its group name and group extension, and its name where it has one.
  void SetRuleRecord(RulePtr newRule);
};

// The higher, the more important; 0 for a reason that names no finding.
int ReasonRank(Reason reason);

// Keeps the more important of the item's reason and this one.
void SetReason(OptmItemData& item, Reason reason);

class OptmItem : public IOptmItem, public OptmItemData {
 public:
  DWORD GetFlags() const override { return flags; }
  DWORD GetId() const override { return pid; }
  DWORD GetParentPid() const override { return parentPid; }
  Reason GetReason() const override { return reason; }
  const wchar_t* GetName() const override { return name.c_str(); }
  const wchar_t* GetDescription() const override { return description.c_str(); }
  const wchar_t* GetPath() const override { return path.c_str(); }
  DWORD GetMemory() const override { return memory; }
  DWORD GetCpu() const override { return cpu; }
  DWORD GetDiskIo() const override { return diskIo; }
  DWORD GetNetTraffic() const override { return firstRate + secondRate; }
  DWORD GetResponseTime() const override { return responseTime; }
  const wchar_t* GetGroupName() const override { return groupName.c_str(); }
  int GetChecked() const override { return checked; }
  int SetChecked(int state) override { return checked = state; }
  const wchar_t* GetIconPath() const override { return iconPath.c_str(); }
  BOOL GetProperty(ItemProperty property, void* buffer, DWORD* size) const override;
  DWORD AddRef() override { return references_.Add(); }
  void Release() override;

  // Its slots come after the interface's, where no host looks.
  virtual ~OptmItem() = default;

 protected:
  OptmItem() = default;
  OptmItem(const OptmItem&) = default;
  OptmItem(OptmItem&&) = default;
  OptmItem& operator=(const OptmItem&) = default;
  OptmItem& operator=(OptmItem&&) = default;

 private:
  ReferenceCount references_;
};

class COptmProcess : public OptmItem {
 public:
  ItemType GetType() const override { return ItemType::kProcess; }
  BOOL Optimize() override;

  // Whether the item's rule asks for closing it under the present load.
  bool EvaluateRules(const Engine& engine) const;

  DWORD secondMemory = 0;  // Orders the scan's list before Vista.
};

class COptmService : public OptmItem {
 public:
  ItemType GetType() const override { return ItemType::kService; }
  BOOL Optimize() override;

  // Whether the item's rule asks for stopping it under the present load.
  bool EvaluateRules(const Engine& engine) const;

  std::wstring serviceName;            // The internal name.
  std::wstring hostPath;               // The image of the host process.
  CServiceStopper* stopper = nullptr;  // Set on the copies that the host gets.
};

}  // namespace kelozipto
