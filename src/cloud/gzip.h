// The gzip format. Both functions write to a memory file, whose limit stops them, and answer 0 or
// zlib's error code. Any thread.
#pragma once

#include "base/bytes.h"
#include "cloud/memory_file.h"

namespace kelozipto {

[[nodiscard]] int GzipBuffer(ByteView plain, CMemBufFile& packed);
[[nodiscard]] int GunzipBuffer(ByteView packed, CMemBufFile& plain);

}  // namespace kelozipto
