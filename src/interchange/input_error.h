// The error of a reader that refuses its input: where and why.
#pragma once

#include <cstddef>
#include <string>

namespace nw::interchange {

struct InputError {
  size_t line = 0;     // 1-based physical line of the input
  std::string reason;  // short, lower case, no line number in it: "a content line without a colon"
};

}  // namespace nw::interchange
