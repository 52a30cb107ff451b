#include "monitor/reported_names.h"

namespace kelozipto {

bool ReportedNames::Add(LoadKind kind, const std::wstring& name) {
  return !name.empty() && names_.Lock()->Insert({kind, name});
}

bool ReportedNames::Contains(LoadKind kind, const std::wstring& name) const {
  return names_.Lock()->Contains(std::pair{kind, name});
}

ReportedNames& GetReportedNames() {
  static ReportedNames& instance = *new ReportedNames;
  return instance;
}

}  // namespace kelozipto
