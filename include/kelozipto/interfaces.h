// The objects that Kelozipto and its host hand to each other.
//
// The order of the operations is the binary contract: never reorder, overload or insert one. They
// use the compiler's default member convention, run on the caller's thread and never throw. An
// object of the library ends with its Release, never with delete.

#pragma once

#include <windows.h>

#include "records.h"

namespace kelozipto {

// What IOptmItem::GetProperty can answer.
enum class ItemProperty : DWORD {
  kRecommended = 0x200,  // DWORD: 1 when the cloud advises closing the item.
  kResidue = 0x201,      // DWORD: 1 when the item belongs to a high-sort group of the provider.
  kCategory = 0x202,     // DWORD: the cloud's category of the software.
  kAlertText = 0x203,    // Text.
  kReasonText = 0x204,   // Text; the buffer is left as it is for a reason that has none.
  kSortKey = 0x205,      // int: its place in an uninstall scan, otherwise -1.
};

// A running program or service that is offered for closing, as it was when it was scanned.
// Reference-counted: AddRef and Release are safe on any thread, the rest on one thread at a time.
// Texts are never null, belong to the item and last as long as the caller's reference.
class IOptmItem {
 public:
  virtual ItemType GetType() const = 0;
  virtual DWORD GetFlags() const = 0;  // Item flags.
  virtual DWORD GetId() const = 0;     // The process id; for a service, that of its host.
  virtual DWORD GetParentPid() const = 0;
  virtual Reason GetReason() const = 0;
  virtual const wchar_t* GetName() const = 0;  // The image file name, or the service's name.
  virtual const wchar_t* GetDescription() const = 0;
  virtual const wchar_t* GetPath() const = 0;  // For a service in a shared host, its library.
  virtual DWORD GetMemory() const = 0;         // Bytes.
  virtual DWORD GetCpu() const = 0;            // Per cent.
  virtual DWORD GetDiskIo() const = 0;         // Bytes a second.
  virtual DWORD GetNetTraffic() const = 0;     // Bytes a second, both directions together.
  virtual DWORD GetResponseTime() const = 0;   // Milliseconds.
  virtual const wchar_t* GetGroupName() const = 0;

  // The selection state: 0 is not selected, 1 selected, below 0 unknown. SetChecked returns it.
  virtual int GetChecked() const = 0;
  virtual int SetChecked(int state) = 0;

  virtual const wchar_t* GetIconPath() const = 0;  // A PNG file; empty when there is none.

  // Sets about closing the program or stopping the service. TRUE says that this was started, not
  // that it succeeded. An item of a scan engine leaves the work to the provider.
  virtual BOOL Optimize() = 0;

  // `*size` is 4 for a number, and the buffer's capacity in characters for a text, which is cut to
  // fit. FALSE, with nothing written, for an unknown property or an unfit buffer.
  virtual BOOL GetProperty(ItemProperty property, void* buffer, DWORD* size) const = 0;

  virtual DWORD AddRef() = 0;  // Returns the new count.
  virtual void Release() = 0;

 protected:
  ~IOptmItem() = default;
};

// The programs and services of one product, as the last GetAllData found them. Reference-counted,
// so it outlives the next scan; texts belong to the group and last as long as the reference.
class IGroupInfo {
 public:
  // TRUE when the cloud gives every member a sort value of 200 or more.
  virtual BOOL IsHighSortGroup() const = 0;
  virtual const wchar_t* GetName() const = 0;
  virtual const wchar_t* GetPath() const = 0;       // Of the member that represents the group.
  virtual BOOL IsChecked() const = 0;               // Whether the group is selected by default.
  virtual DWORD GetNonCheck() const = 0;            // Not 0 when its rule forbids selecting it so.
  virtual DWORD Reserved(DWORD, DWORD, DWORD) = 0;  // Always 0.
  virtual DWORD AddRef() = 0;                       // Returns the new count.
  virtual void Release() = 0;

 protected:
  ~IGroupInfo() = default;
};

// Fetches items from the provider: the instance of this library in the network monitor's process.
// Use it from one thread at a time.
class IOptmScanEngine {
 public:
  // Asks for a scan and blocks for up to 4 s to deliver the request, then for `timeLimitMs` for the
  // answer. When none comes the result is FALSE and the items of the previous scan stay.
  virtual BOOL Scan(DWORD timeLimitMs) = 0;
  virtual DWORD GetCount() const = 0;

  // The caller releases the item, which may outlive the engine. Null past the end.
  virtual IOptmItem* GetItem(DWORD index) const = 0;

  // The provider's figures as they stood when the last Scan began.
  virtual DWORD GetScore() const = 0;
  virtual DWORD GetLevel() const = 0;
  virtual BOOL GetSmartMode() const = 0;

  virtual void Release() = 0;  // Destroys the engine.

 protected:
  ~IOptmScanEngine() = default;
};

// What IBallInfo::SetOption can set. All but kComparisonLength are switches, off at first.
enum class BallOption : DWORD {
  kComparison = 1,         // For kComparisonLength, show the lower of score and memory load.
  kComparisonLength = 2,   // Milliseconds from now.
  kPromptDiskBusy = 4,     // Each Refresh asks for the performance counters to be read.
  kPromptNetworkLoad = 8,  // Likewise.
  kOwnCpuUsage = 16,       // Measure the CPU between one Refresh and the next.
  kOwnDiskRates = 32,      // Measure the disk rates between one Refresh and the next.
  kNetworkRates = 64,      // Ask the traffic driver at each Refresh.
};

// The figures behind the floating speed ball, as of the last Refresh. Use it from one thread.
class IBallInfo {
 public:
  virtual void Refresh() = 0;  // Changes nothing before InitZipto.
  virtual DWORD GetDisplayValue() const = 0;
  virtual DWORD GetDisplayLevel() const = 0;
  virtual BOOL GetSmartMode() const = 0;
  virtual BOOL IsScoreDisplayed() const = 0;  // Otherwise the display value is the memory load.
  virtual BOOL GetHighIoFlag() const = 0;
  virtual BOOL GetHighCpuFlag() const = 0;
  virtual BOOL HasNetworkData() const = 0;  // Whether the traffic driver answered.
  virtual void GetNetworkRates(DWORD* first, DWORD* second) const = 0;  // Bytes a second.
  virtual void GetDiskIoRates(DWORD* read, DWORD* write) const = 0;     // Bytes a second.
  virtual DWORD GetCpuUsage() const = 0;
  virtual DWORD GetMemoryUsage() const = 0;
  virtual DWORD GetNetworkLoad() const = 0;
  virtual DWORD GetDiskBusy() const = 0;
  virtual DWORD GetMemoryLevel() const = 0;
  virtual void SetOption(BallOption option, const DWORD* value, DWORD size) = 0;  // `size` is 4.
  virtual BOOL GetOption(BallOption option, DWORD* value, DWORD size) const = 0;  // Always FALSE.
  virtual void Release() = 0;  // Destroys the object.

 protected:
  ~IBallInfo() = default;
};

// Fetches the provider's history: a record for each of the last 60 minutes, oldest first.
class IPerfData {
 public:
  // Blocks for up to 4 s to deliver the request, then for `timeLimitMs` for the answer. When none
  // comes the result is FALSE and there are no records.
  virtual BOOL Refresh(DWORD timeLimitMs) = 0;

  // Of the newest minute: the load score and its level, or the traffic in KiB a second and 0.
  virtual DWORD GetHeaderValue1() const = 0;
  virtual DWORD GetHeaderValue2() const = 0;

  virtual DWORD GetCount() const = 0;

  // Set `record->size` first: no more bytes than that are written. FALSE past the end.
  virtual BOOL GetItem(DWORD index, PerfDataItemRecord* record) const = 0;

  // Whether a program has stood out under load at or since this local FILETIME.
  virtual BOOL HasNewEntry(DWORD timeLow, DWORD timeHigh) const = 0;

  virtual DWORD Reserved(DWORD, DWORD, DWORD) = 0;  // Always 0.
  virtual BOOL QueryFeature(DWORD feature) const = 0;
  virtual void Release() = 0;  // Destroys the reader.

 protected:
  ~IPerfData() = default;
};

// The history of the load. QueryFeature is always TRUE.
class IPerfResData : public IPerfData {
 protected:
  ~IPerfResData() = default;
};

// The history of the network traffic. HasNewEntry and QueryFeature are always FALSE.
class IPerfNetData : public IPerfData {
 protected:
  ~IPerfNetData() = default;
};

// Implemented by the host: a program whose start it wants to hear of. The texts stay the host's;
// AddExeStartInfo copies them and keeps no pointer. Each of the first three must occur somewhere in
// its subject, in any case of letters; an empty product or signer matches every file.
class IExeStartInfo {
 public:
  virtual const wchar_t* GetPathPattern() const = 0;  // '/' stands for a backslash.
  virtual const wchar_t* GetProduct() const = 0;
  virtual const wchar_t* GetSigner() const = 0;
  virtual const wchar_t* GetMessageText() const = 0;  // What the notice carries.

 protected:
  ~IExeStartInfo() = default;
};

// The tray's plug-in host, whose operations are the tray's to declare. See InitTrayInterface.
class IHostObject;

}  // namespace kelozipto
