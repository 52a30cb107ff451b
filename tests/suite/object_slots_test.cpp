// Loader and stand-in share one declaration of each interface, so a slot in the wrong place would
// show in no other test.

#include <windows.h>

#include <bit>
#include <cstddef>

#include <doctest/doctest.h>

#include "suite/base_library_contract.h"
#include "suite/conf_library_contract.h"
#include "suite/util_library_contract.h"

namespace kelozipto {
namespace {

// Counted from 1. This compiler's pointer to a virtual member holds the slot's offset plus one.
template <class Member>
std::size_t SlotOf(Member member) {
  struct Layout {
    std::size_t offsetPlusOne;
    std::ptrdiff_t adjustment;
  };
  return std::bit_cast<Layout>(member).offsetPlusOne / sizeof(void*) + 1;
}

TEST_CASE("the operations of the suite's objects lie in their slots") {
  CHECK(SlotOf(&IDigestService::Digest) == 4);
  CHECK(SlotOf(&IDigestService::DigestAsText) == 9);
  CHECK(SlotOf(&ISecondaryMachineId::GetText) == 4);
  CHECK(SlotOf(&IUtilValue::GetValue) == 4);
  CHECK(SlotOf(&IIniFile::Load) == 4);
  CHECK(SlotOf(&IIniFile::GetString) == 7);
  CHECK(SlotOf(&IIniFile::GetInt) == 8);
  CHECK(SlotOf(&IXmlNodeList::GetItem) == 8);
  CHECK(SlotOf(&IXmlNodeList::GetCount) == 9);
  CHECK(SlotOf(&IXmlAttributeMap::GetItem) == 9);
  CHECK(SlotOf(&IXmlAttributeMap::GetCount) == 10);
  CHECK(SlotOf(&IXmlNode::GetName) == 8);
  CHECK(SlotOf(&IXmlNode::GetValue) == 9);
  CHECK(SlotOf(&IXmlNode::GetAttributeList) == 12);
  CHECK(SlotOf(&IXmlNode::GetAttributeMap) == 17);
  CHECK(SlotOf(&IXmlNode::GetText) == 21);
  CHECK(SlotOf(&IXmlNode::SelectNode) == 28);
  CHECK(SlotOf(&IXmlDocument::GetDocumentElement) == 34);
  CHECK(SlotOf(&IXmlDocument::LoadText) == 37);
}

}  // namespace
}  // namespace kelozipto
