// The search folding over every code point.
#include "contact/search_folding.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "contact/utf8.h"

namespace nw::contact {
namespace {

// Fields are joined by an ASCII capital, which only holds while folded text never holds one;
// and folding what is folded must change nothing, or a query and a field folded alike could
// still differ.
TEST(SearchFolding, FoldedTextIsFoldedAlreadyAndHoldsNoAsciiCapital) {
  std::string once;
  std::string twice;
  for (char32_t code = 0; code <= 0x10FFFF; ++code) {
    if (code >= 0xD800 && code <= 0xDFFF) continue;
    std::string text;
    append_utf8(text, code);
    once.clear();
    append_search_folded(once, text);
    twice.clear();
    append_search_folded(twice, once);
    ASSERT_EQ(twice, once) << static_cast<uint32_t>(code);
    ASSERT_EQ(once.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos)
        << static_cast<uint32_t>(code);
  }
}

}  // namespace
}  // namespace nw::contact
