// Writing CSV: the header row, the quoting of each field and the encoding of its bytes.
#include "interchange/csv.h"

#include <gtest/gtest.h>

namespace nw::interchange {
namespace {

using contacts::Contact;

const std::string header = "first_name,last_name,street,city,state,zip_code,phone,email\r\n";

TEST(CsvWriter, WritesTheHeaderRowAndOneCrlfLinePerContact) {
  EXPECT_EQ(write_csv({}), header);
  const Contact contacts[] = {
      Contact{{"Ann", "Lee", "1 Main St", "Springfield", "IL", "62701", "555-0100", "a@x.org"}},
      Contact{},
  };
  EXPECT_EQ(write_csv(contacts), header +
                                     "Ann,Lee,1 Main St,Springfield,IL,62701,555-0100,a@x.org\r\n"
                                     ",,,,,,,\r\n");
}

TEST(CsvWriter, QuotesExactlyTheFieldsThatNeedItAndDoublesTheirQuotes) {
  struct Case {
    std::string field;
    std::string cell;
  };
  const Case cases[] = {
      {"plain text", "plain text"},
      {" blanks kept ", " blanks kept "},
      {"semi;colon\ttab", "semi;colon\ttab"},
      {"1 Main St, Apt 2", "\"1 Main St, Apt 2\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"\"", "\"\"\"\""},
      {"line\rend", "\"line\rend\""},
      {"line\nend", "\"line\nend\""},
      {"line\r\nend", "\"line\r\nend\""},
      // Other control characters have no place in a CSV field: they are left out.
      {std::string("ann\0evil", 8), "annevil"},
      {"\x1B]0;title\x07,\x7F", "\"]0;title,\""},
  };
  for (const Case& c : cases) {
    Contact contact;
    contact[contacts::street] = c.field;
    EXPECT_EQ(write_csv({&contact, 1}), header + ",," + c.cell + ",,,,,\r\n") << c.field;
  }
}

TEST(CsvWriter, WritesUtf8ByTheExchangeRule) {
  struct Case {
    std::string field;
    Encoding legacy;
    std::string cell;
  };
  const Case cases[] = {
      {"K\xC3\xB6ln", Encoding::windows_1252, "K\xC3\xB6ln"},    // UTF-8 passes
      {"K\xF6ln", Encoding::windows_1252, "K\xC3\xB6ln"},        // Köln in Windows-1252
      {"\x80", Encoding::windows_1252, "\xE2\x82\xAC"},          // the euro sign
      {"\xA4", Encoding::iso_8859_15, "\xE2\x82\xAC"},           // the euro sign again
      {"\xA4,\x22", Encoding::iso_8859_1, "\"\xC2\xA4,\"\"\""},  // decoded, then quoted
  };
  for (const Case& c : cases) {
    Contact contact;
    contact[contacts::city] = c.field;
    std::string row;
    append_csv_row(row, contact, c.legacy);
    EXPECT_EQ(row, ",,," + c.cell + ",,,,\r\n") << c.field;
  }
}

}  // namespace
}  // namespace nw::interchange
