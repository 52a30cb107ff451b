// The ini and XML objects of KeloConf.dll. Shared by the loader and the stand-in.
//
// The caller releases every object and frees every BSTR and VARIANT that it receives. An XML
// operation that finds nothing answers S_FALSE and a null object.
#pragma once

#include <windows.h>

#include <oleauto.h>

#include "suite/object_contract.h"

namespace kelozipto {

inline constexpr wchar_t kConfLibraryFile[] = L"KeloConf.dll";

struct IIniFile : IUnknown {
  static constexpr GUID kId{
      0x2FB362F0, 0x9D46, 0x46AD, {0xA2, 0xEE, 0xF3, 0x2E, 0x96, 0xEB, 0xD0, 0x9B}};

  // 4. Loads or reloads the file.
  virtual HRESULT __stdcall Load(const wchar_t* path) = 0;
  virtual void __stdcall Unused5() {}
  virtual void __stdcall Unused6() {}
  // 7. Cuts the text to fit `capacity` characters with its terminator; answers its length.
  virtual DWORD __stdcall GetString(const wchar_t* section, const wchar_t* key,
                                    const wchar_t* fallback, wchar_t* text, DWORD capacity) = 0;
  // 8.
  virtual int __stdcall GetInt(const wchar_t* section, const wchar_t* key, int fallback) = 0;
};

struct IXmlNode;

struct IXmlNodeList : IUnknown {
  virtual void __stdcall Unused4() {}
  virtual void __stdcall Unused5() {}
  virtual void __stdcall Unused6() {}
  virtual void __stdcall Unused7() {}
  // 8, 9.
  virtual HRESULT __stdcall GetItem(long index, IXmlNode** item) = 0;
  virtual HRESULT __stdcall GetCount(long* count) = 0;
};

// The same two operations as a list has, each one slot later.
struct IXmlAttributeMap : IUnknown {
  virtual void __stdcall Unused4() {}
  virtual void __stdcall Unused5() {}
  virtual void __stdcall Unused6() {}
  virtual void __stdcall Unused7() {}
  virtual void __stdcall Unused8() {}
  // 9, 10.
  virtual HRESULT __stdcall GetItem(long index, IXmlNode** item) = 0;
  virtual HRESULT __stdcall GetCount(long* count) = 0;
};

// An element, an attribute or the document itself.
struct IXmlNode : IUnknown {
  virtual void __stdcall Unused4() {}
  virtual void __stdcall Unused5() {}
  virtual void __stdcall Unused6() {}
  virtual void __stdcall Unused7() {}
  // 8.
  virtual HRESULT __stdcall GetName(BSTR* name) = 0;
  // 9. An attribute's value, as VT_BSTR.
  virtual HRESULT __stdcall GetValue(VARIANT* value) = 0;
  virtual void __stdcall Unused10() {}
  virtual void __stdcall Unused11() {}
  // 12.
  virtual HRESULT __stdcall GetAttributeList(IXmlNodeList** attributes) = 0;
  virtual void __stdcall Unused13() {}
  virtual void __stdcall Unused14() {}
  virtual void __stdcall Unused15() {}
  virtual void __stdcall Unused16() {}
  // 17.
  virtual HRESULT __stdcall GetAttributeMap(IXmlAttributeMap** attributes) = 0;
  virtual void __stdcall Unused18() {}
  virtual void __stdcall Unused19() {}
  virtual void __stdcall Unused20() {}
  // 21. An attribute's value, or an element's own text.
  virtual HRESULT __stdcall GetText(BSTR* text) = 0;
  virtual void __stdcall Unused22() {}
  virtual void __stdcall Unused23() {}
  virtual void __stdcall Unused24() {}
  virtual void __stdcall Unused25() {}
  virtual void __stdcall Unused26() {}
  // 27.
  virtual HRESULT __stdcall SelectChildren(BSTR name, IXmlNodeList** children) = 0;
  // 28. The first element at a slash-separated path below this node.
  virtual HRESULT __stdcall SelectNode(BSTR path, IXmlNode** node) = 0;
};

struct IXmlDocument : IXmlNode {
  static constexpr GUID kId{
      0x3966DBEA, 0xDAD7, 0x4EB4, {0xBF, 0x62, 0x24, 0x92, 0xA4, 0xB4, 0xDE, 0x97}};

  virtual void __stdcall Unused29() {}
  virtual void __stdcall Unused30() {}
  virtual void __stdcall Unused31() {}
  virtual void __stdcall Unused32() {}
  virtual void __stdcall Unused33() {}
  // 34.
  virtual HRESULT __stdcall GetDocumentElement(IXmlNode** element) = 0;
  virtual void __stdcall Unused35() {}
  // 36. `path` is a VT_BSTR.
  virtual HRESULT __stdcall LoadFile(VARIANT path, VARIANT_BOOL* loaded) = 0;
  // 37.
  virtual HRESULT __stdcall LoadText(const wchar_t* text, DWORD sizeInBytes,
                                     VARIANT_BOOL* loaded) = 0;
};

}  // namespace kelozipto
