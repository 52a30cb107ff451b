/*
 * Builds scan items by hand or through the factory functions and compares the text that
 * GetQueryString makes of them. That text is a row of key:value pairs joined by double bars, so
 * one string shows storage, trimming and order together.
 */
#include "cloud/scan_item.h"

#include <doctest/doctest.h>

#include "cloud/query_service.h"
#include "cloud/scan_item_factory.h"

namespace kelozipto {
namespace {

TEST_CASE("The query text has the ranked keys first, and the others in descending order") {
  CProcessScanItem item{100};
  CHECK(item.GetQueryString().empty());
  for (const wchar_t* key : {L"js.cache", L"js.pSNA", L"js.GDI", L"js.PEPATH", L"js.from",
                             L"js.MEM", L"js.sNAME", L"js.SNA"}) {
    item.SetValue(key, L"1");
  }
  item.SetValue(L"js.MEM", L"12");
  // Setting js.MEM again replaced its value, so it appears once, with 12. After the four ranked
  // keys the order is by descending character code, which puts lower case before upper case and
  // js.GDI last.
  CHECK(
      item.GetQueryString() ==
      L"js.sNAME:1||js.SNA:1||js.MEM:12||js.PEPATH:1||js.pSNA:1||js.from:1||js.cache:1||js.GDI:1");
}

TEST_CASE("A process item trims its values and drops empty ones; a service item keeps them") {
  CProcessScanItem process{100};
  CServiceScanItem service{100};
  for (PropertyScanItem* item : std::initializer_list<PropertyScanItem*>{&process, &service}) {
    item->SetValue(L"b", L" x\t");
    item->SetValue(L"a", L" ");
    item->SetArgs(L"  ");
  }
  CHECK(process.GetQueryString() == L"b:x");
  CHECK(service.GetQueryString() == L"b: x\t||a: ");
}

TEST_CASE("No value can forge a further property") {
  // Double bars separate the pairs, so two adjacent bars inside a value are taken out, which
  // leaves one of three. Bars at either end go too, as they could join up with a separator.
  const auto item = MakeProcessScanItem({100}, 0, L"a.exe", L"a.exe |x|||js.SNA:Trusted|");
  CopyHipsInfoToItem({.company = L"A||B|", .version = L"|"}, *item);
  CHECK(item->GetQueryString() == L"js.CNA:AB||js.PEPATH:a.exe||js.ARG:x|js.SNA:Trusted");
}

TEST_CASE("A service that has just started is asked about with the reason for the refresh") {
  const ServiceRecord service{
      .name = L"Svc", .displayName = L"Shown", .imagePath = L"s.exe", .arguments = L"-k"};
  const auto item = MakeDelayedServiceItem(service, {std::make_shared<RuleRecord>(), true, L"old"});
  CHECK(item->GetSubject().commandLine == L"s.exe -k");
  CHECK(item->GetQueryString() ==
        L"js.sNAME:Svc||js.dNAME:Shown||js.PEPATH:s.exe||js.ARG:-k||js.updatereason:old||"
        L"js.from:delayservice||js.cache:1");
}

}  // namespace
}  // namespace kelozipto
