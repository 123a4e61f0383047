// Reading CSV: column names, what mail clients export, the dialects of CSV met in the wild,
// malformed input, and write-then-read round trips.
#include "interchange/csv.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "interchange/csv_columns.h"
#include "interchange/file_text.h"

namespace nw::interchange {
namespace {

using contacts::Contact;
using contacts::Field;

// Checks the CSV reader from column names up to whole files, and the writer by round trip. The
// first tests hand a text or a fixture file to read_csv and compare the contact, starting line and
// number of left-out cells of the rows that come back. The later ones drive read_csv_part, which
// keeps its header and notes in a CsvReading between calls, and compare a reading in pieces with
// one made in a single call. Expected contacts are built by contact(), whose eight arguments
// follow the order of the fields, so swapping two of them gives a wrong expectation that still
// compiles.
Contact contact(std::string first, std::string last, std::string street, std::string city,
                std::string state, std::string zip, std::string phone, std::string email) {
  return Contact{{first, last, street, city, state, zip, phone, email}};
}

// Opened in binary so that CRLF and Windows-1252 bytes arrive as they are on disk. A file that
// cannot be opened gives an empty text, which reads as no rows and no error; it is then the row
// count checked by the calling test that fails.
std::string data_file(const std::string& name) {
  std::ifstream in(std::string(NAMEWELL_INTERCHANGE_DATA) + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Uses EXPECT because a function that returns a value cannot use the ASSERT macros. The error is
// dereferenced only when the check fails, which is just when there is one. A refused input still
// returns to the caller, so callers that index the rows check their number first.
std::vector<CsvRow> rows_of(std::string_view text, Encoding legacy = Encoding::windows_1252) {
  CsvReadResult result = read_csv(text, legacy);
  EXPECT_FALSE(result.error) << result.error->line << ": " << result.error->reason;
  return result.rows;
}

TEST(CsvColumns, MatchesOurNamesAndTheUsualExportsLeniently) {
  struct Case {
    std::string_view name;
    CsvColumn kind;
    // Counts only where kind is CsvColumn::field; in the other cases first_name merely fills the
    // place and is not compared.
    Field field;
  };
  const CsvColumn field = CsvColumn::field;
  // Case, blanks, '_', '-' and '.' make no difference: "First Name", "FIRSTNAME" and "first_name"
  // are one column. Numbers do: "E-mail 1 - Value" is the e-mail field, while "E-mail 2 Address"
  // and "Home Phone 2" are no column of ours.
  const Case cases[] = {
      {"first_name", field, Field::first_name},
      {"First Name", field, Field::first_name},
      {"FIRSTNAME", field, Field::first_name},
      {"Given Name", field, Field::first_name},
      {"Last Name", field, Field::last_name},
      {"last-name", field, Field::last_name},
      {"Family Name", field, Field::last_name},
      {"Home Street", field, Field::street},
      {"Home Address", field, Field::street},
      {"Address 1 - Street", field, Field::street},
      {"Home City", field, Field::city},
      {"Address 1 - City", field, Field::city},
      {"Home State", field, Field::state},
      {"Address 1 - Region", field, Field::state},
      {"Home Postal Code", field, Field::zip_code},
      {"Home ZipCode", field, Field::zip_code},
      {"ZIP", field, Field::zip_code},
      {"zip_code", field, Field::zip_code},
      {"Address 1 - Postal Code", field, Field::zip_code},
      {"Home Phone", field, Field::phone},
      {"Mobile Number", field, Field::phone},
      {"Phone 1 - Value", field, Field::phone},
      {"E-mail Address", field, Field::email},
      {"Primary Email", field, Field::email},
      {"E-mail 1 - Value", field, Field::email},
      {"e.mail", field, Field::email},
      {"Name", CsvColumn::full_name, Field::first_name},
      {"Display Name", CsvColumn::full_name, Field::first_name},
      {"E-mail 2 Address", CsvColumn::none, Field::first_name},
      {"Home Phone 2", CsvColumn::none, Field::first_name},
      {"Business Street", CsvColumn::none, Field::first_name},
      {"Notes", CsvColumn::none, Field::first_name},
      {"", CsvColumn::none, Field::first_name},
  };
  for (const Case& c : cases) {
    const CsvColumnMeaning meaning = csv_column_meaning(c.name);
    EXPECT_EQ(meaning.kind, c.kind) << c.name;
    if (c.kind == field) {
      EXPECT_EQ(meaning.field, c.field) << c.name;
    }
  }
}

// The contact that the Outlook, Google and Thunderbird fixtures share; each test copies it and
// changes what its own export holds differently. The street is split into two literals because the
// "e" after \x9F is a hex digit and would otherwise be read as part of the escape.
const Contact juergen = contact("J\xC3\xBCrgen", "M\xC3\xBCller",
                                "Hauptstra\xC3\x9F"
                                "e 5",
                                "Berlin", "BE", "10115", "+49 30 1234", "j@example.de");

TEST(CsvReader, ReadsWhatOutlookExports) {
  // Windows-1252, every cell quoted, a street over two lines, placeholders in unused columns.
  const std::vector<CsvRow> rows = rows_of(data_file("outlook.csv"));
  // Stops the test here on a wrong count, since the lines below index both rows.
  ASSERT_EQ(rows.size(), 2u);
  Contact first = juergen;
  // The line end inside the quoted cell stays CRLF; it is not turned into LF.
  first[Field::street] += "\r\nHinterhaus";
  first[Field::phone] = "+49 170 1";  // the mobile phone before the home phone
  EXPECT_EQ(rows[0].contact, first);
  // The country, the home phone, the e-mail's type and display name, the notes.
  EXPECT_EQ(rows[0].did_not_fit, 5u);
  EXPECT_EQ(rows[1].line, 4u);
  EXPECT_EQ(rows[1].contact, contact("Ann", "Lee", "", "", "", "", "222", "ann@x.org"));
  // The company, the e-mail's type and display name.
  EXPECT_EQ(rows[1].did_not_fit, 3u);
}

TEST(CsvReader, ReadsWhatGoogleContactsExports) {
  const std::vector<CsvRow> rows = rows_of(data_file("google.csv"));
  ASSERT_EQ(rows.size(), 2u);
  Contact first = juergen;
  // As with Outlook, the mobile number is chosen over the home number.
  first[Field::phone] = "+49 170 1";
  EXPECT_EQ(rows[0].contact, first);
  // The group, three types, the formatted address and the country; "Name" says no more.
  EXPECT_EQ(rows[0].did_not_fit, 6u);
  EXPECT_EQ(rows[1].line, 5u);
  // The names come from "Name" alone.
  EXPECT_EQ(rows[1].contact, contact("Ann", "Lee", "", "", "", "", "", "ann@x.org"));
  // The group, two types, the second e-mail, the organisation.
  EXPECT_EQ(rows[1].did_not_fit, 5u);
}

TEST(CsvReader, ReadsWhatThunderbirdExports) {
  // A trailing comma after every row, header included.
  const std::vector<CsvRow> rows = rows_of(data_file("thunderbird.csv"));
  ASSERT_EQ(rows.size(), 2u);
  Contact first = juergen;
  // The street holds both ',' and ';', either of which can separate cells in other files, and must
  // still come back as one cell.
  first[Field::street] += ", Hinterhaus; 2. OG";
  EXPECT_EQ(rows[0].contact, first);
  // The empty cell after each trailing comma holds no data, so it is not counted as left out.
  EXPECT_EQ(rows[0].did_not_fit, 0u);
  EXPECT_EQ(rows[1].contact, contact("Ann", "Lee", "", "", "", "", "222", "ann@x.org"));
  EXPECT_EQ(rows[1].did_not_fit, 1u);  // the notes
}

TEST(CsvReader, ReadsTheDialectsOfCsv) {
  struct Case {
    std::string_view name;
    std::string_view text;
    std::vector<Contact> contacts;  // first name, last name and e-mail
    std::vector<size_t> lines;
  };
  const auto c = [](std::string first, std::string last, std::string email) {
    return contact(first, last, "", "", "", "", "", email);
  };
  // The separator has to be found from the text. With ';' between cells "Lee, Jr." keeps its
  // comma, and with tabs "Lee; Jr." keeps its semicolon. A header alone and an empty text both
  // give no rows without being errors.
  const Case cases[] = {
      {"CRLF",
       "first_name,last_name,email\r\nAnn,Lee,a@x\r\nBob,Roe,b@x\r\n",
       {c("Ann", "Lee", "a@x"), c("Bob", "Roe", "b@x")},
       {2, 3}},
      {"LF, no last line end",
       "first_name,last_name,email\nAnn,Lee,a@x\nBob,Roe,b@x",
       {c("Ann", "Lee", "a@x"), c("Bob", "Roe", "b@x")},
       {2, 3}},
      {"CR", "first_name,last_name,email\rAnn,Lee,a@x\r", {c("Ann", "Lee", "a@x")}, {2}},
      {"byte order mark and ';'",
       "\xEF\xBB\xBF"
       "first_name;last_name;email\nAnn;Lee, Jr.;a@x\n",
       {c("Ann", "Lee, Jr.", "a@x")},
       {2}},
      {"tab",
       "first_name\tlast_name\temail\nAnn\tLee; Jr.\ta@x\n",
       {c("Ann", "Lee; Jr.", "a@x")},
       {2}},
      {"quoted fields over lines, doubled quotes",
       "first_name,last_name,email\n\"Ann\nMarie\",\"O\"\"Neil\",\"a,b@x\"\nBob,Roe,b@x\n",
       {c("Ann\nMarie", "O\"Neil", "a,b@x"), c("Bob", "Roe", "b@x")},
       {2, 4}},
      {"a quoted CRLF is kept",
       "first_name,last_name,email\r\n\"A\r\nB\",\"\",\"\"\r\n",
       {c("A\r\nB", "", "")},
       {2}},
      {"short rows",
       "first_name,last_name,email\nAnn\nBob,Roe\n",
       {c("Ann", "", ""), c("Bob", "Roe", "")},
       {2, 3}},
      {"blank lines",
       "\r\nfirst_name,last_name,email\n\n\r\nAnn,Lee,a@x\n\n",
       {c("Ann", "Lee", "a@x")},
       {5}},
      {"columns in any order",
       "E-mail,Last Name,First Name\na@x,Lee,Ann\n",
       {c("Ann", "Lee", "a@x")},
       {2}},
      {"a header alone", "first_name,last_name,email\r\n", {}, {}},
      {"nothing", "", {}, {}},
  };
  for (const Case& test : cases) {
    const std::vector<CsvRow> rows = rows_of(test.text);
    // The loop indexes the expected contacts and lines by the rows read, so a surplus row must end
    // the test before it.
    ASSERT_EQ(rows.size(), test.contacts.size()) << test.name;
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].contact, test.contacts[i]) << test.name << " row " << i;
      EXPECT_EQ(rows[i].line, test.lines[i]) << test.name << " row " << i;
    }
  }
}

TEST(CsvReader, MapsColumnsOntoFieldsAndCountsWhatDoesNotFit) {
  struct Case {
    std::string_view text;
    Contact contact;
    // Counts cells of the one row that hold data and found no place. An empty cell, a placeholder,
    // or a full name that repeats the two names adds nothing: "Ann Lee" beside Ann and Lee gives
    // 0, "Dr Ann Lee" gives 1. A company used as the name is not counted either, but one passed
    // over for a nickname is.
    size_t did_not_fit;
  };
  const Case cases[] = {
      // Of several phone columns, the primary, then the mobile, then the others; the other and
      // the notes count.
      {"First Name,Last Name,Home Phone,Mobile Phone,Notes\nAnn,Lee,111,222,hi\n",
       contact("Ann", "Lee", "", "", "", "", "222", ""), 2},
      {"First Name,Home Phone,Mobile Phone,Primary Phone\nAnn,1,2,3\n",
       contact("Ann", "", "", "", "", "", "3", ""), 2},
      {"First Name,Business Phone,Home Phone\nAnn,1,2\n",
       contact("Ann", "", "", "", "", "", "1", ""), 1},
      // Aliases of the usual exports: Outlook's German and French, Thunderbird's p_code.
      {"Vorname,Nachname,Stra\xC3\x9F"
       "e privat,Ort privat,E-Mail-Adresse\nAnn,Lee,S 1,Ulm,a@x\n",
       contact("Ann", "Lee", "S 1", "Ulm", "", "", "", "a@x"), 0},
      {"Pr\xC3\xA9nom,Nom,Code postal (domicile),T\xC3\xA9l. mobile\nAnn,Lee,75001,06\n",
       contact("Ann", "Lee", "", "", "", "75001", "06", ""), 0},
      {"first_name,p_code,Email Home\nAnn,9,a@x\n", contact("Ann", "", "", "", "", "9", "", "a@x"),
       0},
      // A row without names: a nickname, else the company, else the e-mail, else the phone.
      {"Nickname,Company,E-mail\nBo,Acme,b@x\n", contact("Bo", "", "", "", "", "", "", "b@x"), 1},
      {"Nickname,Company,E-mail\n,Acme,b@x\n", contact("", "Acme", "", "", "", "", "", "b@x"), 0},
      {"Phone,E-mail\n5,b@x\n", contact("", "b@x", "", "", "", "", "5", "b@x"), 0},
      {"Phone,E-mail\n5,\n", contact("", "5", "", "", "", "", "5", ""), 0},
      // Control characters are removed; a trailing empty cell past the header is no data.
      {"First Name,Last Name\rA\x01nn,L\x1B[2Jee,\r",
       contact("Ann", "L[2Jee", "", "", "", "", "", ""), 0},
      {"First Name,Home Phone,Mobile Phone\nAnn,,222\n",
       contact("Ann", "", "", "", "", "", "222", ""), 0},
      // A full name gives both names, split at its last blank, when the row has neither.
      {"Name,E-mail\nAnn Marie Lee,a@x\n", contact("Ann Marie", "Lee", "", "", "", "", "", "a@x"),
       0},
      {"Name,First Name,Last Name\nAnn Lee,Ann,Lee\n",
       contact("Ann", "Lee", "", "", "", "", "", ""), 0},
      {"Name,First Name,Last Name\nDr Ann Lee,Ann,Lee\n",
       contact("Ann", "Lee", "", "", "", "", "", ""), 1},
      // Outlook's placeholders say nothing; other values in those columns do.
      {"First Name,Priority,Birthday\nAnn,Normal,0/0/00\n",
       contact("Ann", "", "", "", "", "", "", ""), 0},
      {"First Name,Priority,Birthday\nAnn,High,1/2/80\n",
       contact("Ann", "", "", "", "", "", "", ""), 2},
  };
  for (const Case& c : cases) {
    const std::vector<CsvRow> rows = rows_of(c.text);
    ASSERT_EQ(rows.size(), 1u) << c.text;
    EXPECT_EQ(rows[0].contact, c.contact) << c.text;
    EXPECT_EQ(rows[0].did_not_fit, c.did_not_fit) << c.text;
  }
}

TEST(CsvReader, CellsBecomeUtf8ByTheExchangeRule) {
  // The rule is applied cell by cell: the lone \xFC is not valid UTF-8 and is read in the legacy
  // encoding, while the city beside it is valid UTF-8 and stays as it is. \xA4 tells the two
  // encodings apart: it is the currency sign in Windows-1252 and the euro sign in ISO 8859-15.
  const std::string text = "first_name,city,email\n\xFC,K\xC3\xB6ln,\xA4\n";
  EXPECT_EQ(rows_of(text)[0].contact,
            contact("\xC3\xBC", "", "", "K\xC3\xB6ln", "", "", "", "\xC2\xA4"));
  EXPECT_EQ(rows_of(text, Encoding::iso_8859_15)[0].contact,
            contact("\xC3\xBC", "", "", "K\xC3\xB6ln", "", "", "", "\xE2\x82\xAC"));
}

// One fixture per class of CSV that real mail clients write: the contacts each must give.
TEST(CsvReader, ReadsEachClassOfRealInput) {
  struct Case {
    const char* file;
    std::vector<Contact> contacts;
  };
  const Case cases[] = {
      // A trailing empty cell on every row; the mobile phone before the home phone.
      {"thunderbird-trailing.csv",
       {contact("Ann", "Lee", "", "", "", "", "222", "ann@x.org"),
        contact("Bob", "Ray", "", "", "", "", "333", "")}},
      // Outlook's German headers, Windows-1252, ';' between cells.
      {"outlook-german.csv",
       {contact("J\xC3\xBCrgen", "M\xC3\xBCller",
                "Hauptstra\xC3\x9F"
                "e 5",
                "Berlin", "", "10115", "222", "j@example.de")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const CsvReadResult result = read_csv(data_file(c.file));
    ASSERT_FALSE(result.error) << result.error->reason;
    // A fixture must be read without leaving out a row, so a row lost to a note shows up here by
    // itself and not only as a wrong count.
    EXPECT_TRUE(result.notes.skipped_rows.empty());
    ASSERT_EQ(result.rows.size(), c.contacts.size());
    for (size_t i = 0; i < c.contacts.size(); ++i) EXPECT_EQ(result.rows[i].contact, c.contacts[i]);
  }
}

// A row that cannot be read is left out and noted; the rows around it still come in.
TEST(CsvReader, LeavesOutRowsItCannotReadAndReadsTheRest) {
  struct Case {
    std::string_view text;
    size_t rows;
    size_t line;
    std::string_view reason;
  };
  // Cells beyond the header's width spoil a row only if they hold something: "x,y,z" under two
  // columns is left out, while "x,y,," and a surplus quoted empty cell are read.
  const Case cases[] = {
      {"first_name,last_name\n\"Ann\nB\",Lee\nBob,\"Roe\n\nx", 1, 4, "closing quote"},
      {"first_name,last_name\r\n\"a\r\nb\",c\r\nx,y,z\r\nd,e\r\n", 2, 4, "a row of 3 fields"},
      {"first_name,last_name\nx,y,,\nd,e,\"\"\n", 2, 0, ""},
  };
  for (const Case& c : cases) {
    const CsvReadResult result = read_csv(c.text);
    ASSERT_FALSE(result.error) << c.text;
    EXPECT_EQ(result.rows.size(), c.rows) << c.text;
    if (c.line == 0) {
      EXPECT_TRUE(result.notes.skipped_rows.empty()) << c.text;
      continue;
    }
    ASSERT_EQ(result.notes.skipped_rows.size(), 1u) << c.text;
    EXPECT_EQ(result.notes.skipped_rows[0].line, c.line) << c.text;
    EXPECT_NE(result.notes.skipped_rows[0].reason.find(c.reason), std::string::npos) << c.text;
  }
}

// The same faults that cost a single row in the test above refuse the whole input when no row can
// be read at all. A header that cannot be used refuses it too, whatever follows.
TEST(CsvReader, RefusesMalformedInputAtItsLine) {
  struct Case {
    std::string_view text;
    size_t line;
    std::string_view reason;
  };
  const Case cases[] = {
      {"first_name,last_name\nAnn,\"Lee\n", 2, "closing quote"},
      {"\"first_name,last_name\nAnn,Lee\n", 1, "closing quote"},
      {"first_name,last_name\nAnn,Lee,extra\n", 2, "a row of 3 fields, the header has 2"},
      {"first_name;last_name\nAnn;Lee;x\n", 2, "a row of 3 fields"},
      {"Foo,Bar\nAnn,Lee\n", 1, "no known column"},
      {"\xEF\xBB\xBF\n\nAnn,Lee\nBob,Roe\n", 3, "no known column"},
  };
  for (const Case& c : cases) {
    const CsvReadResult result = read_csv(c.text);
    ASSERT_TRUE(result.error) << c.text;
    EXPECT_EQ(result.error->line, c.line) << c.text;
    EXPECT_NE(result.error->reason.find(c.reason), std::string::npos) << result.error->reason;
    EXPECT_TRUE(result.rows.empty()) << c.text;
  }
}

// Contacts holding every byte from 1 to 255, in every field, alone and among the bytes CSV
// treats specially, and random mixes of them with valid UTF-8 sequences.
std::vector<Contact> generated_contacts() {
  std::vector<Contact> contacts;
  for (int b = 1; b < 256; ++b) {
    const char byte = static_cast<char>(b);
    Contact c;
    for (size_t f = 0; f < contacts::field_count; ++f) {
      // Even fields hold the byte alone, odd ones a quote, the byte, a comma, CRLF and the byte
      // again. For 'A' that is "A" in one field and "\"A,\r\nA" in the next, so the writer has to
      // quote and double correctly around every value.
      c.fields[f] = f % 2 == 0 ? std::string(1, byte) : std::string("\"") + byte + ",\r\n" + byte;
    }
    contacts.push_back(c);
  }
  const std::string_view pieces[] = {",",
                                     "\"",
                                     "\r",
                                     "\n",
                                     "\r\n",
                                     ";",
                                     "\t",
                                     " ",
                                     "\xC3\xA9",
                                     "\xE2\x82\xAC",
                                     "\xF0\x9F\x98\x80",
                                     "\xEF\xBB\xBF"};
  // The seed is fixed and the standard defines this generator's sequence, so every run tests the
  // same 200 contacts and a failure can be repeated by its index.
  std::mt19937 random(14);
  for (int i = 0; i < 200; ++i) {
    Contact c;
    for (std::string& field : c.fields) {
      // From 0 to 7 parts, so empty fields turn up as well; those let the round trip reach the
      // rule for contacts without names.
      const size_t length = random() % 8;
      for (size_t k = 0; k < length; ++k) {
        if (random() % 2 == 0) {
          field += pieces[random() % std::size(pieces)];
        } else {
          // Gives 1 to 255, never NUL, in keeping with the loop above. Such bytes often form
          // invalid UTF-8, which exercises the legacy encoding.
          field += static_cast<char>(1 + random() % 255);
        }
      }
    }
    contacts.push_back(c);
  }
  // A contact with eight empty fields must still be written as a row that the reader does not pass
  // over as a blank line; the round trip counts on getting it back.
  contacts.push_back(Contact{});
  return contacts;
}

TEST(CsvRoundTrip, EveryContactReadsBackAsItsFileText) {
  const std::vector<Contact> contacts = generated_contacts();
  for (Encoding legacy : {Encoding::windows_1252, Encoding::iso_8859_15}) {
    // Written and read with the same legacy encoding; the expected text below is made with it too.
    const CsvReadResult result = read_csv(write_csv(contacts, legacy), legacy);
    ASSERT_FALSE(result.error) << result.error->line << ": " << result.error->reason;
    ASSERT_EQ(result.rows.size(), contacts.size());
    for (size_t i = 0; i < contacts.size(); ++i) {
      Contact expected;
      for (size_t f = 0; f < contacts::field_count; ++f) {
        // Compared with the text as the file holds it, not with the original bytes, because
        // to_file_text may change a field that cannot go into the file unaltered.
        expected.fields[f] = to_file_text(contacts[i].fields[f], legacy);
      }
      // A contact left without names is named by its e-mail address, else its phone.
      for (const Field source : {Field::email, Field::phone}) {
        // Tested again for each source: once the e-mail address has become the last name, the
        // phone is not used. An empty address leaves both names empty, and the phone gets its
        // turn. The check runs on the converted text, since that is what the reader sees.
        if (expected[Field::first_name].empty() && expected[Field::last_name].empty()) {
          expected[Field::last_name] = expected[source];
        }
      }
      EXPECT_EQ(result.rows[i].contact, expected) << "contact " << i;
      EXPECT_EQ(result.rows[i].did_not_fit, 0u) << "contact " << i;
    }
  }
}

}  // namespace
}  // namespace nw::interchange

namespace nw::interchange {
namespace {

// Everything a reading gives: each row's contact, line and left-out cells, every note, the error.
std::string account_of(const std::vector<CsvRow>& rows, const CsvReading& reading) {
  std::ostringstream out;
  for (const CsvRow& row : rows) {
    out << "row " << row.line << ":";
    // Brackets keep an empty field visible and show where each one ends.
    for (const std::string& field : row.contact.fields) out << " [" << field << "]";
    for (const InputError& cell : row.left_out) out << " -" << cell.reason;
    out << "\n";
  }
  for (const InputError& note : reading.notes.skipped_rows) {
    out << "skipped " << note.line << " " << note.reason << "\n";
  }
  out << "controls " << reading.notes.removed_controls << "\n";
  if (const std::optional<InputError> error = csv_error(reading)) {
    out << "error " << error->line << ": " << error->reason << "\n";
  }
  return out.str();
}

// The input in pieces of `piece` bytes, each call given what the last one left and at least
// twice that much more, as import reads a large file.
std::string read_in_pieces(std::string_view text, size_t piece, size_t largest) {
  // Lives across all the calls: the header found in one part applies to the rows of the next, and
  // line numbers run on.
  CsvReading reading{.largest = largest};
  std::vector<CsvRow> rows;
  // The row is handed over as a reference that may be changed, so its strings are moved out
  // instead of copied.
  const CsvTaker take = [&](CsvRow& row) { rows.push_back(std::move(row)); };
  std::string carried;
  size_t wanted = piece;
  for (size_t at = 0; at < text.size(); at += piece) {
    carried.append(text.substr(at, piece));
    // The last piece is left for the call after the loop, which alone says that nothing more
    // follows. With 10 bytes in pieces of 5, the loop stops at the second piece and all that is
    // carried goes to that call.
    if (at + piece >= text.size()) break;
    if (carried.size() < wanted) continue;
    // The call returns how many bytes it has finished with; the rest, such as a row cut in the
    // middle, stays at the front and is given again with more behind it. The erase happens after
    // the call has returned, so the text does not move while it is read.
    carried.erase(0, read_csv_part(carried, true, reading, take));
    // With pieces of 4 and 10 bytes left over, the next call waits for 20, which three more pieces
    // reach with 22. A long row is thus offered again only after its text has doubled, not for
    // every small piece.
    wanted = std::max(piece, 2 * carried.size());
  }
  // With false, an unfinished last row counts as complete and an open quote as never closed. An
  // empty text skips the loop and still gets this one call.
  read_csv_part(carried, false, reading, take);
  return account_of(rows, reading);
}

// The yardstick for read_in_pieces: a single call that is told nothing follows, so the number of
// bytes it returns is of no use here.
std::string read_whole(std::string_view text, size_t largest) {
  CsvReading reading{.largest = largest};
  std::vector<CsvRow> rows;
  read_csv_part(text, false, reading, [&](CsvRow& row) { rows.push_back(std::move(row)); });
  return account_of(rows, reading);
}

TEST(CsvReader, GivesTheSameRowsAndNotesInPiecesOfAnySize) {
  // Tried at every piece size, these are cut inside the byte order mark, between CR and LF,
  // between doubled quotes and within a quoted cell. The inputs that are refused are here as well,
  // since the error and its line must not depend on the cuts either.
  const std::string inputs[] = {
      "\xEF\xBB\xBF\r\n\r\nFirst Name,Last Name,Company\r\nAnn,Lee,\r\n,,Acme\r\n",
      "first_name,last_name\n\"Ann\nB\",Lee\nBob,\"Roe\n\nx",
      "first_name,last_name\r\n\"a\r\nb\",c\r\nx,y,z\r\nd,e\r\r\n\r\rf,g",
      "first_name;last_name\r\"x;\"\"y\"\"\";z\rA;\x01"
      "B\r",
      "Name,E-mail Address,E-mail Address\nAnn Lee,a@x,b@x\n,,c@x\n",
      "\"first_name,last_name\nAnn,Lee\n",
      "Foo,Bar\nAnn,Lee\n",
      "first_name" + std::string(300, ',') + "\nAnn" + std::string(310, ',') + "\nBob,x\n",
  };
  for (const std::string& input : inputs) {
    const std::string whole = read_whole(input, default_largest_record);
    // The largest size passes the whole input in one call, and size 1 cuts it after every byte.
    for (size_t piece = 1; piece <= input.size(); ++piece) {
      // Stops at the first size that differs, as the others would mostly repeat the same failure.
      // PrintToString shows control bytes as escapes.
      ASSERT_EQ(read_in_pieces(input, piece, default_largest_record), whole)
          << "pieces of " << piece << " of " << testing::PrintToString(input);
    }
  }
}

// A row, the header row included, over the limit refuses the input at its line, read whole or
// in pieces; a header of many columns keeps each distinct name once.
TEST(CsvReader, RefusesARowLargerThanTheLimit) {
  const std::string header = "first_name,last_name\n";
  struct Case {
    std::string input;
    std::string error;  // empty: read
  };
  // The line end counts: 60 letters and "\n" make 61 bytes and are read, 62 letters and "\n" make
  // 63 and are refused. An open quote that runs past the limit is reported as too large, not as
  // missing its closing quote.
  const Case cases[] = {
      {header + std::string(60, 'x') + "\n", ""},
      {header + "Ann,Lee\n" + std::string(62, 'x') + "\n", "error 3: a row larger than 62 bytes"},
      {header + "\"" + std::string(70, 'x'), "error 2: a row larger than 62 bytes"},
      {"first_name" + std::string(70, ',') + "\n", "error 1: a header row larger than 62 bytes"},
      {"\"first_name" + std::string(70, ','), "error 1: a header row larger than 62 bytes"},
  };
  for (const Case& c : cases) {
    const std::string whole = read_whole(c.input, 62);
    if (c.error.empty()) {
      EXPECT_EQ(whole.find("error"), std::string::npos) << whole;
    } else {
      EXPECT_NE(whole.find(c.error), std::string::npos) << whole;
    }
    // Pieces far below the limit make the reader notice the excess while the row is still
    // incomplete; 64 is just above the limit, so one piece can hold too much by itself.
    for (const size_t piece : {size_t{1}, size_t{5}, size_t{64}}) {
      EXPECT_EQ(read_in_pieces(c.input, piece, 62), whole) << c.input << " in pieces of " << piece;
    }
  }
  CsvReading reading;
  read_csv_part("first_name" + std::string(100000, ',') + "last_name\nAnn\n", false, reading,
                [](CsvRow&) {});
  ASSERT_TRUE(reading.header);
  // 100000 commas separate 100001 cells. The empty names between the first and the last form one
  // run of 99999, so the header's memory follows its distinct names and runs, not its width.
  EXPECT_EQ(reading.header->width, 100001u);
  EXPECT_EQ(reading.header->runs.size(), 3u);
  EXPECT_EQ(reading.header->names.size(), 3u);  // "first_name", "", "last_name"
}

}  // namespace
}  // namespace nw::interchange
