// TSV and JSON listings: their layout, their escapes, and that any field bytes give one TSV line
// per contact and well-formed JSON.
#include "interchange/listing.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "interchange/listing_reader.h"

namespace nw::interchange {
namespace {

using contacts::Contact;

Contact with_email(std::string email) {
  Contact c;
  c[contacts::email] = std::move(email);
  return c;
}

// Every byte from 1 to 255, alone and next to a letter, in every field.
std::vector<Contact> every_byte() {
  std::vector<Contact> contacts;
  for (int b = 1; b < 256; ++b) {
    const char byte = static_cast<char>(b);
    Contact c;
    for (size_t f = 0; f < contacts::field_count; ++f) {
      c.fields[f] = f % 2 == 0 ? std::string(1, byte) : std::string("a") + byte + "z";
    }
    contacts.push_back(c);
  }
  return contacts;
}

TEST(TsvListing, WritesAHeaderRowAndEscapesControlCharactersAndBackslashes) {
  const Contact ann{{"Ann", "Lee", "1 Main St", "Springfield", "IL", "62701", "555", "a@x"}};
  EXPECT_EQ(write_tsv({&ann, 1}),
            "first_name\tlast_name\tstreet\tcity\tstate\tzip_code\tphone\temail\n"
            "Ann\tLee\t1 Main St\tSpringfield\tIL\t62701\t555\ta@x\n");
  struct Case {
    std::string field;
    std::string cell;
  };
  const Case cases[] = {
      {"a\tb", "a\\tb"},
      {"a\nb", "a\\nb"},
      {"a\rb", "a\\rb"},
      {"a\\b", "a\\\\b"},
      {"\\t", "\\\\t"},
      {"a,\"b\";", "a,\"b\";"},
      {"K\xF6ln", "K\xC3\xB6ln"},
      {std::string("ann\0evil", 8), "ann\\x00evil"},  // a reader that stops at NUL would cut it
      {"\x1B]0;title\x07", "\\x1b]0;title\\x07"},     // would set the terminal's title
      {"\x1B[2J\x7F", "\\x1b[2J\\x7f"},
      {"\xC2\x9B"
       "2J",
       "\\xc2\\x9b2J"},          // U+009B, a terminal's CSI, as its two bytes
      {"\x81", "\\xc2\\x81"},    // what an undefined Windows-1252 byte becomes
      {"\xC2\xA0", "\xC2\xA0"},  // U+00A0 is no control
  };
  for (const Case& c : cases) {
    std::string row;
    append_tsv_row(row, with_email(c.field));
    EXPECT_EQ(row, "\t\t\t\t\t\t\t" + c.cell + "\n") << c.field;
  }
}

TEST(TsvListing, EveryContactIsOneLineOfEightFieldsWhateverItsBytes) {
  const std::vector<Contact> contacts = every_byte();
  const std::string tsv = write_tsv(contacts);
  EXPECT_EQ(static_cast<size_t>(std::count(tsv.begin(), tsv.end(), '\n')), contacts.size() + 1);
  EXPECT_EQ(static_cast<size_t>(std::count(tsv.begin(), tsv.end(), '\t')),
            (contacts.size() + 1) * (contacts::field_count - 1));
  for (size_t i = 0; i < tsv.size(); ++i) {
    const auto byte = static_cast<unsigned char>(tsv[i]);
    EXPECT_TRUE((byte >= 0x20 && byte != 0x7F) || tsv[i] == '\t' || tsv[i] == '\n') << i;
    if (byte == 0xC2) {
      EXPECT_GE(static_cast<unsigned char>(tsv[i + 1]), 0xA0) << i;  // no C1 control raw
    }
  }
}

TEST(JsonListing, WritesAnArrayOfObjectsOneALine) {
  EXPECT_EQ(write_json({}), "[]\n");
  const Contact two[] = {Contact{{"Ann", "Lee", "", "", "", "", "555", "a@x"}}, Contact{}};
  EXPECT_EQ(write_json(two),
            "[\n"
            "{\"first_name\": \"Ann\", \"last_name\": \"Lee\", \"street\": \"\", \"city\": \"\", "
            "\"state\": \"\", \"zip_code\": \"\", \"phone\": \"555\", \"email\": \"a@x\"},\n"
            "{\"first_name\": \"\", \"last_name\": \"\", \"street\": \"\", \"city\": \"\", "
            "\"state\": \"\", \"zip_code\": \"\", \"phone\": \"\", \"email\": \"\"}\n"
            "]\n");
}

TEST(JsonListing, EscapesQuotesBackslashesAndControlCharacters) {
  struct Case {
    std::string field;
    std::string literal;
  };
  const Case cases[] = {
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\\b", "\"a\\\\b\""},
      {"\n\r\t\b\f", "\"\\n\\r\\t\\b\\f\""},
      {"\x01\x1F\x7F", "\"\\u0001\\u001f\\u007f\""},
      {std::string("a\0b", 3), "\"a\\u0000b\""},
      {"\xC2\x9B", "\"\\u009b\""},  // a C1 control
      {"\x81", "\"\\u0081\""},      // what an undefined Windows-1252 byte becomes
      {"/ ,;:{}[]", "\"/ ,;:{}[]\""},
      {"\xC3\xA9", "\"\xC3\xA9\""},
      {"\xE9", "\"\xC3\xA9\""},  // é in Windows-1252
  };
  for (const Case& c : cases) {
    std::string object;
    append_json_object(object, with_email(c.field));
    const std::string tail = "\"email\": " + c.literal + "}";
    ASSERT_GE(object.size(), tail.size());
    EXPECT_EQ(object.substr(object.size() - tail.size()), tail) << c.field;
  }
}

// A lone C2 byte before an ASCII one is no C1 control: a detail that holds one is written with
// both bytes, not as the ASCII one escaped (which lost the C2 at every round trip), and read
// back as the character Windows-1252 gives the byte, since details are UTF-8.
TEST(JsonListing, ALoneC2ByteIsNoControlCharacter) {
  const std::vector<contact::Property> details = {{"", "NOTE", {}, "x\xC2y"}};
  std::string json = "[\n";
  append_json_object(json, with_email("a@x.org"), details, 1);
  json += "\n]\n";
  const ListingReadResult read = read_json_listing(json);
  ASSERT_FALSE(read.error) << read.error->reason;
  ASSERT_EQ(read.rows.size(), 1u);
  ASSERT_EQ(read.rows[0].details.size(), 1u);
  EXPECT_EQ(read.rows[0].details[0].value, "x\xC3\x82y") << json;
  std::string tsv;
  append_tsv_values(tsv, std::vector<std::string>{"\xC2y"});
  EXPECT_EQ(tsv, "\xC2y\n");
}

// Every text of a detail read from a listing is UTF-8, by the rule the fields are written by:
// valid UTF-8 as it is, anything else decoded as Windows-1252.
TEST(JsonListing, DetailsAreReadAsUtf8) {
  const std::string json =
      "[{\"email\": \"a@x\", \"details\": ["
      "{\"group\": \"g\xE9\", \"name\": \"NOTE\", \"params\": {\"X-\xE9\": [\"\xE9\"]}, "
      "\"value\": \"caf\xE9\"}, "
      "{\"name\": \"TITLE\", \"value\": \"caf\xC3\xA9\"}, "
      "{\"name\": \"ROLE\", \"value\": \"\\u00e9 \xE2\x82\"}]}]";
  const ListingReadResult read = read_json_listing(json);
  ASSERT_FALSE(read.error) << read.error->reason;
  ASSERT_EQ(read.rows.size(), 1u);
  const std::vector<contact::Property> expected = {
      {"g\xC3\xA9", "NOTE", {{"X-\xC3\xA9", {"\xC3\xA9"}}}, "caf\xC3\xA9"},
      {"", "TITLE", {}, "caf\xC3\xA9"},                           // valid UTF-8: as it is
      {"", "ROLE", {}, "\xC3\x83\xC2\xA9 \xC3\xA2\xE2\x80\x9A"},  // a cut sequence: all of it
  };
  EXPECT_EQ(read.rows[0].details, expected);
}

TEST(JsonListing, AnyFieldBytesGiveUtf8WithoutRawControlCharacters) {
  const std::string json = write_json(every_byte());
  EXPECT_TRUE(is_valid_utf8(json));
  for (size_t i = 0; i < json.size(); ++i) {
    const auto byte = static_cast<unsigned char>(json[i]);
    EXPECT_TRUE((byte >= 0x20 && byte != 0x7F) || json[i] == '\n') << i;
    if (byte == 0xC2) {
      EXPECT_GE(static_cast<unsigned char>(json[i + 1]), 0xA0) << i;  // no C1 control raw
    }
  }
  // Unescaped quotes only around the 16 keys and values of each object.
  size_t quotes = 0;
  for (size_t i = 0; i < json.size(); ++i) {
    if (json[i] == '\\') {
      ++i;
    } else if (json[i] == '"') {
      ++quotes;
    }
  }
  EXPECT_EQ(quotes, 255u * 4 * contacts::field_count);
}

}  // namespace
}  // namespace nw::interchange
