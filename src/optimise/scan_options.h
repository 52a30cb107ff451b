// What a caller asks of a scan of the running programs or services.
#pragma once

namespace kelozipto {

class CGroupInfoMap;

struct ScanOptions {
  bool gameMode = false;  // Rate by the rules' game-mode levels.
  bool withDescription = true;
  bool withMemory = true;
  bool keepAll = false;             // Also list the items of level 0.
  CGroupInfoMap* groups = nullptr;  // Receives the items' product groups.
};

}  // namespace kelozipto
