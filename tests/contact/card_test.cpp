// The rules of one contact over whole cards: the names a card gives (one case per naming rule),
// the details brought in step with changed fields (each change touching only what it must), and
// parameters through the form they are stored in.
#include "contact/card.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "interchange/vcard_reader.h"

namespace nw::contact {
namespace {

// Content lines ("item1.EMAIL;TYPE=home:a@b", one a line) as details.
std::vector<Property> details(const std::string& lines) {
  // An empty text gives no properties, which the three-way cases use for a side or base that holds
  // nothing.
  std::vector<Property> result;
  size_t at = 0;
  while (at < lines.size()) {
    // The last line needs no newline: end becomes the text's size and at moves one past it, which
    // ends the loop.
    size_t end = lines.find('\n', at);
    if (end == std::string::npos) end = lines.size();
    const std::string line = lines.substr(at, end - at);
    at = end + 1;
    size_t colon = 0;
    // Finds the colon that ends the head, passing over colons inside double quotes, as in
    // LABEL="a:b":value. Each line must have such a colon; without one, the substr for the value
    // would start past the end and throw std::out_of_range.
    for (bool quoted = false; colon < line.size(); ++colon) {
      if (line[colon] == '"') quoted = !quoted;
      if (!quoted && line[colon] == ':') break;
    }
    std::string head = line.substr(0, colon);
    Property property;
    property.value = line.substr(colon + 1);
    // The name ends at the first semicolon. Quotes need no care here, since quoted text can only
    // come in the parameters after it. Without a semicolon, npos makes substr take the whole head.
    const size_t semicolon = head.find(';');
    std::string name = head.substr(0, semicolon);
    if (semicolon != std::string::npos) property.params = params_of(head.substr(semicolon + 1));
    // The group is looked for in the name alone, so a dot in a parameter is never taken for one.
    // "item1.EMAIL" becomes group "item1" and name "EMAIL".
    if (const size_t dot = name.find('.'); dot != std::string::npos) {
      property.group = name.substr(0, dot);
      name.erase(0, dot + 1);
    }
    property.name = name;
    result.push_back(std::move(property));
  }
  return result;
}

// The reverse of details(), without a newline at the end. Tests compare its text, so the order of
// the properties counts as well as their content. Parameters are written by params_text, so their
// quoting is the stored form and not necessarily that of the input.
std::string lines_of(const std::vector<Property>& list) {
  std::string text;
  for (const Property& p : list) {
    if (!text.empty()) text += '\n';
    if (!p.group.empty()) text += p.group + ".";
    text += p.name;
    if (!p.params.empty()) text += ";" + params_text(p.params);
    text += ":" + p.value;
  }
  return text;
}

// One card as content lines and the two names it must give; what describes the rule and is printed
// on failure.
struct NamingCase {
  const char* what;
  const char* card;
  const char* first;
  const char* last;
};

// Sources are tried in turn: N, then FN, NICKNAME, ORG, e-mail and phone. A company puts its whole
// name in the first name and leaves the last name empty, so "ACME Corp" is not split at its blank.
// An empty N beside ORG marks a company, while ORG with no N at all does not. An FN that merely
// repeats the card's e-mail or phone counts as no name.
TEST(NamingRule, GivesTheNamesOfEveryKindOfCard) {
  const NamingCase cases[] = {
      {"N's given and family name", "N:Ray;Anne;;;\nFN:Dr Anne Ray", "Anne", "Ray"},
      {"an escaped N", "N:Ray\\, Jr.;Anne;;;", "Anne", "Ray, Jr."},
      {"FN split at its last blank", "N:;;;;\nFN:Mary Ann van Berg", "Mary Ann van", "Berg"},
      {"a one-word FN is a first name", "FN:Cher", "Cher", ""},
      {"NICKNAME's first when no FN", "NICKNAME:Bo Diddley,Bo", "Bo", "Diddley"},
      {"a company by its empty N and ORG", "N:;;;;\nFN:ACME Corp\nORG:ACME Corp", "ACME Corp", ""},
      {"a company by X-ABShowAs", "N:;;;;\nFN:ACME Corp\nORG:ACME\nX-ABSHOWAS:COMPANY", "ACME Corp",
       ""},
      {"KIND:org beside an N that names someone", "KIND:org\nN:Ray;Anne;;;\nORG:ACME", "Anne",
       "Ray"},
      {"a company by KIND:org without FN", "KIND:org\nORG:Big Co;Sales", "Big Co", ""},
      {"ORG without N is no company: its last name", "ORG:Big Co;Sales\nFN:", "", "Big Co"},
      {"FN before ORG without N", "FN:Mary Ann\nORG:Big Co", "Mary", "Ann"},
      {"the preferred e-mail", "EMAIL:b@x.org\nEMAIL;PREF=1:a@x.org", "", "a@x.org"},
      {"a phone, scheme taken off", "TEL;VALUE=uri:tel:+1-555", "", "+1-555"},
      {"the card of a contact without names names nobody", "N:;;;;\nFN:a@x.org\nEMAIL:a@x.org", "",
       ""},
      {"... also beside an ORG", "N:;;;;\nFN:+1 555\nTEL:+1 555\nORG:ACME", "", ""},
      {"... but an FN of its own is a name", "N:;;;;\nFN:Zed\nEMAIL:a@x.org", "Zed", ""},
      {"blanks and tabs around and between", "FN:\t Mary\tAnn ", "Mary", "Ann"},
      {"a company's FN without its blanks", "N:;;;;\nFN: ACME Corp \nORG:ACME", "ACME Corp", ""},
      {"a company without FN: its ORG", "N:;;;;\nORG: Big Co ;Sales", "Big Co", ""},
  };
  for (const NamingCase& c : cases) {
    // The same lines go through two paths, straight into names_of and through the vCard reader,
    // and both must give this pair.
    const std::vector<Property> card = details(c.card);
    const std::pair<std::string, std::string> names{c.first, c.last};
    EXPECT_EQ(names_of(card), names) << c.what;
    // The vCard reader names every card as the rule does.
    const interchange::VcardReadResult read = interchange::read_vcards(
        "BEGIN:VCARD\nVERSION:3.0\n" + std::string(c.card) + "\nEND:VCARD\n");
    // The lines are wrapped as a single VCARD, so one card must come back; cards[0] is read next
    // and has to exist.
    ASSERT_EQ(read.cards.size(), 1u) << c.what;
    const Contact& by_reader = read.cards[0].contact;
    EXPECT_EQ((std::pair{by_reader[first_name], by_reader[last_name]}), names)
        << c.what << ": the reader";
  }
}

// The fields after an edit, with the card before and after it. The eight fields are given by
// position: first name, last name, street, city, state, zip code, phone, e-mail. An empty string
// means the field is empty, not that it is to be left alone.
struct StepCase {
  const char* what;
  Contact fields;
  const char* before;
  const char* after;
};

TEST(KeepInStep, ChangesOnlyWhatTheFieldsSay) {
  // Holds two e-mails, of which the second is preferred by PREF=1, so the e-mail field stands for
  // that one and the home address must survive every edit. The ADR has parts that no field covers,
  // the box, flat and country, and these must survive too.
  const char* rich =
      "N:Ray;Anne;;;\nFN:Anne Ray\nEMAIL;TYPE=home:anne@home.example\n"
      "EMAIL;TYPE=work;PREF=1:anne@work.example\nTEL;TYPE=cell:+39 333\n"
      "ADR;TYPE=home:Box 4;Flat 2;1 Main St;Rome;RM;00100;Italy\nNOTE:hi";
  // An emptied field removes its property when nothing else is in it, as with TEL, but only blanks
  // its own part of an ADR: "1 Main St;Rome;RM" becomes "1 Main St;;RM". Cases with equal before
  // and after guard against needless rewriting.
  const StepCase cases[] = {
      {"agreeing fields change nothing",
       Contact{{"Anne", "Ray", "1 Main St", "Rome", "RM", "00100", "+39 333", "anne@work.example"}},
       rich, rich},
      {"a new e-mail replaces the preferred one, its types kept",
       Contact{{"Anne", "Ray", "1 Main St", "Rome", "RM", "00100", "+39 333", "new@x.org"}}, rich,
       "N:Ray;Anne;;;\nFN:Anne Ray\nEMAIL;TYPE=home:anne@home.example\n"
       "EMAIL;TYPE=work;PREF=1:new@x.org\nTEL;TYPE=cell:+39 333\n"
       "ADR;TYPE=home:Box 4;Flat 2;1 Main St;Rome;RM;00100;Italy\nNOTE:hi"},
      {"an emptied phone and city: TEL removed, the ADR's other parts kept",
       Contact{{"Anne", "Ray", "1 Main St", "", "RM", "00100", "", "anne@work.example"}}, rich,
       "N:Ray;Anne;;;\nFN:Anne Ray\nEMAIL;TYPE=home:anne@home.example\n"
       "EMAIL;TYPE=work;PREF=1:anne@work.example\n"
       "ADR;TYPE=home:Box 4;Flat 2;1 Main St;;RM;00100;Italy\nNOTE:hi"},
      {"renamed: N's other parts kept, FN follows",
       Contact{{"Ann", "Ray-Lee", "", "", "", "", "", ""}}, "N:Ray;Anne;B.;Dr;\nFN:Anne Ray",
       "N:Ray-Lee;Ann;B.;Dr;\nFN:Ann Ray-Lee"},
      {"a company card keeps its one name", Contact{{"ACME Corp", "", "", "", "", "", "", ""}},
       "N:;;;;\nFN:ACME Corp\nORG:ACME Corp", "N:;;;;\nFN:ACME Corp\nORG:ACME Corp"},
      {"a field set where the card had none is added",
       Contact{{"Bo", "Li", "", "Oslo", "", "", "", "bo@x.org"}}, "N:Li;Bo;;;\nFN:Bo Li",
       "N:Li;Bo;;;\nFN:Bo Li\nEMAIL:bo@x.org\nADR:;;;Oslo;;;"},
      {"an e-mail with a scheme is marked text",
       Contact{{"Bo", "Li", "", "", "", "", "", "mailto:x"}},
       "N:Li;Bo;;;\nFN:Bo Li\nEMAIL:bo@x.org", "N:Li;Bo;;;\nFN:Bo Li\nEMAIL;VALUE=text:mailto:x"},
  };
  for (const StepCase& c : cases) {
    // keep_in_step changes the card in place, so each case parses a fresh one.
    std::vector<Property> card = details(c.before);
    keep_in_step(c.fields, card);
    EXPECT_EQ(lines_of(card), c.after) << c.what;
    if (c.fields[first_name] != "ACME Corp") {
      // Checks the opposite direction: reading the changed card must give the fields that were put
      // in. An emptied phone must therefore not reappear from a leftover property, and "mailto:x"
      // must come back whole and not lose its scheme.
      EXPECT_EQ(fields_of(card), c.fields) << c.what << ": the details give the fields back";
    }
  }
}

TEST(Params, ReadBackFromTheirStoredForm) {
  // These values hold the characters that have a meaning in the stored form: semicolon, comma,
  // colon, double quote and caret. X-EMPTY has one empty value, which must come back as a list of
  // one empty string and not as an empty list.
  const std::vector<Param> params = {{"TYPE", {"home", "x-odd;one", "a,b"}},
                                     {"LABEL", {"1 \"Main\" St: Rome^"}},
                                     {"PREF", {"1"}},
                                     {"X-EMPTY", {""}}};
  EXPECT_EQ(params_of(params_text(params)), params);
  // Pins the exact text, because the round trip alone would also pass if writer and reader shared
  // the same mistake. Values with a separator are put in quotes; inside them a double quote
  // becomes ^' and a caret becomes ^^, so "Rome^" is stored as "Rome^^".
  EXPECT_EQ(params_text(params),
            "TYPE=home,\"x-odd;one\",\"a,b\";LABEL=\"1 ^'Main^' St: Rome^^\";"
            "PREF=1;X-EMPTY=");
}

TEST(Merges, KeepWhatTheIncomingCardLacks) {
  // A field of the incoming contact wins unless it is empty: the city goes from "c" to "d", while
  // the street "s" stays because the incoming one is blank.
  EXPECT_EQ(merged_fields(Contact{{"A", "B", "s", "c", "", "", "1", "a@x"}},
                          Contact{{"A", "B", "", "d", "st", "", "", "b@x"}}),
            (Contact{{"A", "B", "s", "d", "st", "", "1", "b@x"}}));
  // Replacement goes by property name, not by value. The one incoming EMAIL takes the place of
  // both a@x and c@x, while NOTE stays because the incoming card has none.
  EXPECT_EQ(lines_of(merged_details(details("N:B;A;;;\nEMAIL:a@x\nEMAIL:c@x\nNOTE:kept"),
                                    details("N:B;A;;;\nEMAIL:b@x"))),
            "N:B;A;;;\nEMAIL:b@x\nNOTE:kept");
  // With names present, a different e-mail or phone does not change the key.
  EXPECT_EQ(same_person_key(Contact{{"A", "B", "", "", "", "", "", "x"}}),
            same_person_key(Contact{{"A", "B", "", "", "", "", "1", ""}}));
  // Two contacts without names must not share a key merely because their names are equally empty,
  // or strangers would be taken for one person.
  EXPECT_NE(same_person_key(Contact{{"", "", "", "", "", "", "", "x"}}),
            same_person_key(Contact{{"", "", "", "", "", "", "1", ""}}));
}

struct ThreeWayCase {
  const char* what;
  const char* base;  // the details as the last sync left them
  const char* kept;  // the side that wins a conflict
  const char* other;
  const char* merged;
  // The names of the properties in conflict; empty by default, so cases without a conflict can
  // leave it out.
  std::vector<std::string> conflicts = {};
};

// Each side is compared with the base: a change on one side is taken, and differing changes on
// both keep the kept side's value and report the name. Properties that can occur several times are
// merged value by value. With base friends,work, a side that adds family and a side that drops
// work give friends,family. An edit beats a removal.
TEST(ThreeWay, DecidesPerPropertyAndMergesSetsOfValues) {
  // In the case of a group new on both sides, item1 means Home on one side and Boat on the other.
  // The other side's group has to move, and since its own item2 is in use, it becomes item3. Its
  // label is renamed with it, or "Boat" would end up on the kept e-mail.
  const ThreeWayCase cases[] = {
      {"changed on the other side only", "N:Ray;Anne;;;\nNOTE:a", "N:Ray;Anne;;;\nNOTE:a",
       "N:Ray;Anne;;;\nNOTE:b", "N:Ray;Anne;;;\nNOTE:b"},
      {"changed on the kept side only", "NOTE:a\nBDAY:1980-01-01", "NOTE:b\nBDAY:1980-01-01",
       "NOTE:a\nBDAY:1980-01-01", "NOTE:b\nBDAY:1980-01-01"},
      {"changed on both sides alike", "NOTE:a", "NOTE:b", "NOTE:b", "NOTE:b"},
      {"changed on both sides differently: kept's, a conflict",
       "NOTE:a\nTITLE:x",
       "NOTE:b\nTITLE:x",
       "NOTE:c\nTITLE:y",
       "NOTE:b\nTITLE:y",
       {"NOTE"}},
      {"added on both sides differently: a conflict",
       "",
       "BDAY:1980-01-01",
       "BDAY:1981-02-02",
       "BDAY:1980-01-01",
       {"BDAY"}},
      {"removed on one side, untouched on the other", "NOTE:a\nORG:X", "ORG:X", "NOTE:a\nORG:X",
       "ORG:X"},
      {"removed on one side, edited on the other: the edit", "NOTE:a", "NOTE:b", "", "NOTE:b"},
      {"an e-mail added on each side: both", "EMAIL:a@x", "EMAIL:a@x\nEMAIL:b@x",
       "EMAIL:a@x\nEMAIL:c@x", "EMAIL:a@x\nEMAIL:b@x\nEMAIL:c@x"},
      {"an e-mail removed on one side, untouched on the other", "EMAIL:a@x\nEMAIL:b@x",
       "EMAIL:a@x\nEMAIL:b@x", "EMAIL:b@x", "EMAIL:b@x"},
      {"an e-mail removed on one side, edited on the other: the edit", "EMAIL:a@x\nTEL:1\nTEL:2",
       "EMAIL:a@x\nTEL:1", "EMAIL:a@x\nTEL:1\nTEL:22", "EMAIL:a@x\nTEL:1\nTEL:22"},
      {"a type changed on one side", "EMAIL;TYPE=home:a@x", "EMAIL;TYPE=home:a@x",
       "EMAIL;TYPE=work:a@x", "EMAIL;TYPE=work:a@x"},
      {"the same e-mail added on both sides with other types: kept's, a conflict",
       "N:R;A;;;",
       "N:R;A;;;\nEMAIL;TYPE=work:a@x",
       "N:R;A;;;\nEMAIL;TYPE=home:A@x",
       "N:R;A;;;\nEMAIL;TYPE=work:a@x",
       {"EMAIL"}},
      {"categories as a set of values", "CATEGORIES:friends,work", "CATEGORIES:friends,work,family",
       "CATEGORIES:friends", "CATEGORIES:friends,family"},
      {"a list's escaped commas and a last backslash stay in their values", "CATEGORIES:a\\,b,c",
       "CATEGORIES:a\\,b,c,d\\", "CATEGORIES:a\\,b", "CATEGORIES:a\\,b,d\\"},
      {"a property held twice is a set", "NOTE:a\nNOTE:b", "NOTE:a\nNOTE:b\nNOTE:c", "NOTE:b",
       "NOTE:b\nNOTE:c"},
      {"a group new on both sides: the other's renamed", "FN:A",
       "FN:A\nitem1.EMAIL:a@x\nitem1.X-ABLABEL:Home",
       "FN:A\nitem1.TEL:1\nitem1.X-ABLABEL:Boat\nitem2.URL:u",
       "FN:A\nitem1.EMAIL:a@x\nitem1.X-ABLABEL:Home\nitem3.TEL:1\nitem3.X-ABLABEL:Boat\n"
       "item2.URL:u"},
      {"a group of the base keeps its label", "item1.EMAIL:a@x\nitem1.X-ABLABEL:Work",
       "item1.EMAIL:b@x\nitem1.X-ABLABEL:Work", "item1.EMAIL:a@x\nitem1.X-ABLABEL:Office",
       "item1.EMAIL:b@x\nitem1.X-ABLABEL:Office"},
  };
  for (const ThreeWayCase& c : cases) {
    // The base is not passed as plain details but in the form details_base makes of it.
    const MergedDetails merged =
        merged_three_way(details_base(details(c.base)), details(c.kept), details(c.other));
    EXPECT_EQ(lines_of(merged.details), c.merged) << c.what;
    EXPECT_EQ(merged.conflicts, c.conflicts) << c.what;
    // Either side as the kept one gives the same properties where nothing conflicts.
    if (c.conflicts.empty()) {
      // Swaps the sides. Without a conflict, neither side's priority should decide which
      // properties survive.
      const MergedDetails swapped =
          merged_three_way(details_base(details(c.base)), details(c.other), details(c.kept));
      // Compared as sorted lines, because the order of the result may depend on which side is the
      // kept one.
      std::vector<std::string> a;
      std::vector<std::string> b;
      for (const Property& p : merged.details) a.push_back(lines_of({p}));
      for (const Property& p : swapped.details) b.push_back(lines_of({p}));
      std::sort(a.begin(), a.end());
      std::sort(b.begin(), b.end());
      // Left out are cases where swapping may rightly change a line itself: a new group keeps its
      // number on the kept side only, and the values of a category list share one line, where
      // sorting lines cannot even out their order. The choice goes by words in what, so rewording
      // a case can switch this check on or off.
      if (std::string(c.what).find("group") == std::string::npos &&
          std::string(c.what).find("categories") == std::string::npos) {
        EXPECT_EQ(a, b) << c.what;
      }
    }
  }
}

// Two contacts made one keep everything of both: a property held once that the kept card holds
// otherwise becomes a note saying what it was, and the other card's groups never join the kept
// card's groups of the same label.
TEST(Joins, KeepTheOthersOnceOnlyPropertiesAndGroupsApart) {
  // A card can hold one birthday, so the other's 1981-05-13 is saved as a note. The other's item1
  // becomes item2, since item1 already labels the kept e-mail as Home. Its a@x is already there
  // and is not added again, even though its parameters differ.
  EXPECT_EQ(lines_of(joined_details(
                details("N:Ray;Anne;;;\nBDAY:1980-04-12\nitem1.EMAIL:a@x\nitem1.X-ABLABEL:Home"),
                details("N:Ray;Anne;;;\nBDAY:1981-05-13\nitem1.TEL:1\nitem1.X-ABLABEL:Boat\n"
                        "EMAIL;PREF=1:a@x"))),
            "N:Ray;Anne;;;\nBDAY:1980-04-12\nitem1.EMAIL:a@x\nitem1.X-ABLABEL:Home\n"
            "NOTE:Birthday: 1981-05-13\nitem2.TEL:1\nitem2.X-ABLABEL:Boat");
  // An equal birthday loses nothing, so no note is made.
  EXPECT_EQ(lines_of(joined_details(details("BDAY:1980-04-12"), details("BDAY:1980-04-12"))),
            "BDAY:1980-04-12");
  // A label comes with what it labels, whatever the kept card's labels say.
  EXPECT_EQ(
      lines_of(joined_details(
          details("item1.EMAIL:a@x\nitem1.X-ABLABEL:Home"),
          details("item4.EMAIL:a@x\nitem4.X-ABLABEL:Boat\nitem5.TEL:1\nitem5.X-ABLABEL:Home"))),
      "item1.EMAIL:a@x\nitem1.X-ABLABEL:Home\nitem5.TEL:1\nitem5.X-ABLABEL:Home");
}

TEST(Uid, TheCardsOwnElseOneMadeFromTheNames) {
  // The UID is returned as plain text, with the escaped comma undone: "1\,2" in the card reads as
  // "1,2".
  EXPECT_EQ(uid_of(details("N:B;A;;;\nUID:urn:uuid:1\\,2")), "urn:uuid:1,2");
  // uid_of makes nothing up when the card has no UID; making one is left to uid_from_names.
  EXPECT_EQ(uid_of(details("N:B;A;;;")), std::nullopt);
  // The length 7 is needed because the names are parted by a zero byte. Without it std::string
  // would stop after "Ann", and the two texts compared below would be equal.
  const std::string made = uid_from_names(std::string("Ann\0Lee", 7));
  // The same names must give the same UID again, so it cannot depend on chance or time, while one
  // changed letter must give another.
  EXPECT_EQ(made, uid_from_names(std::string("Ann\0Lee", 7)));
  EXPECT_NE(made, uid_from_names(std::string("Ann\0Lea", 7)));
  // The textual form of a UUID: 32 hex digits and 4 hyphens. Index 14 comes after 8 digits, a
  // hyphen, 4 digits and a hyphen, and holds the version, here 8.
  EXPECT_EQ(made.size(), 36u);
  EXPECT_EQ(made[14], '8');
}

}  // namespace
}  // namespace nw::contact
