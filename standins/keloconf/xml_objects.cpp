#include "keloconf/xml_objects.h"

#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "base/bytes.h"
#include "base/files.h"
#include "base/no_throw.h"
#include "base/numbers.h"
#include "base/text.h"
#include "common/ref_counted.h"
#include "suite/bstr.h"
#include "suite/conf_library_contract.h"

namespace kelozipto {
namespace {

constexpr std::size_t kMaxFileBytes = 16 * kMiB;

// A node or an attribute; the other one is empty.
struct Place {
  std::shared_ptr<const pugi::xml_document> tree = {};
  pugi::xml_node node = {};
  pugi::xml_attribute attribute = {};
};

HRESULT HandOutNode(IXmlNode** node, Place place);

HRESULT HandOutText(BSTR* text, const char* utf8) {
  if (!text) return E_POINTER;
  *text = NoThrow(nullptr, [&] { return MakeBstr(Utf8ToCString(utf8)).Release(); });
  return *text ? S_OK : E_OUTOFMEMORY;
}

// `Interface` is a node list or an attribute map.
template <class Interface>
class Collection final : public RefCounted<Interface> {
 public:
  explicit Collection(std::vector<Place> items) : items_(std::move(items)) {}

  HRESULT __stdcall GetItem(long index, IXmlNode** item) override {
    const auto position = static_cast<std::size_t>(index);
    return HandOutNode(item, position < items_.size() ? items_[position] : Place{});
  }

  HRESULT __stdcall GetCount(long* count) override {
    if (!count) return E_POINTER;
    *count = std::ssize(items_);
    return S_OK;
  }

 private:
  std::vector<Place> items_;
};

template <class Interface>
class Node : public RefCounted<Interface> {
 public:
  explicit Node(Place place = {}) : place_(std::move(place)) {}

  HRESULT __stdcall GetName(BSTR* name) final {
    return HandOutText(name, place_.attribute ? place_.attribute.name() : place_.node.name());
  }

  HRESULT __stdcall GetValue(VARIANT* value) final {
    if (!value) return E_POINTER;
    value->vt = VT_BSTR;
    return HandOutText(&value->bstrVal, place_.attribute.value());
  }

  HRESULT __stdcall GetText(BSTR* text) final {
    return HandOutText(text,
                       place_.attribute ? place_.attribute.value() : place_.node.text().get());
  }

  HRESULT __stdcall GetAttributeList(IXmlNodeList** attributes) final {
    return HandOutAttributes(attributes);
  }

  HRESULT __stdcall GetAttributeMap(IXmlAttributeMap** attributes) final {
    return HandOutAttributes(attributes);
  }

  HRESULT __stdcall SelectChildren(BSTR name, IXmlNodeList** children) final {
    return NoThrow(E_OUTOFMEMORY, [&] {
      const std::string wanted = CStringToUtf8(TextOrEmpty(name));
      std::vector<Place> items;
      for (const auto child : place_.node.children(wanted.c_str())) {
        items.push_back({place_.tree, child});
      }
      return HandOut<Collection<IXmlNodeList>>(children, std::move(items));
    });
  }

  HRESULT __stdcall SelectNode(BSTR path, IXmlNode** node) final {
    return NoThrow(E_OUTOFMEMORY, [&] {
      const std::string steps = CStringToUtf8(TextOrEmpty(path));
      return HandOutNode(node, {place_.tree, place_.node.first_element_by_path(steps.c_str())});
    });
  }

 protected:
  Place place_;

 private:
  template <class Result>
  HRESULT HandOutAttributes(Result** attributes) const {
    return NoThrow(E_OUTOFMEMORY, [&] {
      std::vector<Place> items;
      for (const auto attribute : place_.node.attributes()) {
        items.push_back({.tree = place_.tree, .attribute = attribute});
      }
      return HandOut<Collection<Result>>(attributes, std::move(items));
    });
  }
};

HRESULT HandOutNode(IXmlNode** node, Place place) {
  if (!node) return E_POINTER;
  *node = nullptr;
  if (!place.node && !place.attribute) return S_FALSE;
  return HandOut<Node<IXmlNode>>(node, std::move(place));
}

// Left to itself pugixml skips text around the root, and would take any text with an element
// somewhere in it, such as a command line, for a document. As a fragment that text shows.
Place ParseDocument(ByteView bytes, pugi::xml_encoding encoding) {
  constexpr unsigned kOptions =
      pugi::parse_default | pugi::parse_fragment | pugi::parse_trim_pcdata;
  const auto tree = std::make_shared<pugi::xml_document>();
  if (!tree->load_buffer(bytes.data(), bytes.size(), kOptions, encoding)) return {};
  const pugi::xml_node root = tree->first_child();
  if (root.type() != pugi::node_element || root.next_sibling()) return {};
  return {tree, tree->root()};
}

class Document final : public Node<IXmlDocument> {
 public:
  HRESULT __stdcall GetDocumentElement(IXmlNode** element) override {
    return HandOutNode(element, {place_.tree, place_.node.first_child()});
  }

  HRESULT __stdcall LoadFile(VARIANT path, VARIANT_BOOL* loaded) override {
    if (path.vt != VT_BSTR) return E_INVALIDARG;
    return Load(loaded, [&] {
      const auto bytes = ReadWholeFile(BstrText(path.bstrVal), kMaxFileBytes);
      return bytes ? ParseDocument(*bytes, pugi::encoding_auto) : Place{};
    });
  }

  HRESULT __stdcall LoadText(const wchar_t* text, DWORD sizeInBytes,
                             VARIANT_BOOL* loaded) override {
    if (!text) return E_POINTER;
    return Load(loaded, [&] {
      const std::wstring_view characters{text, sizeInBytes / sizeof(wchar_t)};
      return ParseDocument(AsBytes(characters), pugi::encoding_utf16_le);
    });
  }

 private:
  template <class Parse>
  HRESULT Load(VARIANT_BOOL* loaded, Parse parse) {
    if (!loaded) return E_POINTER;
    place_ = NoThrow(Place{}, parse);
    *loaded = place_.tree ? VARIANT_TRUE : VARIANT_FALSE;
    return place_.tree ? S_OK : S_FALSE;
  }
};

}  // namespace

HRESULT CreateXmlDocument(void** object) { return HandOut<Document>(object); }

}  // namespace kelozipto
