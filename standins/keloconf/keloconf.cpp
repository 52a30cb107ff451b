// Stands in for KeloConf.dll: ini files and XML documents.

#include <windows.h>

#include "common/ref_counted.h"
#include "keloconf/ini_object.h"
#include "keloconf/xml_objects.h"
#include "suite/conf_library_contract.h"

namespace kelozipto {

extern "C" __declspec(dllexport) HRESULT __stdcall CreateObject(const GUID& id, void** object) {
  if (id == IXmlDocument::kId) return CreateXmlDocument(object);
  return CreateObjectOf<IniObject>(id, object);
}

}  // namespace kelozipto
