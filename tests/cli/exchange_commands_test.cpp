// namewell export, import, list, search and query as a script meets them: the round trip of every
// byte a contact can hold, malformed input refused at its line with the book untouched, the
// counts import reports, and the listing, search and mutt query outputs.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/exit_status.h"
#include "cli/table.h"
#include "interchange/csv.h"
#include "interchange/encoding.h"
#include "interchange/listing.h"
#include "interchange/vcard_reader.h"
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
    const std::string path = *source_home + "/contacts.edb";
    for (size_t i = 0; i < originals->size(); ++i) {
      const Contact& contact = (*originals)[i];
      // add needs a name, an e-mail or a phone; a contact with none of them is one the dialogue
      // stores: it is added under a stand-in name, then given its fields as the dialogue does.
      const bool nameable = !contact[contacts::first_name].empty() ||
                            !contact[contacts::last_name].empty() ||
                            !contact[contacts::phone].empty() || !contact[contacts::email].empty();
      Contact added_as = contact;
      if (!nameable) added_as[contacts::first_name] = "stand-in " + std::to_string(i);
      const Outcome added = run_namewell(add_words(added_as), *source_home);
      ASSERT_EQ(added.status, 0) << added.err;
      if (!nameable) {
        ASSERT_TRUE(edit_stored_contact(path, added_as[contacts::first_name], "", contact));
      }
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
// exchange rule's UTF-8), and that book exports to the same bytes. The one empty contact the
// dialogue made (the first) is left out and reported: no import stores an empty contact.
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
  const std::string report =
      "Imported 299 contacts, skipped 0 already present, left out 0 values.\n";
  EXPECT_EQ(imported.err.substr(0, report.size()), report);
  EXPECT_EQ(imported.err.substr(report.size()).rfind("1 empty contact was left out: " + first, 0),
            0u)
      << imported.err;
  EXPECT_EQ(imported.out, "");

  std::vector<Contact> expected;
  for (const Contact& contact : *originals) {
    if (!contacts::is_empty(contact)) expected.push_back(as_utf8(contact));
  }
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
  // The export compared with: the first book's without its empty contact.
  ASSERT_EQ(run({"remove", "--key", "1"}).status, 0);
  const std::string without_empty = home + "/without-empty-" + format.file;
  const Outcome exported_again = run(with({"export"}, with(format.export_words, {without_empty})));
  ASSERT_EQ(exported_again.status, 0) << exported_again.err;
  if (!vdir) {
    EXPECT_TRUE(read_file(without_empty) == read_file(second)) << format.name << " exports differ";
    return;
  }
  ASSERT_EQ(folder_entries(without_empty), folder_entries(second));
  EXPECT_EQ(folder_entries(without_empty).size(), 299u);
  for (const std::string& card : folder_entries(without_empty)) {
    EXPECT_TRUE(read_file(without_empty + "/" + card) == read_file(second + "/" + card)) << card;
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

// -o onto a FIFO, a link to one, a terminal or a character device writes into it as a stream:
// the reader gets the export, and the name still stands for what it stood for.
TEST_F(ExportCommand, OntoAStreamWritesIntoItAndNeverReplacesIt) {
  run({"add", "--first", "Ann", "--last", "Lee", "--phone", "555"});
  const std::string expected = run({"export"}).out;
  ASSERT_NE(expected.find("TEL:555"), std::string::npos);
  const std::string fifo = home + "/pipe";
  const std::string keeper = home + "/pipe-kept";  // a second name, to end a read left waiting
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::link(fifo.c_str(), keeper.c_str()), 0);
  ASSERT_EQ(::symlink(fifo.c_str(), (home + "/link").c_str()), 0);
  const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(::grantpt(terminal), 0);
  ASSERT_EQ(::unlockpt(terminal), 0);
  const std::string terminal_name = ::ptsname(terminal);
  for (const std::string& target :
       {fifo, home + "/link", terminal_name, std::string("/dev/null")}) {
    const bool is_fifo = target != terminal_name && target != "/dev/null";
    std::string got;
    std::thread reader;
    if (is_fifo) {
      reader = std::thread([&] { got = read_file(keeper); });
    }
    const Outcome outcome = run({"export", "-o", target});
    EXPECT_EQ(outcome.status, 0) << target << ": " << outcome.err;
    EXPECT_EQ(outcome.err, "") << target;
    struct stat after {};
    ASSERT_EQ(::stat(target.c_str(), &after), 0) << target;
    if (is_fifo) {
      // Lets a reader go that the export left waiting, had it replaced the FIFO.
      const int end = ::open(keeper.c_str(), O_WRONLY | O_NONBLOCK);
      if (end >= 0) ::close(end);
      reader.join();
      EXPECT_TRUE(S_ISFIFO(after.st_mode)) << target;
      EXPECT_EQ(got, expected) << target;
    } else {
      EXPECT_TRUE(S_ISCHR(after.st_mode)) << target;
    }
  }
  char shown[4096];
  const ssize_t n = ::read(terminal, shown, sizeof shown);
  EXPECT_NE(std::string(shown, static_cast<size_t>(std::max<ssize_t>(n, 0))).find("TEL:555"),
            std::string::npos);
  ::close(terminal);
  EXPECT_EQ(folder_entries(home).size(), 4u) << "no temporary file is left";  // book, pipes, link
}

// ---------------------------------------------------------------------------------------------

using ImportCommand = CommandLineTest;

const std::string ann_card =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\nFN:Ann Lee\r\nEND:VCARD\r\n";

// Each input in which nothing can be read: one line on standard error naming the file and the
// line, a non-zero status, nothing imported and the book's file byte for byte as it was.
TEST_F(ImportCommand, MalformedInputIsRefusedAtItsLine) {
  struct Case {
    const char* file;
    std::string text;
    int line;
  };
  const std::vector<Case> cases = {
      {"open.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\n", 1},
      {"end-alone.vcf", "END:VCARD\r\n", 1},
      {"outside.vcf", "N:Ray;Bob;;;\r\n", 1},
      {"quote.csv", "first_name,last_name\nBob,\"Ray\nand on\n", 2},
      {"long-row.csv", "first_name,last_name\nBob,Ray,extra\n", 2},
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
  const Outcome piped = run({"import", "-"}, cases[0].text);
  EXPECT_EQ(piped.err.substr(0, 34), "namewell: standard input:1: BEGIN:");
  const std::string vdir = home + "/vdir";
  std::filesystem::create_directory(vdir);
  write_file(vdir + "/a.vcf", ann_card);
  write_file(vdir + "/b.vcf", cases[0].text);
  const Outcome folder = run({"import", vdir});
  EXPECT_NE(folder.status, 0);
  EXPECT_TRUE(folder.err.starts_with("namewell: " + vdir + "/b.vcf:1: ")) << folder.err;
  EXPECT_TRUE(read_file(book()) == before);
  EXPECT_EQ(stored_contacts(book()).size(), 1u);

  // Refused where no book is yet: none is left behind.
  const std::string fresh = home + "/fresh";
  std::filesystem::create_directory(fresh);
  const Outcome none = run({"-f", fresh + "/new.edb", "import", home + "/" + cases[0].file});
  EXPECT_EQ(none.status, cli::exit_failed);
  EXPECT_EQ(folder_entries(fresh), std::vector<std::string>{});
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

  const Outcome skipped = run({"import", "--verbose", path});
  EXPECT_EQ(skipped.status, 0);
  EXPECT_EQ(skipped.err,
            "Skipped Ann Lee: already present.\n"
            "Skipped Bob Ray: already present.\n"
            "Imported 1 contact, skipped 2 already present, left out 0 values.\n");
  EXPECT_EQ(skipped.out, "");
  std::vector<Contact> stored = stored_contacts(book());
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0][contacts::Field::city], "Rome");
  EXPECT_EQ(stored[1][contacts::Field::email], "bob@a.org");
  EXPECT_TRUE(has_key(book(), 2));

  const Outcome replaced = run({"import", "--replace", path});
  EXPECT_EQ(replaced.status, 0);
  EXPECT_EQ(replaced.err, "Imported 0 contacts, replaced 3, left out 0 values.\n");
  stored = stored_contacts(book());
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0], (Contact{{"Ann", "Lee", "1 Via Roma", "Paris", "", "", "", ""}}));
  EXPECT_EQ(stored[1], (Contact{{"Bob", "Ray", "", "", "", "", "555", "bob@a.org"}}));
  EXPECT_TRUE(has_key(book(), 1));
  EXPECT_TRUE(has_key(book(), 2));

  // An empty input imports nothing and says so.
  const Outcome empty = run({"import", "--format", "vcard", "-"}, "\r\n");
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.err, "Imported 0 contacts, skipped 0 already present, left out 0 values.\n");
}

// Each class of real-world input imports its cards through the real binary, and the report
// says what was left out. Texts are built here so that each shows one class.
TEST_F(ImportCommand, ReadsEveryClassOfInputAndSaysWhatWasLeftOut) {
  const auto utf16le = [](std::string_view ascii, bool bom) {
    std::string out = bom ? "\xFF\xFE" : "";
    for (char c : ascii) out += std::string{c, '\0'};
    return out;
  };
  const std::string bob = "BEGIN:VCARD\nVERSION:3.0\nN:Ray;Bob;;;\nEND:VCARD\n";
  struct Case {
    const char* file;
    std::string text;
    std::vector<std::string> names;  // "first last" of each contact stored
    std::string report_tail;         // the report after its first line, "" when it has none
  };
  const std::vector<Case> cases = {
      {"crcrlf.vcf",
       "BEGIN:VCARD\r\r\nVERSION:3.0\r\r\nN:Lee;Ann;;;\r\r\nEND:VCARD\r\r\n" + bob,
       {"Ann Lee", "Bob Ray"},
       ""},
      {"cr.vcf", "BEGIN:VCARD\rVERSION:2.1\rN:Lee;Ann\rEND:VCARD\r", {"Ann Lee"}, ""},
      {"utf16-bom.vcf",
       utf16le("BEGIN:VCARD\r\nFN:Ann Lee\r\nEND:VCARD\r\n", true),
       {"Ann Lee"},
       ""},
      {"utf16.csv", utf16le("First Name,Last Name\r\nAnn,Lee\r\n", false), {"Ann Lee"}, ""},
      {"shift-jis.vcf",
       "BEGIN:VCARD\nVERSION:2.1\nN;CHARSET=SHIFT_JIS:\x93\xfa\x96\x7b;Ann\nEND:VCARD\n",
       {"Ann \xE6\x97\xA5\xE6\x9C\xAC"},
       ""},
      {"klingon.vcf",
       "BEGIN:VCARD\nVERSION:2.1\nN:Lee;Ann\nLABEL;CHARSET=klingon:x\nEND:VCARD\n" + bob,
       {"Ann Lee", "Bob Ray"},
       "1 value in an unknown charset was read as UTF-8 or the legacy encoding: @:4: an unknown "
       "charset \"klingon\".\n"},
      {"odd-lines.vcf",
       "# a comment\nBEGIN:VCARD\nVERSION:3.0\nN:Lee;Ann;;;\nX-messaging/aim-All:ann\n"
       "BAD NAME:x\nEND:VCARD\nitem1.BEGIN:VCARD\nFN:Bob Ray\nitem1.END:VCARD\n",
       {"Ann Lee", "Bob Ray"},
       "1 line was left out: @:6: a bad property name.\n"},
      {"agent.vcf",
       "BEGIN:VCARD\nVERSION:2.1\nN:Lee;Ann\nAGENT:\nBEGIN:VCARD\nN:Sec;Ret\nEND:VCARD\n"
       "END:VCARD\n",
       {"Ann Lee"},
       ""},
      {"android.vcf",
       "BEGIN:VCARD\nVERSION:2.1\nN:Lee;Ann\nADR;HOME:;;1 Main St\\\nFlat 2;Town;;;\n"
       "END:VCARD\n",
       {"Ann Lee"},
       ""},
      {"nameless.vcf",
       "BEGIN:VCARD\nEMAIL:a@x\nEND:VCARD\nBEGIN:VCARD\nEMAIL:b@x\nEND:VCARD\n"
       "BEGIN:VCARD\nORG:Acme\nEND:VCARD\nBEGIN:VCARD\nN:;;;;\nFN:Big Co\nEND:VCARD\n",
       {" a@x", " b@x", " Acme", "Big Co"},
       ""},
      {"broken-card.vcf",
       "BEGIN:VCARD\nFN:Cy Lo\nBEGIN:VCARD\nFN:Ann Lee\nEND:VCARD\n",
       {"Ann Lee"},
       "1 card could not be read: @:1: BEGIN:VCARD without END:VCARD.\n"},
      {"controls.vcf",
       "BEGIN:VCARD\nFN:Ann Lee\nEMAIL:ann\x01@x\x1B]0;t\x07\nEND:VCARD\n",
       {"Ann Lee"},
       "Removed 3 control characters.\n"},
      {"escape.vcf",
       "BEGIN:VCARD\nFN:Ann Lee\nEND:\x1B[2J\nEND:VCARD\nBEGIN:VCARD\nFN:\x1B]0;x\x07\nEND:VCARD\n",
       {"Ann Lee", "]0;x "},
       "1 line was left out: @:3: END:?[2J inside a card.\nRemoved 2 control characters.\n"},
      {"thunderbird.csv",
       "First Name,Last Name,Primary Email\r\nAnn,Lee,a@x,\r\nBob,Ray,,\r\n",
       {"Ann Lee", "Bob Ray"},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = home + "/" + c.file;
    const std::string book_path = home + "/" + c.file + ".edb";
    write_file(path, c.text);
    const Outcome outcome = run({"-f", book_path, "import", path});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "");
    std::vector<std::string> names;
    for (const Contact& contact : stored_contacts(book_path)) {
      names.push_back(contact[contacts::Field::first_name] + " " +
                      contact[contacts::Field::last_name]);
    }
    EXPECT_EQ(names, c.names);
    std::string tail = c.report_tail;
    for (size_t at = tail.find('@'); at != std::string::npos; at = tail.find('@', at + 1)) {
      if (tail.compare(at, 2, "@:") == 0) tail.replace(at, 1, path);
    }
    const size_t first_line = outcome.err.find('\n');
    EXPECT_EQ(outcome.err.substr(first_line + 1), tail);
  }
}

// An entry that fills no field, in any format, is left out and reported with its line, beside a
// good one that is stored; an organisation alone names its entry. (A mutt alias is never
// empty: its key names it.)
TEST_F(ImportCommand, LeavesOutAnEmptyEntryOfEveryFormat) {
  const std::string tsv_header =
      "first_name\tlast_name\tstreet\tcity\tstate\tzip_code\tphone\temail\tkey\n";
  const std::string json_empty =
      R"({"first_name": "", "last_name": "", "street": "", "city": "", "state": "", )"
      R"("zip_code": "", "phone": "", "email": "", "key": 2})";
  struct Case {
    const char* file;
    const char* format;
    std::string text;
    std::vector<std::string> names;  // "first last" of each contact stored
    size_t empty_line;               // where the empty entry begins
  };
  const std::vector<Case> cases = {
      {"empty.vcf",
       "vcard",
       "BEGIN:VCARD\nVERSION:3.0\nEND:VCARD\nBEGIN:VCARD\nFN:Ann Lee\nEND:VCARD\n",
       {"Ann Lee"},
       1},
      {"empty-names.vcf",
       "vcard",
       "BEGIN:VCARD\nFN:Ann Lee\nEND:VCARD\nBEGIN:VCARD\nN:;;;;\nFN:\nEND:VCARD\n",
       {"Ann Lee"},
       4},
      {"empty.csv", "csv", "First Name,Last Name,Primary Email\nAnn,Lee,\n,,\n", {"Ann Lee"}, 3},
      {"abook.csv", "abook-csv", "Ann Lee,a@x,,,\n,,,,\n", {"Ann Lee"}, 2},
      {"addressbook",
       "abook",
       "[format]\nprogram=abook\n\n[0]\nname=Ann Lee\n\n[1]\nnick=zz\n",
       {"Ann Lee"},
       7},
      {"book.ldif",
       "ldif",
       "dn: cn=Ann Lee\ncn: Ann Lee\n\ndn: o=x\nobjectclass: top\n\ndn: o=Acme\no: Acme\n",
       {"Ann Lee", " Acme"},
       4},
      {"list.tsv",
       "tsv",
       tsv_header + "Ann\tLee\t\t\t\t\t\t\t1\n\t\t\t\t\t\t\t\t2\n",
       {"Ann Lee"},
       3},
      {"list.json",
       "json",
       "[\n" + std::string(R"({"first_name": "Ann", "last_name": "Lee", "street": "", )") +
           R"("city": "", "state": "", "zip_code": "", "phone": "", "email": "", "key": 1},)" +
           "\n" + json_empty + "\n]\n",
       {"Ann Lee"},
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = home + "/" + c.file;
    const std::string book_path = home + "/" + c.file + ".edb";
    write_file(path, c.text);
    const Outcome outcome = run({"-f", book_path, "import", "--format", c.format, path});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    std::vector<std::string> names;
    for (const Contact& contact : stored_contacts(book_path)) {
      names.push_back(contact[contacts::Field::first_name] + " " +
                      contact[contacts::Field::last_name]);
    }
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(outcome.err, "Imported " + std::to_string(c.names.size()) +
                               (c.names.size() == 1 ? " contact" : " contacts") +
                               ", skipped 0 already present, left out 0 values.\n"
                               "1 empty contact was left out: " +
                               path + ":" + std::to_string(c.empty_line) + ".\n");
  }
}

// A listing's detail in Windows-1252 comes into the book as UTF-8, so the card shown and
// exported is valid UTF-8, as its fields are.
TEST_F(ImportCommand, ReadsAListingsDetailsAsUtf8) {
  const std::string path = home + "/list.json";
  write_file(path,
             "[{\"first_name\": \"Ann\", \"last_name\": \"Lee\", "
             "\"details\": [{\"name\": \"NOTE\", \"value\": \"caf\xE9\"}]}]\n");
  ASSERT_EQ(run({"import", path}).status, 0);
  const Outcome shown = run({"show", "--key", "1", "--format", "vcard"});
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_TRUE(interchange::is_valid_utf8(shown.out)) << shown.out;
  EXPECT_NE(shown.out.find("NOTE:caf\xC3\xA9\r\n"), std::string::npos) << shown.out;
}

// A vCard file larger than the 4 MiB pieces import reads it in: the cut falls inside a card
// nested in AGENT, and the cards, the left-out values and the lines of what was left out come
// out as if it were read whole.
TEST_F(ImportCommand, ReadsALargeFileInPiecesAsIfWhole) {
  const std::string before_pad = "BEGIN:VCARD\nFN:Ann Lee\nNOTE:";
  const std::string to_the_cut =
      "\nEND:VCARD\nBEGIN:VCARD\nVERSION:2.1\nN:Ray;Bob\nAGENT:\nBEGIN:VCARD\nN:Se";
  const size_t piece = size_t{4} << 20;
  std::string text = before_pad + std::string(piece - before_pad.size() - to_the_cut.size(), 'x') +
                     to_the_cut +
                     "c;Ret\nEND:VCARD\nEND:VCARD\nBEGIN:VCARD\nFN:Cy Lo\nBAD LINE\nEND:VCARD\n"
                     "BEGIN:VCARD\nFN:Di Wu\nEND:VCARD\n";
  const std::string path = home + "/large.vcf";
  write_file(path, text);
  const Outcome outcome = run({"import", path});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.err,
            "Imported 4 contacts, skipped 0 already present, left out 1 value that the book has "
            "no field for (AGENT 1).\n1 line was left out: " +
                path + ":15: a content line without a colon.\n");
  std::vector<std::string> names;
  for (const Contact& contact : stored_contacts(book())) {
    names.push_back(contact[contacts::Field::first_name] + " " +
                    contact[contacts::Field::last_name]);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Ann Lee", "Bob Ray", "Cy Lo", "Di Wu"}));
}

// The same contacts and report whatever the file's size and however it is read: a small file
// read whole, the same cards after 4 MiB of another card so that the cut of the pieces lands
// inside them (after each of their first lines), by name and from standard input.
TEST_F(ImportCommand, GivesTheSameContactsWhateverTheFilesSizeAndHowItIsRead) {
  const std::string cases[] = {
      // A 2.1 AGENT card nested in the card, holding a NOTE that ends in END:VCARD and a card of
      // its own: only the outer card is a contact.
      "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Out;Er\r\nAGENT:\r\nBEGIN:VCARD\r\nVERSION:2.1\r\n"
      "N:Agent;A\r\nNOTE:END:VCARD\r\nBEGIN:VCARD\r\nVERSION:2.1\r\nN:Real;Card\r\n"
      "END:VCARD\r\nEND:VCARD\r\nEND:VCARD\r\nBEGIN:VCARD\r\nN:Last;Lu\r\nEND:VCARD\r\n",
      // A line that only ends in END:VCARD ends no card.
      "BEGIN:VCARD\rN:Lee;Ann\rNEND:VCARD\nTEL:1\nEND:VCARD\nBEGIN:VCARD\nN:Roe;Bo\nEND:VCARD\n",
  };
  const size_t piece = size_t{4} << 20;
  const std::string pad_start = "BEGIN:VCARD\nN:Pad;Pat\nNOTE:";
  const std::string pad_end = "\nEND:VCARD\n";
  const auto names_in = [](const std::string& book) {
    std::vector<std::string> names;
    for (const Contact& c : stored_contacts(book)) {
      if (c[contacts::Field::last_name] != "Pad") names.push_back(c[contacts::Field::last_name]);
    }
    return names;
  };
  int n = 0;
  for (const std::string& cards : cases) {
    const std::string small = home + "/small.vcf";
    write_file(small, cards);
    const std::string whole_book = home + "/whole" + std::to_string(++n) + ".edb";
    const Outcome whole = run({"-f", whole_book, "import", small});
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::vector<std::string> expected = names_in(whole_book);
    ASSERT_FALSE(expected.empty());
    for (size_t cut = 1; cut < cards.size(); cut = cards.find_first_of("\r\n", cut) + 1) {
      const std::string text = pad_start +
                               std::string(piece - cut - pad_start.size() - pad_end.size(), 'x') +
                               pad_end + cards;
      const std::string large = home + "/large.vcf";
      write_file(large, text);
      const std::string by_name = home + "/by-name" + std::to_string(++n) + ".edb";
      const std::string from_input = home + "/from-input" + std::to_string(++n) + ".edb";
      const Outcome named = run({"-f", by_name, "import", large});
      const Outcome piped = run({"-f", from_input, "import", "-"}, text);
      EXPECT_EQ(named.status, 0) << named.err;
      EXPECT_EQ(piped.status, 0) << piped.err;
      EXPECT_EQ(names_in(by_name), expected) << "cut after " << cut << " bytes";
      EXPECT_EQ(names_in(from_input), expected) << "cut after " << cut << " bytes";
    }
  }
}

// UTF-16 longer than the pieces import reads is turned into UTF-8 as it comes, by name and from
// standard input: the contacts are those of the same cards in UTF-8.
TEST_F(ImportCommand, ReadsLargeUtf16InPieces) {
  std::string utf8 = "BEGIN:VCARD\nN:Pad;Pat\nNOTE:" + std::string(3u << 20, 'x') +
                     "\nEND:VCARD\nBEGIN:VCARD\nN:L\xC3\xA9"
                     "e;\xF0\x9F\x98\x80"
                     "Ann\nEND:VCARD\n";
  std::string utf16 = "\xFF\xFE";
  for (size_t i = 0; i < utf8.size();) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    char32_t code = byte;
    size_t length = 1;
    if (byte >= 0xF0) {
      code = ((byte & 0x07u) << 18) | ((utf8[i + 1] & 0x3Fu) << 12) | ((utf8[i + 2] & 0x3Fu) << 6) |
             (utf8[i + 3] & 0x3Fu);
      length = 4;
    } else if (byte >= 0xC0) {
      code = ((byte & 0x1Fu) << 6) | (utf8[i + 1] & 0x3Fu);
      length = 2;
    }
    i += length;
    const auto unit = [&utf16](char32_t u) {
      utf16 += static_cast<char>(u & 0xFF);
      utf16 += static_cast<char>(u >> 8);
    };
    if (code >= 0x10000) {
      unit(0xD800 + ((code - 0x10000) >> 10));
      unit(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      unit(code);
    }
  }
  ASSERT_GT(utf16.size(), size_t{4} << 20);
  const std::string path = home + "/wide.vcf";
  write_file(path, utf16);
  for (const bool piped : {false, true}) {
    const std::string target = home + (piped ? "/piped.edb" : "/named.edb");
    const Outcome outcome =
        piped ? run({"-f", target, "import", "-"}, utf16) : run({"-f", target, "import", path});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    const std::vector<Contact> stored = stored_contacts(target);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[1][contacts::Field::first_name],
              "\xF0\x9F\x98\x80"
              "Ann");
    EXPECT_EQ(stored[1][contacts::Field::last_name],
              "L\xC3\xA9"
              "e");
  }
}

// A card, a line or a CSV row larger than the limit refuses the input in one line naming where
// it starts, with nothing imported, whether read whole or in pieces.
TEST_F(ImportCommand, RefusesACardLineOrRowLargerThanTheLimit) {
  const std::string big(5u << 20, 'x');
  struct Case {
    std::string name;
    std::string text;
    std::vector<std::string> options;
    std::string error;  // after "namewell: FILE"
  };
  const Case cases[] = {
      {"note.vcf",
       "BEGIN:VCARD\nN:Lee;Ann\nEND:VCARD\nBEGIN:VCARD\nNOTE:" + big + "\nEND:VCARD\n",
       {"--max-card-size", "4M"},
       ":4: a card larger than 4 MiB (see --max-card-size); nothing was imported\n"},
      {"no-line-break.vcf",
       big,
       {"--max-card-size=1M"},
       ":1: a line larger than 1 MiB (see --max-card-size); nothing was imported\n"},
      {"header.csv",
       "first_name" + std::string(3u << 20, ',') + "\nAnn\n",
       {"--max-card-size", "2M"},
       ":1: a header row larger than 2 MiB (see --max-card-size); nothing was imported\n"},
      {"row.csv",
       "first_name,last_name\nAnn,Lee\nBob," + big + "\n",
       {"--max-card-size", "100K"},
       ":3: a row larger than 100 KiB (see --max-card-size); nothing was imported\n"},
      {"small.vcf",
       "BEGIN:VCARD\nN:Lee;Ann\nNOTE:" + std::string(200, 'x') + "\nEND:VCARD\n",
       {"--max-card-size", "100"},
       ":1: a card larger than 100 bytes (see --max-card-size); nothing was imported\n"},
  };
  for (const Case& c : cases) {
    const std::string path = home + "/" + c.name;
    write_file(path, c.text);
    std::vector<std::string> words = {"import", path};
    words.insert(words.end(), c.options.begin(), c.options.end());
    const Outcome outcome = run(words);
    EXPECT_EQ(outcome.status, 2) << c.name;
    EXPECT_EQ(outcome.err, "namewell: " + path + c.error);
    EXPECT_EQ(stored_contacts(book()).size(), 0u) << c.name;
  }
  const Outcome read = run({"import", home + "/small.vcf", "--max-card-size", "1K"});
  EXPECT_EQ(read.status, 0) << read.err;
  for (const std::string bad : {"0", "12T", "-5", "M", "99999999G"}) {
    const Outcome refused = run({"import", home + "/small.vcf", "--max-card-size", bad});
    EXPECT_EQ(refused.status, 2) << bad;
    EXPECT_NE(refused.err.find("--max-card-size takes a size"), std::string::npos) << refused.err;
  }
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
  EXPECT_EQ(none.status, cli::exit_no_match);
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
  EXPECT_EQ(none.status, cli::exit_no_match);
  EXPECT_EQ(none.out.find('\n'), none.out.size() - 1) << none.out;
  EXPECT_EQ(none.err, "");
}

// The first column of each TSV row after the header, joined by blanks.
std::string first_names(const std::string& tsv) {
  std::string names;
  size_t line = tsv.find('\n');
  while (line != std::string::npos && line + 1 < tsv.size()) {
    const size_t start = line + 1;
    line = tsv.find('\n', start);
    if (!names.empty()) names += ' ';
    names += tsv.substr(start, tsv.find('\t', start) - start);
  }
  return names;
}

// Every word is found in some field, accents and case ignored, phone numbers by their digits,
// through search and through query's mutt lines alike.
TEST_F(ListingCommands, SearchAndQueryFindEveryWordIgnoringAccents) {
  ASSERT_EQ(
      run(add_words(Contact{{"Bob", "Stone", "", "", "", "", "+1 555-0100", "b@x.org"}})).status,
      0);
  const struct {
    const char* text;
    const char* found;  // first names in key order; empty: status 1
  } searches[] = {
      {"J\xC3\xBCrgen M\xC3\xBC"
       "ller",
       "J\xC3\xBCrgen"},
      {"muller", "J\xC3\xBCrgen"},
      {"MULLER koln", "J\xC3\xBCrgen"},
      {"koln ann", ""},
      {"francois", "Fran\xC3\xA7ois"},  // stored as Windows-1252 bytes
      {"lee", "Fran\xC3\xA7ois Ann"},
      {"5550100", "Bob"},
      {"555 0100", "Bob"},
      {"(555) 0100 stone", "Bob"},
      {"5550101", ""},
  };
  for (const auto& s : searches) {
    SCOPED_TRACE(s.text);
    const Outcome found = run({"search", s.text, "--format", "tsv"});
    EXPECT_EQ(found.status, *s.found != '\0' ? cli::exit_ok : cli::exit_no_match);
    EXPECT_EQ(first_names(found.out), s.found);
    EXPECT_EQ(found.err, "");
    // The words given apart, as a shell passes them unquoted, find the same.
    std::vector<std::string> words = {"search", "--format", "tsv"};
    std::istringstream split{std::string(s.text)};
    for (std::string word; split >> word;) words.push_back(word);
    const Outcome apart = run(words);
    EXPECT_EQ(apart.status, found.status);
    EXPECT_EQ(apart.out, found.out);
  }
  const std::string juergen = "j@example.de\tJ\xC3\xBCrgen M\xC3\xBCller\t+49 1\n";
  EXPECT_EQ(run({"query", "J\xC3\xBCrgen M\xC3\xBCller"}).out,
            "Found 1 contact matching \"J\xC3\xBCrgen M\xC3\xBCller\".\n" + juergen);
  EXPECT_EQ(run({"query", "muller"}).out, "Found 1 contact matching \"muller\".\n" + juergen);
  EXPECT_EQ(run({"query", "5550100"}).out,
            "Found 1 contact matching \"5550100\".\nb@x.org\tBob Stone\t+1 555-0100\n");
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
  const std::vector<std::vector<std::string>> commands = {{"list"},
                                                          {"list", "--format", "json"},
                                                          {"search", "f3"},
                                                          {"query", "f"},
                                                          {"export"},
                                                          {"export", "--format", "csv"},
                                                          {"export", "-o", home + "/out.vcf"},
                                                          {"export", "--vdir", home + "/cards"}};
  for (const Damage& damage : damages) {
    write_file(book(), damage.bytes);
    ASSERT_NE(run({"check"}).status, 0) << damage.name;
    for (const std::vector<std::string>& words : commands) {
      const Outcome outcome = run(words);
      const std::string what = std::string(damage.name) + ": " + words.front();
      EXPECT_EQ(outcome.status, cli::exit_damaged) << what;
      EXPECT_EQ(outcome.out, "") << what;
      EXPECT_NE(outcome.err.find("is damaged; run namewell recover"), std::string::npos)
          << what << ": " << outcome.err;
      EXPECT_EQ(read_file(book()), damage.bytes) << what;
      EXPECT_FALSE(file_exists(home + "/out.vcf")) << what;
      EXPECT_TRUE(!file_exists(home + "/cards") || folder_entries(home + "/cards").empty()) << what;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// A book that holds control characters (books made before import removed them may): NUL that
// cuts an address short for a reader that stops there, ESC sequences that set the terminal's
// title or clear its screen, BEL, CR that returns to the line's start, DEL, and U+009B (a
// terminal's one-character CSI). No output carries one raw where its format does not allow it.

const std::string nul_address("ann\0evil@example.org", 20);

class StoredControls : public CommandLineTest {
 protected:
  void SetUp() override {
    CommandLineTest::SetUp();
    ASSERT_EQ(run({"add", "--first=Ann", "--last=Lee"}).status, 0);
    ASSERT_EQ(run({"add", "--first=Eve", "--last=Ng"}).status, 0);
    ASSERT_TRUE(edit_stored_contact(book(), "Ann", "Lee",
                                    Contact{{"Ann", "Lee\x1B]0;owned\x07", "1 Main St\r", "Paris",
                                             "", "", "555\x7F", nul_address}}));
    ASSERT_TRUE(edit_stored_contact(book(), "Eve", "Ng",
                                    Contact{{"Eve\x1B[2J",
                                             "Ng\xC2\x9B"
                                             "31m",
                                             "", "", "", "", "", "eve@example.org\x1B[2J"}}));
  }
};

// The control characters a text may hold raw: `allowed` (line ends, separators), and C1 only when
// c1_allowed.
std::string raw_controls(std::string_view text, std::string_view allowed, bool c1_allowed) {
  std::string found;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const bool c0 = (byte < 0x20 || byte == 0x7F) && allowed.find(text[i]) == std::string::npos;
    const bool c1 = !c1_allowed && byte == 0xC2 && i + 1 < text.size() &&
                    static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if (c0 || c1) found += std::to_string(byte) + " at " + std::to_string(i) + "; ";
  }
  return found;
}

TEST_F(StoredControls, NoOutputCarriesThemRaw) {
  struct Case {
    std::vector<std::string> words;
    std::string_view allowed;  // raw controls the format has a use for
    bool c1_allowed;           // vCard and CSV carry any UTF-8 character
    std::string shows;         // how the NUL address comes out
  };
  const std::vector<Case> cases = {
      {{"list", "--format", "tsv"}, "\t\n", false, "ann\\x00evil@example.org"},
      {{"search", "example", "--format", "tsv"}, "\t\n", false, "ann\\x00evil@example.org"},
      {{"list", "--format", "json"}, "\n", false, "ann\\u0000evil@example.org"},
      // The table shows stored text as the dialogue does; in these runs' byte mode (LC_ALL=C)
      // the bytes 128 to 255 are letters of the console's code page.
      {{"list", "--format", "table"}, "\n", true, "ann?evil@example.org"},
      {{"query", "example"}, "\t\n", false, "ann?evil@example.org\tAnn Lee?]0;owned?\t555?\n"},
      {{"export"}, "\r\n", true, "EMAIL:annevil@example.org\r\n"},
      {{"export", "--vcard-version", "4.0"}, "\r\n", true, "EMAIL:annevil@example.org\r\n"},
      {{"export", "--format", "csv"}, "\r\n", true, ",555,annevil@example.org\r\n"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = run(c.words);
    std::string what;
    for (const std::string& word : c.words) what += word + " ";
    EXPECT_EQ(outcome.status, 0) << what << ": " << outcome.err;
    EXPECT_EQ(raw_controls(outcome.out, c.allowed, c.c1_allowed), "") << what;
    EXPECT_NE(outcome.out.find(c.shows), std::string::npos) << what << ":\n" << outcome.out;
    EXPECT_EQ(outcome.err, "") << what;
  }
  // In a vCard a CR is only ever a line end before LF; the stored one is written as "\n".
  const Outcome vcard = run({"export"});
  EXPECT_EQ(std::count(vcard.out.begin(), vcard.out.end(), '\r'),
            std::count(vcard.out.begin(), vcard.out.end(), '\n'));
  EXPECT_NE(vcard.out.find("ADR:;;1 Main St\\n;Paris;;;\r\n"), std::string::npos) << vcard.out;
}

// What export writes to a file or a vdir is what it writes to standard output, and reads back as
// the book's contacts without the characters no card holds; the UID is that of the names as
// the card carries them, the same for the card an import of it makes.
TEST_F(StoredControls, ExportedFilesReadBackWithoutThem) {
  const Outcome shown = run({"export"});
  ASSERT_EQ(run({"export", "-o", home + "/out.vcf"}).status, 0);
  EXPECT_EQ(read_file(home + "/out.vcf"), shown.out);
  ASSERT_EQ(run({"export", "--vdir", home + "/cards"}).status, 0);
  std::string cards;
  for (const std::string& name : folder_entries(home + "/cards")) {
    cards += read_file(home + "/cards/" + name);
    EXPECT_EQ(raw_controls(cards, "\r\n", true), "") << name;
  }
  EXPECT_EQ(cards.size(), shown.out.size());

  const std::string other = home + "/other";
  std::filesystem::create_directory(other);
  ASSERT_EQ(run_namewell({"import", home + "/out.vcf"}, other).status, 0);
  const std::vector<Contact> imported = stored_contacts(other + "/contacts.edb");
  ASSERT_EQ(imported.size(), 2u);
  EXPECT_EQ(imported[0], (Contact{{"Ann", "Lee]0;owned", "1 Main St\n", "Paris", "", "", "555",
                                   "annevil@example.org"}}));
  EXPECT_EQ(run_namewell({"export"}, other).out, shown.out);
}

// Messages that name a contact or a file show the control characters as "?".
TEST_F(StoredControls, MessagesShowThemAsQuestionMarks) {
  const std::string card =
      "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee\x1B[2J\x07;Ann;;;\r\nFN:Ann\r\nEND:VCARD\r\n";
  write_file(home + "/in.vcf", card + card);
  const Outcome skipped = run({"import", "--verbose", home + "/in.vcf"});
  EXPECT_EQ(skipped.status, 0) << skipped.err;
  EXPECT_NE(skipped.err.find("Skipped Ann Lee"), std::string::npos) << skipped.err;
  EXPECT_EQ(raw_controls(skipped.out + skipped.err, "\n", false), "") << skipped.out;

  const std::string bad_name = home + "/bad\x1B[2J.vcf";
  write_file(bad_name, "not a card\n");
  const Outcome refused = run({"import", bad_name});
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.err.find("bad?[2J.vcf"), std::string::npos) << refused.err;
  EXPECT_EQ(raw_controls(refused.out + refused.err, "\n", false), "") << refused.err;
}

// The command run with standard output and standard error on a pseudo-terminal in raw mode (so
// every byte comes through as written) in a UTF-8 locale; what the terminal was shown.
std::string shown_at_terminal(const std::vector<std::string>& words, const std::string& home) {
  const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0) return "no pty";
  const std::string name = ::ptsname(terminal);
  const pid_t child = ::fork();
  if (child == 0) {
    ::setsid();
    const int screen = ::open(name.c_str(), O_RDWR);
    struct termios mode {};
    ::tcgetattr(screen, &mode);
    ::cfmakeraw(&mode);
    ::tcsetattr(screen, TCSANOW, &mode);
    ::dup2(screen, STDOUT_FILENO);
    ::dup2(screen, STDERR_FILENO);
    ::close(screen);
    std::vector<std::string> argv_words = {NAMEWELL_BINARY};
    argv_words.insert(argv_words.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (std::string& word : argv_words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::string env_words[] = {"HOME=" + home, "PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8"};
    char* envp[] = {env_words[0].data(), env_words[1].data(), env_words[2].data(), nullptr};
    ::execve(argv[0], argv.data(), envp);
    ::_exit(127);
  }
  std::string shown;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(terminal, buffer, sizeof buffer);
    if (got <= 0) break;  // EIO once the program has ended
    shown.append(buffer, static_cast<size_t>(got));
  }
  ::waitpid(child, nullptr, 0);
  ::close(terminal);
  return shown;
}

// On a terminal, every output and message shows what no terminal should be sent as "?": the C1
// controls and invalid bytes from the data, and a CR inside a CSV field; a pipe or a file gets
// the bytes the format allows (NoOutputCarriesThemRaw).
TEST_F(StoredControls, OnATerminalEveryOutputAndMessageShowsThemAsQuestionMarks) {
  write_file(home + "/odd.vcf",
             "BEGIN:VCARD\r\nN:Roe;Bo;;;\r\nX-\xC2\x9B"
             "31m:v\r\nX-\xFF:w\r\nEND:VCARD\r\n");
  write_file(home + "/odd.csv",
             "first_name,last_name,\xC2\x9D"
             "0;t\xFF\x07\r\nCy,Lo,x\r\n");
  struct Case {
    std::vector<std::string> words;
    std::string shows;
  };
  const Case cases[] = {
      {{"export"}, "N:Ng?31m;Eve[2J;;;\r\n"},
      {{"export", "--format", "csv"}, "Ann,Lee]0;owned,\"1 Main St?\",Paris"},
      {{"list"}, "Ng?31m"},
      {{"query", "eve"}, "eve@example.org?[2J\tEve?[2J Ng?31m"},
      {{"import", home + "/odd.vcf"}, "Imported 1 contact"},
      {{"show", "--first", "Bo", "--last", "Roe"}, "X-?31M:"},
      {{"import", home + "/odd.csv"}, "(\xC3\x82?0;t\xC3\xBF? 1)"},
  };
  for (const Case& c : cases) {
    const std::string shown = shown_at_terminal(c.words, home);
    EXPECT_EQ(raw_controls(shown, "\t\r\n", false), "") << c.words[0] << ":\n" << shown;
    EXPECT_TRUE(interchange::is_valid_utf8(shown)) << c.words[0] << ":\n" << shown;
    EXPECT_NE(shown.find(c.shows), std::string::npos) << c.words[0] << ":\n" << shown;
  }
}

// A listing or an export larger than the pieces it is written in comes out whole, in order,
// with one header and, for JSON, one separator between objects; the table, written in a second
// pass after its widths were measured, is the one made of all contacts at once.
TEST_F(CommandLineTest, ListingsAndExportsLongerThanOnePieceComeOutWhole) {
  std::string cards;
  const std::string filler(400, 'x');
  for (int i = 0; i < 6000; ++i) {
    const std::string n = std::to_string(i);
    cards += "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Last" + n + ";First;;;\r\nFN:First Last" + n +
             "\r\nADR:;;" + filler + ";City;;;\r\nEMAIL:a" + n + "@example.org\r\nEND:VCARD\r\n";
  }
  write_file(home + "/in.vcf", cards);
  ASSERT_EQ(run({"import", home + "/in.vcf"}).status, 0);
  const std::vector<Contact> contacts = stored_contacts(book());
  ASSERT_EQ(contacts.size(), 6000u);

  std::vector<int64_t> keys(contacts.size());
  std::vector<cli::TableColumn> columns = cli::contact_columns(contacts);
  columns.push_back({{"Key", 6, false}, {}});
  for (size_t i = 0; i < keys.size(); ++i) {
    keys[i] = static_cast<int64_t>(i) + 1;  // the keys the import gave, in its order
    columns.back().cells.push_back(std::to_string(keys[i]));
  }

  const Outcome tsv = run({"list", "--format", "tsv"});
  ASSERT_GT(tsv.out.size(), size_t{2} << 20);
  EXPECT_TRUE(tsv.out == interchange::write_tsv(contacts, keys));
  EXPECT_TRUE(run({"search", "example", "--format", "json"}).out ==
              interchange::write_json(contacts, keys));
  EXPECT_TRUE(run({"export", "--format", "csv"}).out == interchange::write_csv(contacts));
  EXPECT_TRUE(run({"list", "--format", "table"}).out ==
              cli::format_table(columns, 0, terminal::TextMode::bytes));
  const Outcome vcard = run({"export"});
  ASSERT_EQ(run({"export", "-o", home + "/out.vcf"}).status, 0);
  EXPECT_EQ(read_file(home + "/out.vcf"), vcard.out);
  const interchange::VcardReadResult read = interchange::read_vcards(vcard.out);
  ASSERT_EQ(read.cards.size(), contacts.size());
  for (size_t i = 0; i < contacts.size(); i += 997) EXPECT_EQ(read.cards[i].contact, contacts[i]);
}

}  // namespace
}  // namespace nw::cli_test

namespace nw::cli_test {
namespace {

// abook's file, mutt's aliases and LDIF are told by their first line or name, without --format;
// abook's header-less CSV by --format abook-csv; export writes each of them but that one.
TEST_F(CommandLineTest, MigrationFormatsAreToldApartAndRefusedAtTheirLine) {
  const struct {
    const char* file;
    const char* text;
  } inputs[] = {
      {"addressbook", "# abook addressbook file\n\n[format]\nprogram=abook\n\n[0]\nname=Ann Lee\n"},
      {"aliases", "alias ann Ann Lee <ann@example.org>\n"},
      {"book.ldif", "dn: cn=Ann Lee\ncn: Ann Lee\n"},
      {"export.csv", "\"Ann Lee\",\"ann@example.org\",\"\",\"\",\"\"\n"},
  };
  for (const auto& input : inputs) {
    SCOPED_TRACE(input.file);
    const std::string path = home + "/" + input.file;
    write_file(path, input.text);
    std::vector<std::string> words = {"-f", path + ".edb", "import", path};
    if (std::string_view(input.file) == "export.csv") words.push_back("--format=abook-csv");
    const Outcome outcome = run(words);
    EXPECT_EQ(outcome.status, cli::exit_ok) << outcome.err;
    const std::vector<contacts::Contact> stored = stored_contacts(path + ".edb");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0][contacts::Field::first_name], "Ann");
    EXPECT_EQ(stored[0][contacts::Field::last_name], "Lee");
  }
  const struct {
    const char* format;
    const char* text;
    const char* err;
  } refused[] = {
      {"abook", "name=Ann\n", ":1: no [format] or contact section of an abook file; nothing was"},
      {"mutt", "\nset sort=date\n", ":2: no alias line; nothing was imported"},
      {"ldif", "version: 1\n", ":1: no LDIF record with a dn; nothing was imported"},
  };
  for (const auto& bad : refused) {
    SCOPED_TRACE(bad.format);
    const std::string path = home + "/bad." + bad.format;
    write_file(path, bad.text);
    const Outcome outcome = run({"import", path, "--format", bad.format});
    EXPECT_EQ(outcome.status, cli::exit_failed);
    EXPECT_TRUE(outcome.err.starts_with("namewell: " + path + bad.err)) << outcome.err;
  }
  EXPECT_FALSE(file_exists(book()));
  EXPECT_EQ(run({"export", "--format", "abook-csv"}).err,
            "namewell: unknown format \"abook-csv\" (vcard, csv, json, abook, mutt, ldif) (see "
            "namewell --help)\n");
}

}  // namespace
}  // namespace nw::cli_test
