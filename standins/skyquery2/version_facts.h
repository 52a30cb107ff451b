// A file's facts, all from its version resource. No signature is checked: the company's name also
// serves as the signer's, and the file and product version numbers as the file's value.
#pragma once

#include "suite/cloud_query_contract.h"

namespace kelozipto {

// Fills in what the record wants. False when its file has no version resource.
bool FillFromVersionResource(HipsFileInfoRecord& record);

}  // namespace kelozipto
