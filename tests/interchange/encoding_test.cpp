// The exchange rule for field bytes: UTF-8 passes, other text is decoded as a legacy encoding.
#include "interchange/encoding.h"

#include <gtest/gtest.h>

namespace nw::interchange {
namespace {

TEST(Utf8Validation, AcceptsWellFormedAndRefusesEveryIllFormedShape) {
  struct Case {
    std::string_view bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain ASCII", true},
      {"M\xC3\xBCller", true},           // ü
      {"\xE2\x82\xAC", true},            // €
      {"\xF0\x9F\x98\x80", true},        // U+1F600
      {"\xF4\x8F\xBF\xBF", true},        // U+10FFFF
      {"M\xFCller", false},              // Windows-1252 ü
      {"\xC3", false},                   // cut short
      {"\xE2\x82", false},               // cut short
      {"\x80", false},                   // lone continuation
      {"\xC0\xAF", false},               // overlong '/'
      {"\xE0\x80\xAF", false},           // overlong
      {"\xED\xA0\x80", false},           // surrogate U+D800
      {"\xF4\x90\x80\x80", false},       // past U+10FFFF
      {"\xF5\x80\x80\x80", false},       // lead byte out of range
      {"ok \xC3\xA9 then \xE9", false},  // valid start, bad end
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(std::string(c.bytes));
  }
}

TEST(ToUtf8, ValidFieldsPassAndOthersAreDecodedAsAWhole) {
  struct Case {
    std::string_view field;
    Encoding legacy;
    std::string_view expected;
  };
  const Case cases[] = {
      {"M\xC3\xBCller", Encoding::windows_1252, "M\xC3\xBCller"},
      {"M\xFCller", Encoding::windows_1252, "M\xC3\xBCller"},
      // One invalid byte makes the whole field legacy text, the valid-looking pair included.
      {"\xC3\xA9\xFC", Encoding::windows_1252, "\xC3\x83\xC2\xA9\xC3\xBC"},
      {"\x80 \x9F", Encoding::windows_1252, "\xE2\x82\xAC \xC5\xB8"},  // € Ÿ
      {"\x81\x8D\x8F\x90\x9D", Encoding::windows_1252, "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
      {"\x80\xA4", Encoding::iso_8859_1, "\xC2\x80\xC2\xA4"},
      {"\xA4\xBD", Encoding::iso_8859_15, "\xE2\x82\xAC\xC5\x93"},  // € œ
      {"a\xFC"
       "b\xC3",
       Encoding::utf8,
       "a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_utf8(c.field, c.legacy), c.expected)
        << testing::PrintToString(std::string(c.field));
  }
}

TEST(ToUtf8, Windows1252HighHalfMatchesTheCodePage) {
  // 0x80 to 0x9F; the five undefined bytes keep their C1 code point.
  const char32_t expected[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                 0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
  for (int byte = 0x80; byte < 0x100; ++byte) {
    std::string want;
    append_utf8(want, byte < 0xA0 ? expected[byte - 0x80] : static_cast<char32_t>(byte));
    EXPECT_EQ(to_utf8(std::string(1, static_cast<char>(byte))), want) << byte;
  }
}

TEST(EncodingNamed, KnowsTheUsualSpellingsAndNamesAnUnknownOne) {
  EXPECT_EQ(encoding_named("UTF-8").encoding, Encoding::utf8);
  EXPECT_EQ(encoding_named("utf8").encoding, Encoding::utf8);
  EXPECT_EQ(encoding_named("Windows-1252").encoding, Encoding::windows_1252);
  EXPECT_EQ(encoding_named("cp1252").encoding, Encoding::windows_1252);
  EXPECT_EQ(encoding_named("latin1").encoding, Encoding::iso_8859_1);
  EXPECT_EQ(encoding_named("ISO-8859-1").encoding, Encoding::iso_8859_1);
  EXPECT_EQ(encoding_named("iso_8859_15").encoding, Encoding::iso_8859_15);
  const EncodingChoice unknown = encoding_named("koi8-r");
  EXPECT_FALSE(unknown.encoding);
  EXPECT_NE(unknown.error.find("\"koi8-r\""), std::string::npos) << unknown.error;
}

}  // namespace
}  // namespace nw::interchange

namespace nw::interchange {
namespace {

// UTF-16 read in pieces of any size gives what the whole input gives: a unit, a surrogate pair
// or the byte order mark cut at a piece's end waits for the next piece.
TEST(Utf16Decoder, GivesInPiecesWhatTheWholeInputGives) {
  using namespace std::string_literals;
  // "Ann", U+1F600 as a pair, a high half then "x", a lone low half, and an odd last byte.
  const std::string le_bom =
      "\xFF\xFE"
      "A\0n\0n\0"
      "\x3D\xD8\x00\xDE"
      "\x00\xD8"
      "x\0"
      "\x00\xDC"
      "!"s;
  const std::string be = "\0B\0C\xD8\x3D\xDE\x00\0\n\xD8\x00"s;
  const std::string plain = "not UTF-16 at all";
  for (const std::string& input : {le_bom, be, le_bom + "\x3D\xD8", plain}) {
    const std::optional<std::string> whole = utf16_as_utf8(input);
    std::optional<Utf16Decoder> decoder = Utf16Decoder::for_input(input);
    ASSERT_EQ(decoder.has_value(), whole.has_value()) << testing::PrintToString(input);
    if (!whole) continue;
    for (size_t piece = 1; piece <= input.size(); ++piece) {
      Utf16Decoder pieces = *Utf16Decoder::for_input(input);
      std::string out;
      for (size_t at = 0; at < input.size(); at += piece) {
        pieces.append(out, std::string_view(input).substr(at, piece), at + piece >= input.size());
      }
      EXPECT_EQ(out, *whole) << "pieces of " << piece << " of " << testing::PrintToString(input);
    }
  }
  EXPECT_EQ(*utf16_as_utf8(le_bom), "Ann\xF0\x9F\x98\x80\xEF\xBF\xBDx\xEF\xBF\xBD");
}

}  // namespace
}  // namespace nw::interchange
