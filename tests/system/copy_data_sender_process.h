// Starts the copy-data sender, a stranger to the library that floods the manager's window or
// rewrites the software manager's lists, as a careless or hostile neighbour would.
#pragma once

#include <windows.h>

#include <string>

#include "base/process.h"
#include "support/sample_program.h"

namespace kelozipto::test {

class CopyDataSender : public OwnedProcess {
 public:
  // Sends that many white-program records.
  explicit CopyDataSender(unsigned records) : CopyDataSender(Arguments{std::to_wstring(records)}) {}
  // Writes the bytes of the file as the lists' value, and asks for them to be read again.
  explicit CopyDataSender(const std::wstring& exeEventFile)
      : CopyDataSender(Arguments{L"--exe-event", exeEventFile}) {}

 private:
  explicit CopyDataSender(const Arguments& arguments) {
    const std::wstring path = L"C:\\Samples\\copy_data_sender.exe";
    Adopt(StartProgram(path, MakeCommandLine(path, arguments)));
  }
};

}  // namespace kelozipto::test
