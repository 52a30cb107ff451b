// Read-only XML through the suite's configuration library. A node is a cheap value that keeps its
// document alive; one thread at a time uses a document and its nodes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelozipto {

struct IXmlDocument;
struct IXmlNode;

// Loads the configuration library from the suite root, once. XmlDocument does so by itself.
bool EnsureConfHelper();

struct XmlAttribute {
  std::wstring name;
  std::wstring value;

  bool operator==(const XmlAttribute&) const = default;
};

class XmlNode {
 public:
  // The first element at a slash-separated path below this node, such as "js/rule/CPU".
  std::optional<XmlNode> Select(std::wstring_view path) const;
  std::vector<XmlNode> Children(std::wstring_view name) const;

  // In document order.
  std::vector<XmlAttribute> Attributes() const;
  // Names are compared without regard to case; of several matches the last one counts.
  std::optional<std::wstring> Attribute(std::wstring_view name) const;

  std::wstring Text() const;

 private:
  friend class XmlDocument;

  XmlNode(std::shared_ptr<IXmlDocument> document, std::shared_ptr<IXmlNode> node)
      : document_(std::move(document)), node_(std::move(node)) {}

  std::shared_ptr<IXmlDocument> document_;
  std::shared_ptr<IXmlNode> node_;
};

class XmlDocument {
 public:
  // Nothing when the input is not XML or the library is missing, or the file holds more than
  // `maxBytes`. `isUnread`, when given, tells the two apart: it is set when there was no document
  // to read the text with, and so no telling whether it is XML.
  static std::optional<XmlDocument> Parse(std::wstring_view text, bool* isUnread = nullptr);
  static std::optional<XmlDocument> Load(const std::wstring& path, std::uint64_t maxBytes);

  // The document element: paths from here leave out its name.
  std::optional<XmlNode> Root() const;
  // Paths from here begin with the name of the document element, such as "root/scan".
  std::optional<XmlNode> Select(std::wstring_view path) const;

 private:
  explicit XmlDocument(std::shared_ptr<IXmlDocument> document) : document_(std::move(document)) {}

  std::shared_ptr<IXmlDocument> document_;
};

}  // namespace kelozipto
