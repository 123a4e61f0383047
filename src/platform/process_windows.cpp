// Running a program on Windows: "cmd /c COMMAND" with "ARGUMENT" for each %s (or after it)
// through CreateProcessA. The command
// processor would read % and the quote in the argument, so an argument holding one of them (or
// a control character) is not passed: nothing is started.
#include <windows.h>

#include "platform/process.h"

namespace nw::platform {

std::optional<int> run_with_argument(const std::string& command_line, const std::string& argument) {
  for (char c : argument) {
    if (c == '"' || c == '%' || static_cast<unsigned char>(c) < 32) return std::nullopt;
  }
  const std::string quoted = "\"" + argument + "\"";
  std::string line = "cmd /c ";
  bool placed = false;
  for (size_t at = 0; at < command_line.size(); ++at) {
    if (command_line.compare(at, 2, "%s") == 0) {
      line += quoted;
      placed = true;
      ++at;
    } else {
      line += command_line[at];
    }
  }
  if (!placed) line += " " + quoted;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
    return std::nullopt;
  }
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  const bool known = ::GetExitCodeProcess(process.hProcess, &code) != 0;
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  if (!known) return std::nullopt;
  return static_cast<int>(code);
}

}  // namespace nw::platform
