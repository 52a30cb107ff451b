#include "cloud/verdict_cache.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "base/paths.h"
#include "base/text.h"
#include "cloud/hosted_image.h"
#include "cloud/rule_parser.h"
#include "cloud/scan_item.h"
#include "monitor/monitor.h"
#include "suite/base_library.h"
#include "suite/xml_document.h"

namespace kelozipto {
namespace {

constexpr auto kRecentAnswerAge = 24h;
constexpr auto kAnswerExpiryInterval = 1h;

MatchSubject MakeProcessSubject(const HostedImage& image) {
  return {NormaliseForMatching(image.path), NormaliseForMatching(image.commandLine), {}};
}

// Every instance of a per-user service has a name of its own, but all share one verdict.
std::wstring CloudServiceName(const std::wstring& name, bool perUserInstance,
                              const std::wstring& templateName) {
  return ToLower(perUserInstance ? templateName : name);
}

std::vector<XmlAttribute> ReadAnswerAttributes(std::wstring_view reply) {
  const auto document = XmlDocument::Parse(reply);
  const auto root = document ? document->Root() : std::nullopt;
  const auto js = root ? root->Select(L"js") : std::nullopt;
  return js ? js->Attributes() : std::vector<XmlAttribute>{};
}

std::optional<VerdictCacheEntry> MakeEntry(const ICloudScanItem& item, std::wstring_view reply) {
  const std::vector<XmlAttribute> attributes = ReadAnswerAttributes(reply);
  if (attributes.empty()) return std::nullopt;

  const ScanSubject& subject = item.GetSubject();
  const std::wstring commandLine = ToLower(subject.commandLine);
  const std::wstring serviceName =
      CloudServiceName(subject.serviceName, subject.perUserInstance, subject.templateName);

  VerdictCacheEntry entry;
  entry.pattern = entry.imagePath = ToLower(subject.imagePath);
  entry.baseTime = UnixTime();
  for (const auto& [name, value] : attributes) {
    if (EqualsNoCase(name, L"hitcache")) entry.ApplyHitcache(value, commandLine, serviceName);
    if (EqualsNoCase(name, L"cache")) entry.privateLimits = ParseCacheLimits(value);
  }

  std::wstring identity = entry.imagePath;
  if (item.GetType() == ScanItemType::kService) {
    identity += L"(" + serviceName + L")";
  } else if (entry.kind != MatchKind::kImagePath) {
    identity += commandLine;
  }
  // Entries without a key would all share one rule.
  entry.key = DigestText(AsBytes(std::wstring_view{identity})).value_or(L"");
  if (entry.key.empty()) return std::nullopt;
  return entry;
}

}  // namespace

CCloudVerdictCache& CCloudVerdictCache::Instance() {
  static CCloudVerdictCache& instance = *new CCloudVerdictCache;
  return instance;
}

void CCloudVerdictCache::SetGlobalLimits(CacheLimits limits) {
  state_.Lock()->globalLimits = limits;
}

Verdict CCloudVerdictCache::LookupProcessVerdict(const ProcessInfo& process) {
  const ICommandLines* const commandLines = commandLines_;
  HostedImage image = FindHostedImage(process.pid, process.path, commandLines);
  // Reading a command line opens the process, which is wasted while no entry could match it.
  const bool isWorthReading = state_.Lock()->table.MatchesCommandLines();
  if (isWorthReading && image.commandLine.empty() && commandLines && process.pid != 0) {
    image.commandLine = commandLines->GetProcessCommandLine(process.pid);
  }
  return Lookup(MakeProcessSubject(image));
}

Verdict CCloudVerdictCache::LookupEventVerdict(const ProcessEventRecord& event) {
  return Lookup(MakeProcessSubject(
      FindHostedImage(event.pid, event.imagePath, commandLines_, event.commandLine)));
}

Verdict CCloudVerdictCache::LookupServiceVerdict(const ServiceRecord& service) {
  const std::wstring imagePath = NormaliseForMatching(service.imagePath);
  const std::wstring name =
      CloudServiceName(service.name, service.perUserInstance, service.templateName);
  return Lookup({imagePath, imagePath + L' ' + NormaliseForMatching(service.arguments),
                 MakeServicePattern(imagePath, name)});
}

Verdict CCloudVerdictCache::Lookup(const MatchSubject& subject) {
  const auto state = state_.Lock();
  const auto key = state->table.Match(subject);
  if (!key) return {};
  bool isUnread = false;
  RulePtr rule = state->GetRule(*key, &isUnread);
  if (!rule) {
    // Only an answer that holds no rule goes. One that cannot be read now, while the configuration
    // library is missing, would otherwise go from the file too, for every host.
    if (!isUnread) state->table.Remove(*key);
    return {};
  }
  VerdictCacheEntry& entry = state->table.Find(*key)->entry;
  ++entry.queryCount;
  return state->Judge(std::move(rule), entry);
}

Verdict CCloudVerdictCache::LookupEntry(const RulePtr& rule) {
  if (!rule) return {};
  const auto state = state_.Lock();
  const VerdictTable::Answer* const answer = state->table.Find(rule->key);
  return answer ? state->Judge(rule, answer->entry) : Verdict{rule, false, {}};
}

RulePtr CCloudVerdictCache::GetRule(std::wstring_view key) { return state_.Lock()->GetRule(key); }

bool CCloudVerdictCache::WasQueriedRecently(const std::wstring& imagePath) const {
  const auto state = state_.Lock();
  const auto answer = state->processAnswers.find(imagePath);
  return answer != state->processAnswers.end() && answer->second.Elapsed() < kRecentAnswerAge;
}

bool CCloudVerdictCache::IsKnownKey(const std::wstring& imagePath) const {
  return state_.Lock()->serviceAnswers.Contains(imagePath);
}

bool CCloudVerdictCache::HasImageName(std::wstring_view fileName) const {
  if (fileName.empty()) return false;
  const auto state = state_.Lock();
  return std::ranges::any_of(state->table.Answers(), [&](const auto& answer) {
    return EqualsNoCase(FileNameOf(answer.second.entry.imagePath), fileName);
  });
}

bool CCloudVerdictCache::HasSoftId(std::int64_t softId) const {
  return state_.Lock()->softIds.contains(softId);
}

void CCloudVerdictCache::SetSoftIdKey(std::int64_t softId, std::wstring key) {
  state_.Lock()->NoteSoftId(softId, key);
}

std::wstring CCloudVerdictCache::IngestCloudReply(const ICloudScanItem& item,
                                                  std::wstring_view reply) {
  switch (item.GetType()) {
    case ScanItemType::kProcess: state_.Lock()->NoteProcessAnswer(item.GetPePath()); break;
    case ScanItemType::kService: state_.Lock()->serviceAnswers.Insert(item.GetPePath()); break;
    case ScanItemType::kBarrier: return {};
  }
  // A query that fails comes back as its own answer. It quotes a command line, in which a program
  // could write a rule for a parser that skips the text around a document.
  if (reply == item.GetQueryString()) return {};
  auto entry = MakeEntry(item, reply);
  if (!entry) return {};

  std::wstring key = entry->key;
  const auto state = state_.Lock();
  // While a save is owed anyway, an answer that no match map takes is kept for its key, which the
  // staleness of a rule that the scans hold is asked by. No save writes it: no load could use it.
  if (state->table.Store(std::move(*entry), std::wstring{reply}, state->changed)) {
    state->changed = true;
  }
  return key;
}

bool CCloudVerdictCache::PurgeByPath(std::span<const std::wstring> texts,
                                     std::optional<std::int64_t> storedUpTo) {
  const std::int64_t now = UnixTime();
  const auto state = state_.Lock();
  const bool removed = state->table.RemoveIf(
      [&](const VerdictCacheEntry& entry) {
        if (storedUpTo && AgeRank(entry.baseTime, now) > *storedUpTo) return false;
        return std::ranges::any_of(
            texts, [&](const std::wstring& text) { return ContainsNoCase(entry.imagePath, text); });
      },
      storedUpTo);
  if (removed) state->changed = true;
  return removed;
}

bool CCloudVerdictCache::NotePurgeVersion(DWORD version) {
  return std::exchange(state_.Lock()->purgeVersion, version) != version;
}

RulePtr CCloudVerdictCache::State::GetRule(std::wstring_view key, bool* isUnread) {
  if (isUnread) *isUnread = false;
  VerdictTable::Answer* const answer = table.Find(key);
  if (!answer) return nullptr;
  if (!answer->rule) {
    auto rule = ParseRuleDescription(answer->description, isUnread);
    if (!rule) return nullptr;
    rule->key = key;
    answer->rule = std::make_shared<const RuleRecord>(std::move(*rule));
  }
  if (answer->rule->softid > 0) NoteSoftId(answer->rule->softid, key);
  return answer->rule;
}

Verdict CCloudVerdictCache::State::Judge(RulePtr rule, const VerdictCacheEntry& entry) const {
  const auto reason = entry.NeedsRefresh(UnixTime(), globalLimits);
  return {std::move(rule), reason.has_value(), reason.value_or(L"")};
}

void CCloudVerdictCache::State::NoteSoftId(std::int64_t softId, std::wstring_view key) {
  const auto [stored, isNew] = softIds.try_emplace(softId, key);
  // Every lookup of an answer with an id comes here, so only a new id may cost a sweep.
  if (!isNew) {
    stored->second = key;
    return;
  }
  // While most ids still have their entries a sweep frees little, so the next waits until as many
  // new ids again have come.
  if (softIds.size() <= std::max(kMaxSoftIds, 2 * softIdsAfterSweep)) return;
  std::erase_if(softIds, [&](const auto& known) { return !table.Find(known.second); });
  softIdsAfterSweep = softIds.size();
}

void CCloudVerdictCache::State::NoteProcessAnswer(const std::wstring& imagePath) {
  const Tick now = Tick::Now();
  processAnswers.insert_or_assign(imagePath, now);

  // Installers and updaters run from a new path each time, so old paths must go. The sweeps keep
  // to whole intervals from the first, so that the paths held at a given minute of the hour do not
  // drift with the moments of the answers that happen to start each sweep.
  const Milliseconds sinceSweep = now - lastExpiry;
  if (sinceSweep < kAnswerExpiryInterval) return;
  lastExpiry = lastExpiry + sinceSweep / kAnswerExpiryInterval * kAnswerExpiryInterval;
  std::erase_if(processAnswers,
                [&](const auto& answer) { return now - answer.second >= kRecentAnswerAge; });
}

}  // namespace kelozipto
