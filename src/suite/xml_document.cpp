#include "suite/xml_document.h"

#include <windows.h>

#include "base/bytes.h"
#include "base/com.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/scope_exit.h"
#include "base/text.h"
#include "suite/bstr.h"
#include "suite/conf_library_contract.h"
#include "suite/helper_library.h"

namespace kelozipto {
namespace {

CKeloPublicDLLHelper& ConfHelper() {
  static CKeloPublicDLLHelper& helper = *new CKeloPublicDLLHelper;
  return helper;
}

ComPtr<IXmlDocument> CreateDocument() {
  if (auto document = ConfHelper().CreateObject<IXmlDocument>()) return document;
  EnsureConfHelper();
  return ConfHelper().CreateObject<IXmlDocument>();
}

template <class T>
std::shared_ptr<T> Share(ComPtr<T> object) {
  return {object.Detach(), [](T* shared) { shared->Release(); }};
}

// `Collection` is a node list or an attribute map.
template <class Collection>
std::vector<ComPtr<IXmlNode>> ItemsOf(const ComPtr<Collection>& collection) {
  long count = 0;
  if (!collection || FAILED(collection->GetCount(&count))) return {};
  std::vector<ComPtr<IXmlNode>> items;
  for (long index = 0; index < count; ++index) {
    ComPtr<IXmlNode> item;
    if (SUCCEEDED(collection->GetItem(index, item.Put())) && item) items.push_back(std::move(item));
  }
  return items;
}

std::wstring NameOf(IXmlNode& node) {
  UniqueBstr name;
  return SUCCEEDED(node.GetName(name.Put())) ? BstrText(name.Get()) : L"";
}

std::wstring TextOf(IXmlNode& node) {
  UniqueBstr text;
  return SUCCEEDED(node.GetText(text.Put())) ? BstrText(text.Get()) : L"";
}

std::wstring ValueOf(IXmlNode& node) {
  VARIANT value{};
  const ScopeExit clear{[&] { VariantClear(&value); }};
  return SUCCEEDED(node.GetValue(&value)) && value.vt == VT_BSTR ? BstrText(value.bstrVal) : L"";
}

}  // namespace

bool EnsureConfHelper() { return ConfHelper().EnsureLoaded(MakeSuitePath(kConfLibraryFile)); }

std::optional<XmlNode> XmlNode::Select(std::wstring_view path) const {
  ComPtr<IXmlNode> found;
  if (FAILED(node_->SelectNode(MakeBstr(path).Get(), found.Put())) || !found) return std::nullopt;
  return XmlNode{document_, Share(std::move(found))};
}

std::vector<XmlNode> XmlNode::Children(std::wstring_view name) const {
  ComPtr<IXmlNodeList> list;
  if (FAILED(node_->SelectChildren(MakeBstr(name).Get(), list.Put()))) return {};
  std::vector<XmlNode> children;
  for (auto& item : ItemsOf(list)) children.push_back({document_, Share(std::move(item))});
  return children;
}

std::vector<XmlAttribute> XmlNode::Attributes() const {
  ComPtr<IXmlNodeList> list;
  if (FAILED(node_->GetAttributeList(list.Put()))) return {};
  std::vector<XmlAttribute> attributes;
  for (const auto& item : ItemsOf(list)) attributes.push_back({NameOf(*item), TextOf(*item)});
  return attributes;
}

std::optional<std::wstring> XmlNode::Attribute(std::wstring_view name) const {
  ComPtr<IXmlAttributeMap> map;
  if (FAILED(node_->GetAttributeMap(map.Put()))) return std::nullopt;
  std::optional<std::wstring> value;
  for (const auto& item : ItemsOf(map)) {
    if (EqualsNoCase(NameOf(*item), name)) value = ValueOf(*item);
  }
  return value;
}

std::wstring XmlNode::Text() const { return TextOf(*node_); }

std::optional<XmlDocument> XmlDocument::Parse(std::wstring_view text, bool* isUnread) {
  auto document = CreateDocument();
  if (isUnread) *isUnread = !document;
  if (!document) return std::nullopt;
  const std::wstring terminated{text};
  VARIANT_BOOL loaded = VARIANT_FALSE;
  const HRESULT result = document->LoadText(terminated.c_str(), AsBytes(text).size(), &loaded);
  if (FAILED(result) || !loaded) return std::nullopt;
  return XmlDocument{Share(std::move(document))};
}

std::optional<XmlDocument> XmlDocument::Load(const std::wstring& path, std::uint64_t maxBytes) {
  if (FileSize(path).value_or(0) > maxBytes) return std::nullopt;
  auto document = CreateDocument();
  if (!document) return std::nullopt;
  const UniqueBstr pathText = MakeBstr(path);
  VARIANT source{};
  source.vt = VT_BSTR;
  source.bstrVal = pathText.Get();
  VARIANT_BOOL loaded = VARIANT_FALSE;
  if (FAILED(document->LoadFile(source, &loaded)) || !loaded) return std::nullopt;
  return XmlDocument{Share(std::move(document))};
}

std::optional<XmlNode> XmlDocument::Root() const {
  ComPtr<IXmlNode> root;
  if (FAILED(document_->GetDocumentElement(root.Put())) || !root) return std::nullopt;
  return XmlNode{document_, Share(std::move(root))};
}

std::optional<XmlNode> XmlDocument::Select(std::wstring_view path) const {
  return XmlNode{document_, document_}.Select(path);
}

}  // namespace kelozipto
