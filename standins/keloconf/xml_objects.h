// The XML document and what it hands out, over pugixml. Every object keeps its tree alive, so they
// may be released in any order.
#pragma once

#include <windows.h>

namespace kelozipto {

// Hands out an empty IXmlDocument.
HRESULT CreateXmlDocument(void** object);

}  // namespace kelozipto
