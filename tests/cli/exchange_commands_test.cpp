// namewell export, import, list, search and query as a script meets them: the round trip of every
// byte a contact can hold, malformed input refused at its line with the book untouched, the
// counts import reports, and the listing, search and mutt query outputs.
#include <algorithm>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "interchange/encoding.h"
#include "run_namewell.h"
#include "stored_book.h"

namespace nw::cli_test {
namespace {

using contacts::Contact;

std::vector<std::string> add_words(const Contact& c) {
  static const char* const options[] = {
      "--first=", "--last=", "--street=", "--city=", "--state=", "--zip=", "--phone=", "--email="};
  std::vector<std::string> words = {"add"};
  for (size_t i = 0; i < contacts::field_count; ++i) words.push_back(options[i] + c.fields[i]);
  return words;
}

Contact as_utf8(const Contact& contact) {
  Contact out;
  for (size_t i = 0; i < contacts::field_count; ++i) {
    out.fields[i] = interchange::to_utf8(contact.fields[i]);
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Generated contacts: every byte the dialogue stores (32..126 and 128..255) in runs of legacy
// bytes and of valid UTF-8, the characters vCard and CSV escape or quote, text that looks like
// their syntax, blanks at either end, and fields long enough to fold several times.

std::string random_piece(std::mt19937& rng) {
  auto pick = [&rng](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(rng);
  };
  static const std::vector<std::string> tricky = {
      ",",  ";",  "\\",  "\\n",         "\"",      "\"\"",      ":",
      "=",  "=0", "=41", "tel:",        "mailto:", "END:VCARD", " ",
      "  ", "'",  "\\,", "BEGIN:VCARD", "a;b;c",   "x,\"y\",z", "\xEF\xBB\xBF"};
  std::string piece;
  const int length = pick(1, 12);
  switch (pick(0, 4)) {
    case 0:  // printable ASCII
      for (int i = 0; i < length; ++i) piece += static_cast<char>(pick(32, 126));
      break;
    case 1: {  // valid UTF-8 of two, three and four bytes
      for (int i = 0; i < length; ++i) {
        static const char32_t starts[] = {0xA0, 0x391, 0x410, 0x4E00, 0x1F600};
        std::string utf8;
        interchange::append_utf8(utf8, starts[pick(0, 4)] + static_cast<char32_t>(pick(0, 40)));
        piece += utf8;
      }
      break;
    }
    case 2:  // legacy bytes, alone or among letters
      for (int i = 0; i < length; ++i) {
        piece += static_cast<char>(pick(0, 1) == 0 ? pick(128, 255) : pick('a', 'z'));
      }
      break;
    case 3:
      piece = tricky[static_cast<size_t>(pick(0, static_cast<int>(tricky.size()) - 1))];
      break;
    default:  // long
      piece.assign(static_cast<size_t>(pick(40, 140)), static_cast<char>(pick('A', 'Z')));
  }
  return piece;
}

std::string random_field(std::mt19937& rng, int empty_in_ten) {
  if (std::uniform_int_distribution<int>(0, 9)(rng) < empty_in_ten) return {};
  std::string field;
  const int pieces = std::uniform_int_distribution<int>(1, 4)(rng);
  for (int i = 0; i < pieces; ++i) field += random_piece(rng);
  return field;
}

// Contacts whose name pairs differ also once exported as UTF-8, so each comes back.
std::vector<Contact> generated_contacts(size_t count) {
  std::mt19937 rng(14);
  std::vector<Contact> contacts = {Contact{}};  // every field empty
  std::set<std::pair<std::string, std::string>> names = {{"", ""}};
  while (contacts.size() < count) {
    Contact c;
    for (size_t i = 0; i < contacts::field_count; ++i)
      c.fields[i] = random_field(rng, i < 2 ? 1 : 3);
    const Contact utf8 = as_utf8(c);
    if (names.emplace(utf8.fields[0], utf8.fields[1]).second) contacts.push_back(c);
  }
  // A field of each single byte the dialogue stores.
  for (int byte = 32; byte < 256; ++byte) {
    if (byte == 127) continue;
    Contact& c = contacts[static_cast<size_t>(byte) % contacts.size()];
    c.fields[2 + static_cast<size_t>(byte) % 6] += static_cast<char>(byte);
  }
  return contacts;
}

struct ExchangeFormat {
  const char* name;
  std::vector<std::string> export_words;  // after "export"
  const char* file;                       // in the home folder; a folder for a vdir
};

class RoundTrip : public CommandLineTest, public ::testing::WithParamInterface<ExchangeFormat> {
 protected:
  // One book of generated contacts made by `namewell add`, shared by the formats.
  static void SetUpTestSuite() {
    char name[] = "/tmp/namewell-round-trip-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    source_home = new std::string(name);
    originals = new std::vector<Contact>(generated_contacts(300));
    for (const Contact& contact : *originals) {
      const Outcome added = run_namewell(add_words(contact), *source_home);
      ASSERT_EQ(added.status, 0) << added.err;
    }
    ASSERT_EQ(stored_contacts(*source_home + "/contacts.edb"), *originals);
  }
  static void TearDownTestSuite() {
    std::filesystem::remove_all(*source_home);
    delete source_home;
    delete originals;
  }

  static std::string* source_home;
  static std::vector<Contact>* originals;
};

std::string* RoundTrip::source_home = nullptr;
std::vector<Contact>* RoundTrip::originals = nullptr;

std::vector<std::string> with(std::vector<std::string> words,
                              const std::vector<std::string>& more) {
  words.insert(words.end(), more.begin(), more.end());
  return words;
}

// The exported book imports into a new one holding every field as the export carried it (the
// exchange rule's UTF-8), and that book exports to the same bytes.
TEST_P(RoundTrip, ExportThenImportGivesTheSameBook) {
  const ExchangeFormat& format = GetParam();
  write_file(book(), read_file(*source_home + "/contacts.edb"));
  const std::string first = home + "/" + format.file;
  const std::string second = home + "/again-" + format.file;
  const bool vdir = format.export_words.front() == "--vdir";
  const Outcome exported = run(with({"export"}, with(format.export_words, {first})));
  ASSERT_EQ(exported.status, 0) << exported.err;
  EXPECT_EQ(exported.out + exported.err, "");

  const std::string copy = home + "/copy.edb";
  const Outcome imported = run({"-f", copy, "import", first});
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_EQ(imported.out,
            "Imported 300 contacts; skipped 0 already present; 0 fields did not fit.\n");
  EXPECT_EQ(imported.err, "");

  std::vector<Contact> expected;
  for (const Contact& contact : *originals) expected.push_back(as_utf8(contact));
  std::vector<Contact> stored = stored_contacts(copy);
  if (vdir) {  // a folder's cards come in the order of their names, not the book's
    auto by_fields = [](const Contact& a, const Contact& b) { return a.fields < b.fields; };
    std::sort(expected.begin(), expected.end(), by_fields);
    std::sort(stored.begin(), stored.end(), by_fields);
  }
  ASSERT_EQ(stored.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    for (size_t k = 0; k < contacts::field_count; ++k) {
      EXPECT_EQ(stored[i].fields[k], expected[i].fields[k]) << "contact " << i << " field " << k;
    }
  }

  const Outcome again = run(with({"-f", copy, "export"}, with(format.export_words, {second})));
  ASSERT_EQ(again.status, 0) << again.err;
  if (!vdir) {
    EXPECT_TRUE(read_file(first) == read_file(second)) << format.name << " exports differ";
    return;
  }
  ASSERT_EQ(folder_entries(first), folder_entries(second));
  EXPECT_EQ(folder_entries(first).size(), 300u);
  for (const std::string& card : folder_entries(first)) {
    EXPECT_TRUE(read_file(first + "/" + card) == read_file(second + "/" + card)) << card;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, RoundTrip,
    ::testing::Values(ExchangeFormat{"vcard30", {"-o"}, "book.vcf"},
                      ExchangeFormat{"vcard40", {"--vcard-version", "4.0", "-o"}, "book.vcf"},
                      ExchangeFormat{"csv", {"--format", "csv", "-o"}, "book.csv"},
                      ExchangeFormat{"vdir", {"--vdir"}, "cards"}),
    [](const ::testing::TestParamInfo<ExchangeFormat>& info) { return info.param.name; });

using ExportCommand = CommandLineTest;

// Two contacts whose names differ in their bytes but read alike once exported as UTF-8 (Windows
// 1252 "\xE9" and UTF-8 "\xC3\xA9") still get a card each.
TEST_F(ExportCommand, NamesThatReadAlikeKeepACardEach) {
  run({"add", "--first", "Ren\xE9", "--last", "Roy"});
  run({"add", "--first", "Ren\xC3\xA9", "--last", "Roy"});
  const std::string vdir = home + "/cards";
  const Outcome exported = run({"export", "--vdir", vdir});
  EXPECT_EQ(exported.status, 0) << exported.err;
  ASSERT_EQ(folder_entries(vdir).size(), 2u);
  for (const std::string& card : folder_entries(vdir)) {
    EXPECT_NE(read_file(vdir + "/" + card).find("\r\nUID:" + card.substr(0, card.size() - 4)),
              std::string::npos);
  }
}

// ---------------------------------------------------------------------------------------------

using ImportCommand = CommandLineTest;

const std::string ann_card =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\nFN:Ann Lee\r\nEND:VCARD\r\n";

// Each malformed input: one line on standard error naming the file and the line, a non-zero
// status, nothing imported and the book's file byte for byte as it was.
TEST_F(ImportCommand, MalformedInputIsRefusedAtItsLine) {
  struct Case {
    const char* file;
    std::string text;
    int line;
  };
  const std::vector<Case> cases = {
      {"open.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\n", 1},
      {"no-colon.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nN;Lee\r\nEND:VCARD\r\n", 3},
      {"end-alone.vcf", "END:VCARD\r\n", 1},
      {"nested.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nBEGIN:VCARD\r\nEND:VCARD\r\n", 3},
      {"version.vcf", "BEGIN:VCARD\r\nVERSION:5.0\r\nEND:VCARD\r\n", 2},
      {"outside.vcf", ann_card + "N:Ray;Bob;;;\r\n", 6},
      {"second-card.vcf", ann_card + "\r\nBEGIN:VCARD\r\nVERSION:3.0\r\nFN Bob\r\nEND:VCARD\r\n",
       9},
      {"after-fold.vcf",
       "BEGIN:VCARD\r\nVERSION:3.0\r\nNOTE:folded\r\n over\r\n three lines\r\nFN\r\nEND:VCARD\r\n",
       6},
      {"qp.vcf", "BEGIN:VCARD\nVERSION:2.1\nN;ENCODING=QUOTED-PRINTABLE:Lee;=G1nn\nEND:VCARD\n", 3},
      {"charset.vcf", "BEGIN:VCARD\nVERSION:2.1\nN;CHARSET=klingon:Lee;Ann\nEND:VCARD\n", 3},
      {"quote.vcf", "BEGIN:VCARD\nVERSION:3.0\nN;X-A=\"open:Lee;Ann\nEND:VCARD\n", 3},
      {"name.vcf", "BEGIN:VCARD\nVERSION:3.0\n@N:Lee;Ann\nEND:VCARD\n", 3},
      {"quote.csv", "first_name,last_name\nAnn,Lee\nBob,\"Ray\nand on\n", 3},
      {"long-row.csv", "first_name,last_name\n\"Ann\nLee\",x\nBob,Ray,extra\n", 4},
      {"header.csv", "\r\n\r\nfoo,bar\r\nAnn,Lee\r\n", 3},
  };
  run({"add", "--first", "Zed", "--last", "Present", "--city", "Rome"});
  const std::string before = read_file(book());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = home + "/" + c.file;
    write_file(path, c.text);
    for (bool replace : {false, true}) {
      const Outcome outcome = run(replace ? std::vector<std::string>{"import", "--replace", path}
                                          : std::vector<std::string>{"import", path});
      EXPECT_NE(outcome.status, 0);
      EXPECT_EQ(outcome.out, "");
      const std::string where = "namewell: " + path + ":" + std::to_string(c.line) + ": ";
      EXPECT_TRUE(outcome.err.starts_with(where)) << outcome.err;
      EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
      EXPECT_TRUE(outcome.err.ends_with("\n"));
      EXPECT_TRUE(read_file(book()) == before);
    }
  }
  // The same from standard input and from one bad card in a vdir.
  const Outcome piped = run({"import", "-"}, cases[1].text);
  EXPECT_EQ(piped.err.substr(0, 30), "namewell: standard input:3: a ");
  const std::string vdir = home + "/vdir";
  std::filesystem::create_directory(vdir);
  write_file(vdir + "/a.vcf", ann_card);
  write_file(vdir + "/b.vcf", cases[0].text);
  const Outcome folder = run({"import", vdir});
  EXPECT_NE(folder.status, 0);
  EXPECT_TRUE(folder.err.starts_with("namewell: " + vdir + "/b.vcf:1: ")) << folder.err;
  EXPECT_TRUE(read_file(book()) == before);
  EXPECT_EQ(stored_contacts(book()).size(), 1u);
}

// Names present in the book or earlier in the input are skipped and named, or replaced with
// --replace (the later card winning, a field it leaves empty keeping the value before); what
// does not fit the eight fields is counted.
TEST_F(ImportCommand, SkipsOrReplacesNamesAlreadyPresentAndCountsWhatDidNotFit) {
  run({"add", "--first", "Ann", "--last", "Lee", "--city", "Rome"});
  const std::string cards =
      "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\nADR:;;1 Via Roma;Paris;;;\r\nEND:VCARD\r\n"
      "BEGIN:VCARD\r\nVERSION:4.0\r\nN:Ray;Bob;;;\r\nEMAIL:bob@a.org\r\nEMAIL:bob@b.org\r\n"
      "NOTE:a note\r\nEND:VCARD\r\n"
      "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bob Ray\r\nTEL:555\r\nEND:VCARD\r\n";
  const std::string path = home + "/in.vcf";
  write_file(path, cards);

  const Outcome skipped = run({"import", path});
  EXPECT_EQ(skipped.status, 0);
  EXPECT_EQ(skipped.out,
            "Skipped Ann Lee: already present.\n"
            "Skipped Bob Ray: already present.\n"
            "Imported 1 contact; skipped 2 already present; 2 fields did not fit.\n");
  EXPECT_EQ(skipped.err, "");
  std::vector<Contact> stored = stored_contacts(book());
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0][contacts::Field::city], "Rome");
  EXPECT_EQ(stored[1][contacts::Field::email], "bob@a.org");
  EXPECT_TRUE(has_key(book(), 2));

  const Outcome replaced = run({"import", "--replace", path});
  EXPECT_EQ(replaced.status, 0);
  EXPECT_EQ(replaced.out, "Imported 0 contacts; replaced 3; 2 fields did not fit.\n");
  stored = stored_contacts(book());
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0], (Contact{{"Ann", "Lee", "1 Via Roma", "Paris", "", "", "", ""}}));
  EXPECT_EQ(stored[1], (Contact{{"Bob", "Ray", "", "", "", "", "555", "bob@a.org"}}));
  EXPECT_TRUE(has_key(book(), 1));
  EXPECT_TRUE(has_key(book(), 2));

  // An empty input imports nothing and says so.
  const Outcome empty = run({"import", "--format", "vcard", "-"}, "\r\n");
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.out, "Imported 0 contacts; skipped 0 already present; 0 fields did not fit.\n");
}

// ---------------------------------------------------------------------------------------------

class ListingCommands : public CommandLineTest {
 protected:
  void SetUp() override {
    CommandLineTest::SetUp();
    for (const Contact& c : {Contact{{"J\xC3\xBCrgen", "M\xC3\xBCller", "Tab\there", "K\xC3\xB6ln",
                                      "", "50667", "+49 1", "j@example.de"}},
                             Contact{{"Fran\xE7ois", "Lee", "a\\b \"q\"", "", "", "", "555", ""}},
                             Contact{{"Ann", "Lee", "", "", "", "", "", "ann@example.org"}}}) {
      ASSERT_EQ(run(add_words(c)).status, 0);
    }
  }
};

TEST_F(ListingCommands, ListWritesTsvAndJsonInKeyOrder) {
  const Outcome tsv = run({"list"});  // not a terminal: tsv
  EXPECT_EQ(tsv.status, 0);
  EXPECT_EQ(
      tsv.out,
      "first_name\tlast_name\tstreet\tcity\tstate\tzip_code\tphone\temail\tkey\n"
      "J\xC3\xBCrgen\tM\xC3\xBCller\tTab\\there\tK\xC3\xB6ln\t\t50667\t+49 1\tj@example.de\t1\n"
      "Fran\xC3\xA7ois\tLee\ta\\\\b \"q\"\t\t\t\t555\t\t2\n"
      "Ann\tLee\t\t\t\t\t\tann@example.org\t3\n");
  EXPECT_EQ(run({"list", "--format", "tsv"}).out, tsv.out);
  EXPECT_EQ(tsv.err, "");

  const Outcome json = run({"list", "--format=json"});
  EXPECT_EQ(json.status, 0);
  EXPECT_EQ(json.out,
            "[\n"
            "{\"first_name\": \"J\xC3\xBCrgen\", \"last_name\": \"M\xC3\xBCller\", \"street\": "
            "\"Tab\\there\", \"city\": \"K\xC3\xB6ln\", \"state\": \"\", \"zip_code\": \"50667\", "
            "\"phone\": \"+49 1\", \"email\": \"j@example.de\", \"key\": 1},\n"
            "{\"first_name\": \"Fran\xC3\xA7ois\", \"last_name\": \"Lee\", \"street\": "
            "\"a\\\\b \\\"q\\\"\", \"city\": \"\", \"state\": \"\", \"zip_code\": \"\", "
            "\"phone\": \"555\", \"email\": \"\", \"key\": 2},\n"
            "{\"first_name\": \"Ann\", \"last_name\": \"Lee\", \"street\": \"\", \"city\": \"\", "
            "\"state\": \"\", \"zip_code\": \"\", \"phone\": \"\", \"email\": \"ann@example.org\", "
            "\"key\": 3}\n"
            "]\n");
  EXPECT_EQ(run({"list", "--format", "xml"}).status, 2);

  // The table: the key in a last column, behind the eight fields.
  const Outcome table = run({"list", "--format", "table"});
  EXPECT_EQ(table.status, 0);
  std::vector<std::string> lines;
  for (size_t at = 0; at < table.out.size();) {
    const size_t end = table.out.find('\n', at);
    lines.push_back(table.out.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_EQ(lines.size(), 4u) << table.out;
  EXPECT_EQ(lines[0].substr(lines[0].size() - 5), "  Key");
  const char* keys[] = {"  1", "  2", "  3"};
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(lines[k + 1].substr(lines[k + 1].size() - 3), keys[k]) << lines[k + 1];
  }
  // The header and Ann's row are ASCII: their key columns start at the same byte.
  EXPECT_EQ(lines[0].size() - 3, lines[3].size() - 1) << table.out;
}

TEST_F(ListingCommands, SearchIgnoresCaseAndEndsWithOneWhenNothingMatches) {
  const std::string header =
      "first_name\tlast_name\tstreet\tcity\tstate\tzip_code\tphone\temail\tkey\n";
  const std::string juergen =
      "J\xC3\xBCrgen\tM\xC3\xBCller\tTab\\there\tK\xC3\xB6ln\t\t50667\t+49 1\tj@example.de\t1\n";
  for (const char* text : {"M\xC3\x9CLLER", "m\xC3\xBCller", "K\xC3\x96LN", "J@EXAMPLE"}) {
    SCOPED_TRACE(text);
    const Outcome found = run({"search", text});
    EXPECT_EQ(found.status, 0);
    EXPECT_EQ(found.out, header + juergen);
  }
  const Outcome both = run({"search", "LEE", "--format", "tsv"});
  EXPECT_EQ(both.status, 0);
  EXPECT_EQ(std::count(both.out.begin(), both.out.end(), '\n'), 3);
  EXPECT_EQ(run({"search", "FRAN"}).status, 0);  // legacy bytes: ASCII letters fold

  const Outcome none = run({"search", "nobody"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "");
}

TEST_F(ListingCommands, QuerySpeaksMuttsProtocol) {
  const Outcome lee = run({"query", "lee"});
  EXPECT_EQ(lee.status, 0);
  // Fran\xE7ois Lee has no e-mail and is left out.
  EXPECT_EQ(lee.out, "Found 1 contact matching \"lee\".\nann@example.org\tAnn Lee\t\n");
  EXPECT_EQ(lee.err, "");

  const Outcome e = run({"query", "E"});
  EXPECT_EQ(e.status, 0);
  EXPECT_EQ(e.out,
            "Found 2 contacts matching \"E\".\n"
            "j@example.de\tJ\xC3\xBCrgen M\xC3\xBCller\t+49 1\n"
            "ann@example.org\tAnn Lee\t\n");

  const Outcome none = run({"query", "555"});  // only a contact without an e-mail matches
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out.find('\n'), none.out.size() - 1) << none.out;
  EXPECT_EQ(none.err, "");
}

// A damaged book is never read as a shorter one: every reading command ends with the damaged
// status, a one-line error and no output at all, and the file is left as it was. (A run of
// zeros over records reads as records that are not contacts, which a listing would skip.)
TEST_F(ListingCommands, ReadingADamagedBookPrintsNothingAndSaysItIsDamaged) {
  for (int k = 0; k < 40; ++k) {
    ASSERT_EQ(run({"add", "--first", "F" + std::to_string(k), "--last", "L", "--email",
                   "f" + std::to_string(k) + "@example.org"})
                  .status,
              0);
  }
  const std::string sound = read_file(book());
  struct Damage {
    const char* name;
    std::string bytes;
  };
  std::string zeroed = sound;
  zeroed.replace(sound.size() / 2, 200, 200, '\0');
  const std::vector<Damage> damages = {
      {"cut in the middle", sound.substr(0, sound.size() / 2)},
      {"cut near the end", sound.substr(0, sound.size() - 20)},
      {"a run of zeros", zeroed},
      {"TableDirectory outside the file",
       sound.substr(0, 3) + std::string("\xff\xff\xff\x7f") + sound.substr(7)},
  };
  const std::vector<std::vector<std::string>> commands = {
      {"list"}, {"list", "--format", "json"}, {"search", "f3"}, {"query", "f"}, {"export"}};
  for (const Damage& damage : damages) {
    write_file(book(), damage.bytes);
    ASSERT_NE(run({"check"}).status, 0) << damage.name;
    for (const std::vector<std::string>& words : commands) {
      const Outcome outcome = run(words);
      const std::string what = std::string(damage.name) + ": " + words.front();
      EXPECT_EQ(outcome.status, 1) << what;
      EXPECT_EQ(outcome.out, "") << what;
      EXPECT_NE(outcome.err.find("is damaged; run namewell recover"), std::string::npos)
          << what << ": " << outcome.err;
      EXPECT_EQ(read_file(book()), damage.bytes) << what;
    }
  }
}

}  // namespace
}  // namespace nw::cli_test
