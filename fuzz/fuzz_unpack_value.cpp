// Fuzz target: unpack_value over arbitrary bytes. The bytes are placed after the magic byte of a
// database file and packed values are decoded one after another until the file ends or a value
// is damaged. Each decoded value must survive pack_value and a second decoding unchanged (by
// compare), which also puts pack_value to work on whatever shapes the decoder produces. The
// checking walk (packed_length) must agree with the decoder from each of the first 64 bytes on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <namewell/value.h>
#include "fuzz_support.h"
#include "store/byte_io.h"
#include "store/format.h"
#include "store/pack.h"

namespace {

std::string as_database(const std::string& packed) {
  return std::string(1, static_cast<char>(nw::store::magic_byte)) + packed;
}

bool open_string(const char* name, const std::string& bytes) {
  return nw::fuzz::open_bytes_as_database(name, reinterpret_cast<const uint8_t*>(bytes.data()),
                                          bytes.size());
}

// The value read back from its own packed form.
void expect_round_trip(const nw::Value& value) {
  if (!open_string("round_trip.edb", as_database(nw::store::pack_value(value)))) std::abort();
  nw::store::set_position(1);
  nw::Value again;
  if (!nw::store::unpack_value_here(&again) || nw::compare(value, again) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (size_t start = 0; start < size && start < 64; ++start) {
    nw::Value decoded;
    if (nw::store::packed_length(data + start, size - start) !=
        nw::store::decode_packed(data + start, size - start, &decoded)) {
      std::abort();
    }
  }
  const std::string file = as_database(std::string(reinterpret_cast<const char*>(data), size));
  if (!open_string("values.edb", file)) std::abort();
  std::vector<nw::Value> values;
  uint32_t position = 1;
  nw::store::set_position(position);
  nw::Value value;
  while (nw::store::bytes_left() > 0 && nw::store::unpack_value_here(&value)) {
    if (nw::store::current_position() <= position) std::abort();
    position = nw::store::current_position();
    values.push_back(value);
  }
  for (const nw::Value& v : values) expect_round_trip(v);
  return 0;
}
