// The generated width table against the C library's own wcwidth() in its UTF-8 locale, for
// every code point: the table must give what a terminal following that library shows.
#include <gtest/gtest.h>
#include <locale.h>

#include <cwchar>

#include "terminal/display_text.h"

namespace nw::terminal {
namespace {

TEST(WidthTable, AgreesWithTheCLibraryForEveryCodePoint) {
  const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (utf8 == static_cast<locale_t>(0)) GTEST_SKIP() << "no C.UTF-8 locale";
  const locale_t previous = ::uselocale(utf8);
  int differences = 0;
  // From 1: wcwidth() gives the NUL character 0 columns by definition; it is never written.
  for (char32_t code_point = 1; code_point <= 0x10FFFF; ++code_point) {
    if (code_point >= 0xD800 && code_point <= 0xDFFF) continue;
    const int library = ::wcwidth(static_cast<wchar_t>(code_point));
    const int expected = library < 0 ? 1 : library;
    if (code_point_width(code_point) != expected && ++differences <= 10) {
      ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(code_point) << ": table "
                    << code_point_width(code_point) << ", wcwidth " << library;
    }
  }
  ::uselocale(previous);
  ::freelocale(utf8);
  EXPECT_EQ(differences, 0);
}

}  // namespace
}  // namespace nw::terminal
