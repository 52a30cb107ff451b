#include "monitor/reported_names.h"

namespace kelozipto {

bool ReportedNames::Add(LoadKind kind, const std::wstring& name) {
  return !name.empty() && names_.Lock()->emplace(kind, name).second;
}

bool ReportedNames::Contains(LoadKind kind, const std::wstring& name) const {
  return names_.Lock()->contains({kind, name});
}

ReportedNames& GetReportedNames() {
  static ReportedNames& instance = *new ReportedNames;
  return instance;
}

}  // namespace kelozipto
