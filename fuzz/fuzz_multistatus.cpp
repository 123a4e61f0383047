// Fuzz target: the reader of a CardDAV server's multistatus answer over arbitrary bytes. It
// either reads a multistatus or says why not (not XML, or XML of another kind), never both and
// never neither.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "carddav/multistatus.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string xml(reinterpret_cast<const char*>(data), size);
  std::string error;
  const std::optional<nw::carddav::Multistatus> read = nw::carddav::read_multistatus(xml, &error);
  if (read.has_value() != error.empty()) std::abort();
  return 0;
}
