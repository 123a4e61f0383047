// The command line as scripts meet it: help and version, refusals of words it does not know,
// -f for every mode, and the integrity check on sound, damaged and missing files.
#include <namewell/store.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "run_namewell.h"

namespace nw::cli_test {
namespace {

using CommandLine = CommandLineTest;

// A request for help or the version counts as success: the text goes to standard output with
// status 0, and standard error stays empty. That is the opposite of a refused command line, which
// uses standard error alone.
TEST_F(CommandLine, HelpAndVersionGoToStandardOutput) {
  const Outcome help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  // Just the first line is compared here. The whole text is pinned in
  // HelpListsEveryCommandAndEachCommandsWords, so a reworded summary fails there and not in this
  // test as well.
  EXPECT_TRUE(help.out.starts_with("Usage: namewell [-f PATH] [COMMAND [ARGUMENTS]]\n"));
  // The newline and two blanks tie the match to the start of a row in the command list. A bare
  // "check" could also be found inside a sentence and would prove nothing about the list.
  EXPECT_NE(help.out.find("\n  check "), std::string::npos);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(run({"-h"}).out, help.out);

  const Outcome version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  // The text after the name is left open, so a new version number does not break the test.
  EXPECT_TRUE(version.out.starts_with("namewell ")) << version.out;
  EXPECT_EQ(version.err, "");

  const Outcome check_help = run({"check", "--help"});
  EXPECT_EQ(check_help.status, 0);
  // The line break straight after "check" is part of the expectation: it shows that check's usage
  // has neither options nor operands to offer.
  EXPECT_TRUE(check_help.out.starts_with("Usage: namewell [-f PATH] check\n"));
  // Running without any command makes contacts.edb in the home folder, so an empty folder shows
  // that none of these runs went on to open the default book.
  EXPECT_EQ(folder_entries(home), std::vector<std::string>{});
}

// Each bad command line: exit 2, one line on standard error naming the bad word and the help,
// nothing on standard output, and no file made.
TEST_F(CommandLine, UnknownWordsAreRefusedWithoutTouchingAFile) {
  // Each pair holds the words given and the word the message must name, with its quotes.
  // "--help=yes" must be named whole, since --help takes no value. "-f" stands alone and so lacks
  // its PATH. "list-all" starts with the name of a real command but must not be taken for it, and
  // the -f before it is well formed, so the blame has to fall on the later word.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"-x"}, "\"-x\""},
      {{"--bogus"}, "\"--bogus\""},
      {{"--help=yes"}, "\"--help=yes\""},
      {{"frob"}, "\"frob\""},
      {{"-f"}, "\"-f\""},
      {{"check", "--bogus"}, "\"--bogus\""},
      {{"check", "extra"}, "\"extra\""},
      {{"-f", "book.edb", "list-all"}, "\"list-all\""},
  };
  for (const auto& [words, named] : cases) {
    // The trace puts the case into any failure message, since the expectations below are the same
    // lines for all cases. It takes words.front(), so a case needs at least one word.
    SCOPED_TRACE(words.front() + " ... " + named);
    const Outcome outcome = run(words);
    // The literal 2 pins the number a script sees. A constant from exit_status.h would follow a
    // renumbering there without failing.
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_TRUE(outcome.err.starts_with("namewell: ")) << outcome.err;
    // The search is for the quoted form, so a word that merely occurs elsewhere in the message,
    // such as in the pointer to --help, does not satisfy it.
    EXPECT_NE(outcome.err.find(named), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("namewell --help"), std::string::npos) << outcome.err;
    // The first line break must also be the last character, which means exactly one line. For an
    // empty string both sides are npos (0 - 1 wraps round to it), so this check relies on the
    // prefix check above to rule out empty output.
    EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << outcome.err;
    // Looking after each case, and not once at the end, ties a stray file to the command line that
    // made it.
    EXPECT_EQ(folder_entries(home), std::vector<std::string>{});
  }
}

// The help is made from each command's own syntax; what it reads is pinned here word for word.
// The detail options add and edit take.
const std::string card_options =
    " [--add-email E] [--remove-email E] [--add-phone P] [--remove-phone P] [--type TYPE] [--org "
    "ORG] [--title TITLE] [--nickname NAME] [--note TEXT] [--url URL] [--birthday "
    "YYYY-MM-DD|--MM-DD] [--anniversary YYYY-MM-DD|--MM-DD] [--category NAME] [--remove-category "
    "NAME]";
// What list's and search's own help says of their formats' escapes.
const char* const listing_details =
    "--fields chooses the columns: the field names, key, and the details emails, phones, org,\n"
    "title, role, nickname, birthday, anniversary, note, url, categories, uid, kind.\n"
    "tsv: a header row, then one line per contact; in fields \\ tab LF CR are written \\\\ \\t \\n "
    "\\r,\nand every other control character as \\xHH per byte (ESC as \\x1b, U+009B as "
    "\\xc2\\x9b).\njson: control characters as \\u00HH. table: control characters as ?.\n";

// The expected texts are compared byte for byte, and a command's summary stands twice: in the
// general list and in its entry of the table below. A new command or a changed summary therefore
// has to be entered in both places, and a new option in the usage as well as in the options of its
// command.
TEST_F(CommandLine, HelpListsEveryCommandAndEachCommandsWords) {
  // This pins the order of the commands and the column their summaries start in. The loop at the
  // end of the test checks each command's own help, so both must agree with the same program text.
  EXPECT_EQ(
      run({"--help"}).out,
      "Usage: namewell [-f PATH] [COMMAND [ARGUMENTS]]\n"
      "\n"
      "A console address book. Without a command it starts the interactive address book on\n"
      "contacts.edb in the home folder.\n"
      "\n"
      "Options:\n"
      "  -f, --file PATH         use the database file PATH instead (a PATH without any dot gets "
      ".edb); also after the command\n"
      "  -h, --help              show this help and exit\n"
      "  -V, --version           show the version and exit\n"
      "  --trust-book            use the book even where another user owns it or may change it\n"
      "\n"
      "Commands:\n"
      "  list       every contact in key order (a table on a terminal, else tsv)\n"
      "  search     the contacts matching every word of TEXT, ignoring case and accents; status 1 "
      "when none\n"
      "  query      mutt's query_command: \"address<TAB>name<TAB>type|phone\" per e-mail of a "
      "match\n"
      "  browse     browse, find, edit, add and delete contacts on a full screen\n"
      "  show       one contact whole, every detail, by its names or --key (text, vcard, json)\n"
      "  birthdays  the birthdays and anniversaries of the next --days N days (30), in order\n"
      "  add        add a contact, unless one of the same first and last name is present\n"
      "  add-email  add the sender of the mail message on standard input (a mail client's key)\n"
      "  edit       change the given fields and details of the contact of the names or --key\n"
      "  remove     remove the contact of the names or --key (--all: every one of the names)\n"
      "  export     every contact as vCard (3.0 by default), CSV, JSON, abook, mutt aliases or "
      "LDIF, to standard output, FILE or a vdir\n"
      "  import     contacts from vCard, CSV, list's TSV and JSON, abook, mutt aliases or LDIF; "
      "present names are skipped unless --replace\n"
      "  check      check the database file for damage (writes nothing)\n"
      "  sync       two-way sync with a vdir (a folder of vCards) or a CardDAV address book\n"
      "  recover    save the contacts a damaged file still holds in a new sound file (the damaged "
      "one is kept)\n"
      "\n"
      "Run namewell COMMAND --help for a command's own options.\n");
  // Shared by the help of search and query, so a change to the matching rules has to show in both.
  // search puts the listing details after it, query a line of its own on tabs and control
  // characters. In the phone example "+1 555-0100" has the digits 15550100, which hold 5550100 as
  // one run.
  const std::string search_rules =
      "A contact matches when every word of TEXT is found in one of its fields, in any order and\n"
      "any fields (\"Jürgen Müller\", \"muller jurgen\"); a word never spans two fields. Case and\n"
      "accents are ignored on either side: \"muller\" finds \"Müller\", \"müller\" finds "
      "\"Muller\",\n"
      "\"jose\" finds \"José\"; ß is ss, æ ae, œ oe, ø o, ł l, đ and ð d, þ th, ħ h, ı i, ŧ t; "
      "nothing\n"
      "is spelt out (\"mueller\" does not find \"Müller\"). A field that is not UTF-8 is read as\n"
      "Windows-1252. A word of digits and + - ( ) . (or several in a row, as \"555 0100\") also "
      "finds\n"
      "a phone number that holds those digits in that order: \"5550100\" finds \"+1 555-0100\".\n";
  // Descriptions start after 26 characters. An option text of up to 24 characters, its indent
  // included, shares the line with its description: "  --remove-category NAME" is 24 long and is
  // followed by two blanks. "  --format table|tsv|json" is 25 long, so the description moves to
  // the next line behind 26 blanks.
  const std::string format = "  --format table|tsv|json\n" + std::string(26, ' ') +
                             "the format written (a table on a terminal, else tsv)\n";
  // Used by the commands that may change a book: browse, add, add-email, edit, remove, import,
  // sync and recover. It is the last of their own options, so it stands directly before the --help
  // line.
  const std::string wait =
      "  --wait SECONDS          wait up to SECONDS for another writer (default 5)\n";
  // Kept apart from the table because the loop below adds it after the options of every command.
  // An entry that held it too would expect the line twice.
  const std::string help_line = "  -h, --help              show this help and exit\n";
  // One entry holds the parts of a command's help that differ; the loop supplies the fixed text
  // round them. An empty options string, as for check and query, leaves --help as the sole option
  // listed. Entries that end after options, such as show and remove, have empty details, and their
  // help ends with the --help line.
  const struct {
    const char* command;
    std::string usage;  // after "namewell [-f PATH] "
    const char* summary;
    std::string options;    // the lines after "Options:", but the last, --help's
    std::string details{};  // after a blank line
  } commands[] = {
      {"list", "list [--format table|tsv|json] [--fields NAME,...] [--sort FIELD]",
       "every contact in key order (a table on a terminal, else tsv)",
       std::string() + format +
           "  --fields NAME,...       the columns written, in order: field names, key and details "
           "(see below)\n"
           "  --sort FIELD            sort by the field, ignoring case and accents (key order by "
           "default)\n",
       listing_details},
      {"search", "search TEXT... [--format table|tsv|json] [--fields NAME,...] [--sort FIELD]",
       "the contacts matching every word of TEXT, ignoring case and accents; status 1 when none",
       std::string() + format +
           "  --fields NAME,...       the columns written, in order: field names, key and details "
           "(see below)\n"
           "  --sort FIELD            sort by the field, ignoring case and accents (key order by "
           "default)\n",
       search_rules + "\n" + listing_details},
      {"query", "query TEXT",
       "mutt's query_command: \"address<TAB>name<TAB>type|phone\" per e-mail of a match",
       std::string() + "",
       search_rules +
           "\n"
           "Tabs and line ends in fields are written as blanks, other control characters as ?.\n"},
      {"browse",
       "browse [--fields COLUMNS] [--sort first_name|last_name] [--color auto|always|never] "
       "[--wait SECONDS]",
       "browse, find, edit, add and delete contacts on a full screen",
       "  --fields COLUMNS        the list's columns, in order, as name,email,phone,city (the "
       "default)\n"
       "  --sort first_name|last_name\n" +
           std::string(26, ' ') + "the name the list is sorted by (last_name by default)\n" +
           "  --color auto|always|never\n" + std::string(26, ' ') +
           "show the configured colours (auto: unless NO_COLOR is set or TERM is dumb)\n" + wait,
       "The columns --fields takes: name, first_name, last_name, street, city, state, zip_code, "
       "phone, email.\n? shows every key. m runs the configuration's mail_command, else the\n"
       "program MAILER names, with the contact's address. A save waits up to\n"
       "--wait SECONDS for another writer.\n"},
      {"show", "show [--first F] [--last L] [--key K] [--format text|vcard|json]",
       "one contact whole, every detail, by its names or --key (text, vcard, json)",
       std::string() + "  --first F               the first name of the contact\n"
                       "  --last L                the last name of the contact\n"
                       "  --key K                 the contact of the key K (as list shows it), "
                       "alone or with the names\n"
                       "  --format text|vcard|json\n"
                       "                          the format written (text by default)\n"},
      {"birthdays", "birthdays [--days N] [--from YYYY-MM-DD]",
       "the birthdays and anniversaries of the next --days N days (30), in order",
       std::string() + "  --days N                how many days ahead to look (30 by default)\n"
                       "  --from YYYY-MM-DD       the first day looked at (today by default)\n",
       "Each line: the date, the name, birthday or anniversary, and the age or years reached when "
       "the card gives the year; separated by tabs.\n"},
      {"add",
       "add [--first F] [--last L] [--street S] [--city C] [--state T] [--zip Z] [--phone P] "
       "[--email E] [--add-email E] [--remove-email E] [--add-phone P] [--remove-phone P] [--type "
       "TYPE] [--org ORG] [--title TITLE] [--nickname NAME] [--note TEXT] [--url URL] [--birthday "
       "YYYY-MM-DD|--MM-DD] [--anniversary YYYY-MM-DD|--MM-DD] [--category NAME] "
       "[--remove-category NAME] [--wait SECONDS]",
       "add a contact, unless one of the same first and last name is present",
       std::string() +
           "  --first F               the first name\n"
           "  --last L                the last name\n"
           "  --street S              the street address\n"
           "  --city C                the city\n"
           "  --state T               the state\n"
           "  --zip Z                 the ZIP code\n"
           "  --phone P               the phone number\n"
           "  --email E               the e-mail address\n"
           "  --add-email E           add the e-mail address E (it becomes the e-mail field when "
           "that is empty)\n"
           "  --remove-email E        remove the e-mail address E\n"
           "  --add-phone P           add the phone number P (it becomes the phone field when that "
           "is empty)\n"
           "  --remove-phone P        remove the phone number P\n"
           "  --type TYPE             the type of the address or number added before it: home, "
           "work, cell...\n"
           "  --org ORG               set the organisation (\"ACME; Sales\": with its unit; \"\" "
           "removes it)\n"
           "  --title TITLE           set the job title\n"
           "  --nickname NAME         set the nickname\n"
           "  --note TEXT             set the note\n"
           "  --url URL               set the web page\n"
           "  --birthday YYYY-MM-DD|--MM-DD\n"
           "                          set the birthday, with or without the year\n"
           "  --anniversary YYYY-MM-DD|--MM-DD\n"
           "                          set the anniversary, with or without the year\n"
           "  --category NAME         put the contact in the category NAME\n"
           "  --remove-category NAME  take the contact out of the category NAME\n" +
           wait,
       "A contact needs a name, or failing that an e-mail, a phone or an organisation, which then "
       "names it.\n"},
      {"add-email", "add-email [--all] [--wait SECONDS]",
       "add the sender of the mail message on standard input (a mail client's key)",
       std::string() + "  --all                   also every person of To and Cc\n" + wait,
       "Someone already in the book by the address or by the two names is left alone;\n"
       "the status is 0 either way. Names are decoded from RFC 2047 encoded words.\n"},
      {"edit",
       "edit [--first F] [--last L] [--key K] [--set-first X] [--set-last X] [--street S] [--city "
       "C] [--state T] [--zip Z] [--phone P] [--email E] [--add-email E] [--remove-email E] "
       "[--add-phone P] [--remove-phone P] [--type TYPE] [--org ORG] [--title TITLE] [--nickname "
       "NAME] [--note TEXT] [--url URL] [--birthday YYYY-MM-DD|--MM-DD] [--anniversary "
       "YYYY-MM-DD|--MM-DD] [--category NAME] [--remove-category NAME] [--wait SECONDS]",
       "change the given fields and details of the contact of the names or --key",
       std::string() +
           "  --first F               the first name of the contact\n"
           "  --last L                the last name of the contact\n"
           "  --key K                 pick the contact of the names by its key K (as list shows "
           "it)\n"
           "  --set-first X           give the contact the first name X\n"
           "  --set-last X            give the contact the last name X\n"
           "  --street S              set the street address (\"\" empties it)\n"
           "  --city C                set the city\n"
           "  --state T               set the state\n"
           "  --zip Z                 set the ZIP code\n"
           "  --phone P               set the phone number\n"
           "  --email E               set the e-mail address\n"
           "  --add-email E           add the e-mail address E (it becomes the e-mail field when "
           "that is empty)\n"
           "  --remove-email E        remove the e-mail address E\n"
           "  --add-phone P           add the phone number P (it becomes the phone field when that "
           "is empty)\n"
           "  --remove-phone P        remove the phone number P\n"
           "  --type TYPE             the type of the address or number added before it: home, "
           "work, cell...\n"
           "  --org ORG               set the organisation (\"ACME; Sales\": with its unit; \"\" "
           "removes it)\n"
           "  --title TITLE           set the job title\n"
           "  --nickname NAME         set the nickname\n"
           "  --note TEXT             set the note\n"
           "  --url URL               set the web page\n"
           "  --birthday YYYY-MM-DD|--MM-DD\n"
           "                          set the birthday, with or without the year\n"
           "  --anniversary YYYY-MM-DD|--MM-DD\n"
           "                          set the anniversary, with or without the year\n"
           "  --category NAME         put the contact in the category NAME\n"
           "  --remove-category NAME  take the contact out of the category NAME\n" +
           wait},
      {"remove", "remove [--first F] [--last L] [--key K] [--all] [--wait SECONDS]",
       "remove the contact of the names or --key (--all: every one of the names)",
       std::string() +
           "  --first F               the first name of the contact\n"
           "  --last L                the last name of the contact\n"
           "  --key K                 pick the contact of the names by its key K (as list shows "
           "it)\n"
           "  --all                   remove every contact of the names, not only one\n" +
           wait},
      {"export",
       "export [--format vcard|csv|json|abook|mutt|ldif] [--vcard-version 3.0|4.0] [--encoding "
       "NAME] [-o FILE | --vdir DIR]",
       "every contact as vCard (3.0 by default), CSV, JSON, abook, mutt aliases or LDIF, to "
       "standard output, FILE or a vdir",
       std::string() +
           "  --format vcard|csv|json|abook|mutt|ldif\n"
           "                          the format written (vcard by default)\n"
           "  --vcard-version 3.0|4.0\n"
           "                          the vCard version written (3.0 by default)\n"
           "  --encoding NAME         the encoding of text that is not UTF-8 (default "
           "windows-1252)\n"
           "  -o, --output FILE       write to FILE (replaced whole) instead of standard output\n"
           "  --vdir DIR              write one vCard file per contact into the folder DIR\n",
       "Control characters but tab and line breaks are left out: neither format can hold them.\n"
       "vCard and JSON are UTF-8; CSV is UTF-8, or with --encoding in that encoding (a character "
       "it lacks as ?).\n"},
      {"import",
       "import FILE|DIR|- [--format vcard|csv|json|tsv|abook|abook-csv|mutt|ldif] [--replace] "
       "[--encoding NAME] [--max-card-size SIZE] [--verbose] [--wait SECONDS]",
       "contacts from vCard, CSV, list's TSV and JSON, abook, mutt aliases or LDIF; present names "
       "are skipped unless --replace",
       std::string() +
           "  --format vcard|csv|json|tsv|abook|abook-csv|mutt|ldif\n"
           "                          the format read (default: from the name or first line)\n"
           "  --replace               give present contacts the input's values instead of skipping "
           "them\n"
           "  --encoding NAME         the encoding of text that is not UTF-8 (default "
           "windows-1252)\n"
           "  --max-card-size SIZE    the largest card, line or CSV row read (64M by default; K, M "
           "or G)\n"
           "  --verbose               name each skipped contact and each left-out value\n" +
           wait,
       "A card, line or CSV row larger than --max-card-size (64M unless given; K, M or G) refuses "
       "the input.\n"},
      {"check", "check", "check the database file for damage (writes nothing)", std::string() + ""},
      {"sync",
       "sync [--vdir DIR | --carddav URL] [--prefer vdir|server|book] [--force-delete] [--list] "
       "[--user USER] [--password-command CMD] [--insecure] [--timeout SECONDS] [--wait SECONDS]",
       "two-way sync with a vdir (a folder of vCards) or a CardDAV address book",
       std::string() +
           "  --vdir DIR              the folder of vCards kept in step with the book\n"
           "  --carddav URL           the CardDAV server, address book or account of the "
           "configuration kept in step\n"
           "  --prefer vdir|server|book\n"
           "                          whose change wins when both changed (default: not the "
           "book's)\n"
           "  --force-delete          delete synced contacts even when the other side is empty\n"
           "  --list                  name the address books at the URL\n"
           "  --user USER             the server's user\n"
           "  --password-command CMD  the command whose first line is the password\n"
           "  --insecure              accept any HTTPS certificate of the server\n"
           "  --timeout SECONDS       give up on a server silent that long (default 60)\n" +
           wait,
       "--vdir DIR or --carddav URL names the other side. The CardDAV address book is found from\n"
       "the server's address, or given by its collection URL. --prefer takes vdir or book with\n"
       "--vdir, server or book with --carddav; the other version goes to DIR.conflicts/ or\n"
       "BOOK.conflicts/. Without --password-command the password comes from ~/.netrc.\n"},
      {"recover", "recover [--wait SECONDS]",
       "save the contacts a damaged file still holds in a new sound file (the damaged one is kept)",
       std::string() + wait},
  };
  for (const auto& c : commands) {
    SCOPED_TRACE(c.command);
    const Outcome help = run({c.command, "--help"});
    EXPECT_EQ(help.status, 0);
    // Usage, summary, a blank line, the options with --help last, then a blank line and the
    // details if there are any. For check this gives "Usage: namewell [-f PATH] check", its
    // summary, a blank line, "Options:" and the --help line, and nothing after it. The blank line
    // belongs to the details: without them, the text must not end in an empty line.
    EXPECT_EQ(help.out, "Usage: namewell [-f PATH] " + std::string(c.usage) + "\n" + c.summary +
                            "\n\nOptions:\n" + c.options + help_line +
                            (c.details.empty() ? "" : "\n" + c.details));
    EXPECT_EQ(help.err, "");
    // A request for help wins over an unknown option before it: the same words without -h are
    // refused, as "check --bogus" is in the test above.
    EXPECT_EQ(run({c.command, "--bogus", "-h"}).out, help.out);
  }
}

// Each command refuses what its syntax does not take, word not understood first, then the
// operands, then a missing required option, with the message the command has always given.
TEST_F(CommandLine, EachCommandRefusesWhatItsSyntaxDoesNotTake) {
  // Several cases turn on precedence or on empty values. "check extra --bogus" complains of
  // --bogus although the operand comes first. "export -o" lacks a value, but after "--" the same
  // -o is an operand. An empty --first does not count as a name, so add still lacks one, and
  // "--vdir=" counts as no folder given. --street is known to add and edit, yet unknown to remove.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"list", "a"}, "list takes no operand: \"a\" is one too many"},
      {{"search"}, "search needs the text to look for"},
      {{"query", "a", "b"}, "query needs exactly one text to look for"},
      {{"import"}, "import needs one FILE, folder or - (standard input)"},
      {{"import", "--replace=yes", "in.vcf"}, "unknown option \"--replace=yes\""},
      {{"export", "-o"}, "option \"-o\" needs a value"},
      {{"export", "--", "-o"}, "export takes no operand: \"-o\""},
      {{"check", "extra", "--bogus"}, "unknown option \"--bogus\""},
      {{"add", "extra"}, "add takes no operand: \"extra\""},
      {{"add", "--first", "", "--street", "S"},
       "add needs a name (--first, --last), or an e-mail, a phone or an --org"},
      {{"remove", "--first", "Ann"}, "remove needs --first and --last, or --key"},
      {{"show"}, "show needs --first and --last, or --key"},
      {{"remove", "--first", "Ann", "--last", "Lee", "--street", "S"},
       "unknown option \"--street\""},
      {{"sync", "--prefer", "book"}, "sync needs --vdir DIR or --carddav URL"},
      {{"sync", "--vdir="}, "sync needs --vdir DIR or --carddav URL"},
  };
  for (const auto& [words, message] : cases) {
    // The first and last words tell most cases apart in a failure message; for a single word such
    // as "search" both are the same. Neither front() nor back() may be called on an empty list, so
    // a case needs at least one word.
    SCOPED_TRACE(words.front() + " ... " + words.back());
    const Outcome outcome = run(words);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
    // The table holds the middle of the message, and the fixed start and end are added here.
    // {"search"} thus expects "namewell: search needs the text to look for (see namewell --help)"
    // and a line break, with nothing before or after it.
    EXPECT_EQ(outcome.err, "namewell: " + message + " (see namewell --help)\n");
  }
  // One look after the loop covers all cases together. It matters most for commands such as add,
  // which makes a missing book when its words are in order.
  EXPECT_EQ(folder_entries(home), std::vector<std::string>{});
}

// -f names the book after the command as well as before it; the later one wins, and after "--"
// it is an operand like any other word.
TEST_F(CommandLine, FileOptionAfterTheCommand) {
  const std::string other = home + "/other.edb";
  // The book does not exist yet, so this add has to make it at the path given after the command.
  // The runs below all read the one contact it stores.
  EXPECT_EQ(run({"add", "--first", "Ann", "--last", "Lee", "-f", other}).status, cli::exit_ok);
  // The full listing shows two things: the named file was made, and the default contacts.edb was
  // not made beside it.
  EXPECT_EQ(folder_entries(home), std::vector<std::string>{"other.edb"});
  // Output that does not go to a terminal is tsv by default, so no --format is needed. The row has
  // eight tabs for nine columns: Ann, Lee, six empty fields and the key 1 of the first contact in
  // the book.
  const std::string listed =
      "first_name\tlast_name\tstreet\tcity\tstate\tzip_code\tphone\temail\tkey\n"
      "Ann\tLee\t\t\t\t\t\t\t1\n";
  // The forms are a separate value, "--file=" with the value, -f joined to it, an -f on each side
  // of the command, and a path without extension, which must lead to other.edb. If the earlier -f
  // won, nowhere.edb would be missing and list would fail. "ann" finds Ann regardless of case, so
  // search prints the same as list. The first element spells out its type because the compiler
  // cannot deduce one from nested braces alone.
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"list", "-f", other},
        {"list", "--file=" + other},
        {"list", "-f" + other},
        {"-f", home + "/nowhere.edb", "list", "--file", other},
        {"search", "ann", "-f", home + "/other"}}) {
    SCOPED_TRACE(words.back());
    const Outcome outcome = run(words);
    EXPECT_EQ(outcome.status, cli::exit_ok);
    EXPECT_EQ(outcome.out, listed);
    EXPECT_EQ(outcome.err, "");
  }
  // Behind "--" the -f is text to search for. No field of Ann Lee holds it, so the status is that
  // of a search without a match; an -f read as an option would lack its value and give the usage
  // status, as in the next check.
  const Outcome operand = run({"-f", other, "search", "--", "-f"});
  EXPECT_EQ(operand.status, cli::exit_no_match);
  EXPECT_EQ(run({"list", "-f"}).status, cli::exit_usage);
  // The listing is unchanged since the add, so neither the reads nor the overruled nowhere.edb
  // left a file behind.
  EXPECT_EQ(folder_entries(home), std::vector<std::string>{"other.edb"});
}

// The configuration file gives defaults that options win over: its book (for the dialogue too),
// the list's columns and sort; a fault in it stops every command with one line.
TEST_F(CommandLine, TheConfigurationFileGivesDefaults) {
  // Neither .config nor namewell exists in the home folder yet; create_directories makes both
  // levels, where create_directory would fail on the missing parent.
  std::filesystem::create_directories(home + "/.config/namewell");
  const std::string config = home + "/.config/namewell/config";
  // The book is given with "~/", which has to become the home folder: the file is looked for there
  // below. The columns are in the reverse of their usual order, so that the table shows whether
  // the setting was used.
  write_file(config,
             "book = \"~/configured.edb\"\n[list]\ncolumns = [\"last_name\", "
             "\"first_name\"]\nsort = \"last_name\"\n");
  // Ann Ray gets key 1 and Bob Lee key 2, while by last name Lee comes before Ray. Key order and
  // configured order thus differ, and a sort setting that was ignored would show. These are
  // ASSERTs because the tables below mean nothing without both contacts.
  ASSERT_EQ(run({"add", "--first", "Ann", "--last", "Ray"}).status, cli::exit_ok);
  ASSERT_EQ(run({"add", "--first", "Bob", "--last", "Lee"}).status, cli::exit_ok);
  EXPECT_TRUE(file_exists(home + "/configured.edb"));
  EXPECT_FALSE(file_exists(book()));
  // Lee, with key 2, comes first, so the order is the configured one. The Key column appears
  // although the configured columns do not name it.
  EXPECT_EQ(run({"list", "--format", "table"}).out,
            "Last name  First name  Key\nLee        Bob         2\nRay        Ann         1\n");
  // Both options go against the configuration: one column in place of two, and Ann before Bob
  // where the configured sort puts Bob Lee first.
  EXPECT_EQ(
      run({"list", "--format", "table", "--fields", "first_name", "--sort", "first_name"}).out,
      "First name  Key\nAnn         1\nBob         2\n");
  // list does not make a missing book, so it fails here instead of printing an empty list. Had the
  // configured book been used, the status would be exit_ok.
  EXPECT_EQ(run({"list", "-f", book()}).status, cli::exit_failed);  // -f wins: no book there
  // The outcome is not looked at, because without a keyboard the dialogue ends with status 1
  // anyway. What counts is the file it makes, which the next line looks for.
  run({"-f", book()});  // the dialogue: -f still names its book
  EXPECT_TRUE(file_exists(book()));

  write_file(config, "book = \"~/configured.edb\"\n\n[list]\nsort = \"age\"\n");
  // The list covers a command that reads, one that writes, and no words at all, which starts the
  // dialogue. The trace below tests for that empty case first, since front() needs a word.
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"list"}, {"add", "--first", "Cy", "--last", "Do"}, {}}) {
    SCOPED_TRACE(words.empty() ? "the dialogue" : words.front());
    const Outcome outcome = run(words);
    // The same fault ends a command with the usage status but the dialogue with 1, so a script can
    // tell a command stopped by its settings from one that ran and failed.
    EXPECT_EQ(outcome.status, words.empty() ? 1 : cli::exit_usage);
    EXPECT_EQ(outcome.out, "");
    EXPECT_TRUE(outcome.err.starts_with("namewell: " + config + ":4: list.sort takes a field name"))
        << outcome.err;
    // The end of the message is not pinned above, so counting the line breaks is what holds it to
    // a single line.
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1);
  }
  // Help does not depend on the settings: it still works while the configuration is at fault.
  EXPECT_EQ(run({"list", "--help"}).status, cli::exit_ok);
}

// Without a terminal the address book greets, finds no keyboard and ends; the file it made is the
// one -f names, and the home folder stays empty.
TEST_F(CommandLine, FileOptionNamesTheInteractiveBooksFile) {
  // The folder lies inside the home folder, so that one listing of home shows both the expected
  // folder and any book made in the wrong place.
  const std::string other = home + "/elsewhere";
  std::filesystem::create_directory(other);
  const Outcome outcome = run({"-f", other + "/mine.edb"});
  EXPECT_EQ(outcome.status, 1);
  // The greeting must appear even though the run ends with status 1: it is written before the
  // missing keyboard ends the dialogue.
  EXPECT_TRUE(outcome.out.starts_with("Namewell address book\nIt looks like You are using"));
  // A newly made book without contacts is 459 bytes long. A change to the file layout or to what a
  // new book contains alters this number, and books already in use should be thought of before it
  // is adjusted here. The u suffix keeps both sides of the comparison unsigned.
  EXPECT_EQ(read_file(other + "/mine.edb").size(), 459u);
  // folder_entries gives the names directly in the folder, so mine.edb inside elsewhere is not in
  // the list; contacts.edb would be, had the default book been opened too.
  EXPECT_EQ(folder_entries(home), std::vector<std::string>{"elsewhere"});

  // A name without a dot gets the database extension, as the store names its files.
  run({"--file=" + other + "/plain"});
  EXPECT_TRUE(file_exists(other + "/plain.edb"));
}

TEST_F(CommandLine, CheckReportsASoundFileAndWritesNothing) {
  run({});  // the first run makes contacts.edb in the home folder
  // The bytes are taken after the run that makes the book and before the check, so the comparison
  // below covers the check alone.
  const std::string before = read_file(book());
  const Outcome outcome = run({"check"});
  EXPECT_EQ(outcome.status, 0);
  // A new book already has its one table, with no records in it. The line starts with the full
  // path although none was given, so a user can see which file the default led to.
  EXPECT_EQ(outcome.out, book() + ": sound, 1 table, 0 records\n");
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(read_file(book()), before);
  // Apart from leaving the bytes alone, check must not leave any helper file beside the book.
  EXPECT_EQ(folder_entries(home), std::vector<std::string>{"contacts.edb"});
  // Naming the default book with -f must give the same report, path included.
  EXPECT_EQ(run({"-f", book(), "check"}).out, outcome.out);
}

TEST_F(CommandLine, CheckNamesTheFirstProblemAndItsOffset) {
  run({});
  // All the damaged files are made from this one real book, so each differs from a sound file in a
  // single known way.
  const std::string sound = read_file(book());
  struct Damage {
    const char* what;
    std::string bytes;
    std::string report;
  };
  std::string bad_pointer = sound;
  // Four bytes are replaced by four, so the length stays the same and the pointer is the sole
  // fault. Read with the low byte first they give 2147483647, far past the end of a book of a few
  // hundred bytes. The literal must not contain a zero byte: this overload of replace stops at the
  // first one.
  bad_pointer.replace(3, 4, "\xff\xff\xff\x7f");
  // The first report is pinned to its line end, with the offset 3 where the bytes were changed.
  // For the second, 300 bytes are kept of the 459 a new book has, and just the word "damaged" is
  // required, since which structure is missed first depends on the file layout.
  const std::vector<Damage> cases = {
      {"a TableDirectory pointer beyond the end", bad_pointer,
       "damaged: the list of tables lies outside the file (at byte 3)\n"},
      {"cut short", sound.substr(0, 300), "damaged: "},
  };
  for (const Damage& damage : cases) {
    SCOPED_TRACE(damage.what);
    // This overwrites the file of the case before, so the cases do not build on one another.
    write_file(book(), damage.bytes);
    const Outcome outcome = run({"check"});
    // Damage has a status of its own, apart from the failure given for a file that is no book, so
    // a script can decide whether recover is worth trying.
    EXPECT_EQ(outcome.status, cli::exit_damaged);
    EXPECT_TRUE(outcome.out.starts_with(book() + ": " + damage.report)) << outcome.out;
    // The damage is the result that was asked for, not a failure of the command, so the report
    // goes to standard output and standard error stays empty.
    EXPECT_EQ(outcome.err, "");
    // check reports and does not repair: the damaged bytes must be there unchanged for recover to
    // work on.
    EXPECT_EQ(read_file(book()), damage.bytes);
  }
  // A file that is no book at all is not a damaged one: every command names it alike.
  for (const std::string& foreign :
       {std::string(1, '\x01') + sound.substr(1), std::string(1, '\0') + sound.substr(1),
        std::string("hello\n")}) {
    // Two of the files are the sound book with its first byte changed to 1 or 0, so that byte
    // alone must be enough to turn the file away. The zero is built by count, because a literal
    // "\0" would become an empty string. The third is plain text, far shorter than a book.
    write_file(book(), foreign);
    // recover is in the list because it might otherwise treat the file as a badly damaged book and
    // write a new one from it.
    for (const char* command : {"check", "list", "recover"}) {
      SCOPED_TRACE(command);
      const Outcome outcome = run({command});
      EXPECT_EQ(outcome.status, cli::exit_failed);
      EXPECT_EQ(outcome.out, "");
      EXPECT_TRUE(outcome.err.starts_with("namewell: " + book() + " is not a database file"))
          << outcome.err;
      // Nothing may be written to a file that belongs to something else, whichever command was
      // pointed at it.
      EXPECT_EQ(read_file(book()), foreign);
    }
  }
}

// The two halves need opposite starting points: the first has no book at all, the second makes one
// and holds it open.
TEST_F(CommandLine, CheckNamesAMissingFileAndReadsBesideAWriter) {
  const Outcome missing = run({"check"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "namewell: no address book at " + book() + "\n");
  // Unlike the run without a command, check must not make the book it fails to find, or the next
  // check would report a sound, empty one.
  EXPECT_FALSE(file_exists(book()));

  run({});
  // The test itself now holds the book as a writer would. This is an ASSERT because without the
  // lock the check below would pass and prove nothing.
  ASSERT_EQ(store::db_open_file(book(), store::lock_exclusive), store::status_ok);
  // check has no --wait option, so it must read at once beside the writer, with the same status
  // and report as for a book nobody holds.
  const Outcome beside_writer = run({"check"});
  EXPECT_EQ(beside_writer.status, 0);
  EXPECT_EQ(beside_writer.out, book() + ": sound, 1 table, 0 records\n");
  // Closing comes after the run, since an earlier close would end the hold the test is about. The
  // checks in between are EXPECTs, which carry on after a failure, so a failed one still reaches
  // this line and does not leave the book open for later tests.
  store::db_close();
}

}  // namespace
}  // namespace nw::cli_test
