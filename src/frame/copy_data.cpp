#include "frame/copy_data.h"

#include <algorithm>
#include <cstring>

#include "base/text.h"

namespace kelozipto {
namespace {

template <PlainValue Block>
std::optional<Block> ReadExactly(ByteView bytes) {
  return bytes.size() == sizeof(Block) ? ByteReader{bytes}.Read<Block>() : std::nullopt;
}

std::optional<DataRequest> ParseDataRequest(CopyDataCode code, ByteView bytes) {
  const auto block = ReadExactly<PerfDataRequestBlock>(bytes);
  if (!block) return std::nullopt;
  return DataRequest{code, block->event, FieldText(block->sectionName)};
}

std::optional<ItemCommand> ParseItemCommand(ByteView bytes) {
  const auto block = ReadExactly<PerfItemCommandBlock>(bytes);
  if (!block) return std::nullopt;
  return ItemCommand{block->pid, FieldText(block->serviceName)};
}

std::optional<ResidualCheckRequest> ParseResidualCheck(ByteView bytes) {
  const auto block = ReadExactly<ResidualCheckRequestBlock>(bytes);
  if (!block || block->ignore) return std::nullopt;
  return ResidualCheckRequest{block->pid, FieldText(block->path)};
}

std::optional<WhiteProgramRecord> ParseWhiteProgram(ByteView bytes) {
  if (bytes.empty()) return std::nullopt;
  WhiteProgramRecord record{};
  std::memcpy(&record, bytes.data(), std::min(bytes.size(), sizeof record));
  return record;
}

}  // namespace

std::optional<CopyDataRequest> ParseCopyData(ULONG_PTR code, ByteView bytes) {
  switch (const CopyDataCode known{code}; known) {
    case CopyDataCode::kScan:
    case CopyDataCode::kResData:
    case CopyDataCode::kNetData:
    case CopyDataCode::kUninstallScan: return ParseDataRequest(known, bytes);
    case CopyDataCode::kItemCommand: return ParseItemCommand(bytes);
    case CopyDataCode::kBundleEvent: return ReadExactly<BundleEventBlock>(bytes);
    case CopyDataCode::kResidualCheck: return ParseResidualCheck(bytes);
    case CopyDataCode::kWhiteProgram: return ParseWhiteProgram(bytes);
    case CopyDataCode::kReloadExeEvents: return ReloadExeEventsRequest{};
  }
  return std::nullopt;
}

}  // namespace kelozipto
