// The error of a reader that refuses its input: where and why.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nw::interchange {

struct InputError {
  size_t line = 0;     // 1-based physical line of the input
  std::string reason;  // short, lower case, no line number in it: "a content line without a colon"
};

// The largest card, line or row a reader takes in unless told otherwise: a reader holds about
// one of them at a time (a few copies while it decodes it), so this bounds its memory whatever
// the input.
inline constexpr size_t default_largest_record = size_t{64} << 20;

// The reason for a record over the limit: "a card larger than 64 MiB".
inline std::string larger_than(std::string_view what, size_t limit) {
  const int shift = limit % (size_t{1} << 20) == 0 ? 20 : limit % 1024 == 0 ? 10 : 0;
  return "a " + std::string(what) + " larger than " + std::to_string(limit >> shift) +
         (shift == 20   ? " MiB"
          : shift == 10 ? " KiB"
                        : " bytes");
}

}  // namespace nw::interchange
