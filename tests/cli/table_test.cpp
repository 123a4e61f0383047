// The listing table on a terminal: what each width shows, and that no width makes a line wrap.
#include "cli/table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/display_text.h"

namespace nw::cli {
namespace {

using contacts::Contact;
using terminal::TextMode;

// The accented letters take two bytes in UTF-8 but one column: "José" is five bytes and four
// columns wide, so padding counted in bytes would put the rows out of line.
const std::vector<Contact> people = {
    {{"José", "Müller-Lüdenscheidt", "Maximilianstraße 12, Hinterhaus", "München", "Bayern",
      "80539", "+49 89 1234 5678", "jose.mueller@example.de"}},
    {{"Ann", "Lee", "1 Elm St", "Salem", "OR", "97301", "555-0100", "ann@example.org"}},
};

// Splits at newlines and drops them: "a\nb\n" gives "a" and "b", and empty text gives no lines.
// The last line must end in a newline as well, since the next start is taken from its position.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Uncut, the columns take 120 and the seven gaps of two 14, so 134. Width 120 cuts the street from
// 31 to 17. At 100, dropping the street leaves 101, one too many, so the state goes too. At 80,
// zip code and city go, leaving 74. At 60, the first name shrinks from 10 to 4 and the last name
// from 19 to 11. At 40, phone and e-mail are cut as well, to 13 each.
TEST(Table, ColumnsGiveWayAddressFirstThenNamesAndKeepPhoneAndEmailWhole) {
  const struct {
    // 0 sets no limit, so nothing is cut or left out.
    int width;
    std::vector<std::string> rows;
  } cases[] = {
      {0,
       {"First name  Last name            Street                           City     State   Zip "
        "code  Phone             E-mail",
        "José        Müller-Lüdenscheidt  Maximilianstraße 12, Hinterhaus  München  Bayern  80539 "
        "    +49 89 1234 5678  jose.mueller@example.de",
        "Ann         Lee                  1 Elm St                         Salem    OR      97301 "
        "    555-0100          ann@example.org"}},
      {120,
       {"First name  Last name            Street             City     State   Zip code  Phone     "
        "        E-mail",
        "José        Müller-Lüdenscheidt  Maximilianstraße…  München  Bayern  80539     +49 89 "
        "1234 5678  jose.mueller@example.de",
        "Ann         Lee                  1 Elm St           Salem    OR      97301     555-0100  "
        "        ann@example.org"}},
      {100,  // street and state left out
       {"First name  Last name            City     Zip code  Phone             E-mail",
        "José        Müller-Lüdenscheidt  München  80539     +49 89 1234 5678  "
        "jose.mueller@example.de",
        "Ann         Lee                  Salem    97301     555-0100          ann@example.org"}},
      {80,
       {"First name  Last name            Phone             E-mail",
        "José        Müller-Lüdenscheidt  +49 89 1234 5678  jose.mueller@example.de",
        "Ann         Lee                  555-0100          ann@example.org"}},
      {60,  // the header's room beyond the cells goes first
       {"Fir…  Last name    Phone             E-mail",
        "José  Müller-Lüd…  +49 89 1234 5678  jose.mueller@example.de",
        "Ann   Lee          555-0100          ann@example.org"}},
      {40,  // nothing else can give way
       {"Fir…  Las…  Phone          E-mail", "José  Mül…  +49 89 1234 …  jose.mueller…",
        "Ann   Lee   555-0100       ann@example.…"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lines_of(format_table(contact_columns(people), c.width, TextMode::utf8)), c.rows)
        << "width " << c.width;
  }
}

// Whatever the width, every line fits in it (so the header stays one line), and a column behind
// the contact columns takes its place in the fitting.
TEST(Table, NoLineIsWiderThanTheTerminal) {
  std::vector<TableColumn> columns = contact_columns(people);
  // One cell for each of the two people, as in the contact columns.
  columns.push_back(TableColumn{{"Key", 8, false}, {"1", "2"}});
  for (const TextMode mode : {TextMode::utf8, TextMode::bytes}) {
    for (int width = 20; width <= 300; ++width) {
      const std::vector<std::string> lines = lines_of(format_table(columns, width, mode));
      // The header and two people; a line broken in two would change the count.
      ASSERT_EQ(lines.size(), 3u);
      for (const std::string& line : lines) {
        EXPECT_LE(terminal::display_width(line, mode), width) << width << ": " << line;
      }
    }
  }
  // With no limit no column is left out, so the added one must end the header line.
  const std::string header = lines_of(format_table(columns, 0, TextMode::utf8))[0];
  EXPECT_EQ(header.substr(header.size() - 3), "Key") << header;
}

TEST(Table, ByteModeCutsWithATilde) {
  const std::vector<Contact> one = {
      {{"Ann", "Lee", "", "", "", "", "555-0100", "ann.lee.at.home@example.org"}}};
  // The columns take 4, 4, 8 and 14, and three gaps of two make 36. The empty address columns are
  // gone, and the e-mail of 27 gives way while the phone stays whole.
  EXPECT_EQ(format_table(contact_columns(one), 36, TextMode::bytes),
            "Fir~  Las~  Phone     E-mail\n"
            "Ann   Lee   555-0100  ann.lee.at.ho~\n");
}

}  // namespace
}  // namespace nw::cli
