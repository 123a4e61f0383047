// The steps around the merge: which cards are fetched, what stands in for the others, and what
// the book keeps when the server refused a card.
#include "carddav/plan.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "interchange/vcard_reader.h"

namespace nw::carddav {
namespace {

using contacts::Contact;
using contacts::SyncEntry;

Contact person(const std::string& first, const std::string& city) {
  return Contact{{first, "Doe", "", city, "", "", "", ""}};
}

std::string hash_of(const Contact& contact) {
  return sync::contact_hash(contact);
}

struct FetchCase {
  std::string name;
  std::vector<ServerCard> members;
  std::vector<sync::BookContact> book;
  std::vector<std::string> fetched;
  bool in_step = false;                                            // nothing at all to merge
  std::unordered_map<int64_t, std::string> details = {{2, "d2"}};  // the book's details hashes
};

class Fetch : public testing::TestWithParam<FetchCase> {};

// Last sync: Ann (key 1, a.vcf, ETag "1") and Bob (key 2, b.vcf, ETag "2", with details).
const std::vector<SyncEntry> last_state = {
    {1, "ua", "a.vcf", hash_of(person("Ann", "Oslo")), "1"},
    {2, "ub", "b.vcf", hash_of(person("Bob", "Rome")), "2", "d2"}};
const std::vector<ServerCard> unchanged = {{"a.vcf", "1"}, {"b.vcf", "2"}};
const std::vector<sync::BookContact> book_as_synced = {{1, person("Ann", "Oslo")},
                                                       {2, person("Bob", "Rome")}};

TEST_P(Fetch, OnlyWhatChangedOnEitherSide) {
  const FetchCase& c = GetParam();
  const FetchInput input{&c.members, &last_state, &c.book, &c.details};
  EXPECT_EQ(cards_to_fetch(input), c.fetched);
  EXPECT_EQ(in_step(input), c.in_step);
  // The merge sees every member: fetched or stood in for, and the stand-ins are no change.
  std::map<std::string, std::string> bytes;
  for (const std::string& name : c.fetched) bytes[name] = "BEGIN:VCARD\r\nEND:VCARD\r\n";
  std::set<std::string> stand_ins;
  const std::vector<sync::VdirFile> files = cards_for_merge(input, bytes, &stand_ins);
  EXPECT_EQ(files.size(), c.members.size());
  EXPECT_EQ(stand_ins.size() + c.fetched.size(), c.members.size());
  // A stand-in reads back as the card the state recorded: the merge takes it as unchanged.
  for (const sync::VdirFile& file : files) {
    if (!stand_ins.contains(file.name)) continue;
    const interchange::VcardReadResult read = interchange::read_vcards(file.bytes);
    ASSERT_EQ(read.cards.size(), 1u);
    const auto entry = std::find_if(last_state.begin(), last_state.end(),
                                    [&file](const SyncEntry& e) { return e.file == file.name; });
    ASSERT_NE(entry, last_state.end());
    EXPECT_EQ(read.cards[0].uid, entry->uid);
    EXPECT_EQ(hash_of(read.cards[0].contact), entry->hash);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Fetch,
    testing::Values(
        FetchCase{"nothing_changed", unchanged, book_as_synced, {}, true},
        FetchCase{"new_in_the_book",
                  unchanged,
                  {{1, person("Ann", "Oslo")}, {2, person("Bob", "Rome")}, {3, person("Cy", "")}},
                  {}},
        FetchCase{"gone_from_the_server", {{"a.vcf", "1"}}, book_as_synced, {}},
        FetchCase{
            "changed_on_the_server", {{"a.vcf", "1"}, {"b.vcf", "3"}}, book_as_synced, {"b.vcf"}},
        FetchCase{"new_on_the_server",
                  {{"a.vcf", "1"}, {"b.vcf", "2"}, {"c.vcf", "9"}},
                  book_as_synced,
                  {"c.vcf"}},
        FetchCase{"changed_in_the_book",
                  unchanged,
                  {{1, person("Ann", "Oslo")}, {2, person("Bob", "Milan")}},
                  {"b.vcf"}},
        FetchCase{"deleted_from_the_book", unchanged, {{2, person("Bob", "Rome")}}, {"a.vcf"}},
        FetchCase{"no_etag_given", {{"a.vcf", ""}, {"b.vcf", "2"}}, book_as_synced, {"a.vcf"}},
        FetchCase{"details_changed_in_the_book",
                  unchanged,
                  book_as_synced,
                  {"b.vcf"},
                  false,
                  {{2, "d3"}}},
        FetchCase{"details_emptied_in_the_book", unchanged, book_as_synced, {"b.vcf"}, false, {}},
        FetchCase{"details_given_in_the_book",
                  unchanged,
                  book_as_synced,
                  {"a.vcf"},
                  false,
                  {{1, "d1"}, {2, "d2"}}}),
    [](const testing::TestParamInfo<FetchCase>& info) { return info.param.name; });

TEST(Changes, MembersFromTheStateAndTheChangesSince) {
  const std::vector<ServerCard> members =
      members_after_changes(last_state, {{"b.vcf", "5"}, {"c.vcf", "6"}}, {"a.vcf"});
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0].file, "b.vcf");
  EXPECT_EQ(members[0].etag, "5");
  EXPECT_EQ(members[1].file, "c.vcf");
}

// Bob changed in the book (b.vcf to be sent) and Cy new (to be sent), Ann given the details of
// her card; the server refuses b.vcf and takes the new card.
TEST(Settle, ARefusedCardLeavesTheBookAsItWas) {
  sync::MergePlan plan;
  plan.state = {last_state[0],
                {2, "ub", "b.vcf", hash_of(person("Bob", "Milan"))},
                {3, "uc", "uc.vcf", hash_of(person("Cy", "Bonn")), "", "dc"}};
  plan.replacements = {{2, person("Bob", "Milan")}};
  const std::vector<contact::Property> note = {{{}, "NOTE", {}, "a note"}};
  DetailWrites details = {{1, note}, {2, note}};
  const std::vector<ServerCard> members = unchanged;
  Answers answers;
  answers.refused = {"b.vcf"};
  answers.etags = {{"uc.vcf", "\"7\""}};
  settle_plan(&plan, &details, last_state, members, answers);
  ASSERT_EQ(plan.state.size(), 3u);
  EXPECT_EQ(plan.state[0], last_state[0]);
  EXPECT_EQ(plan.state[1], last_state[1]);  // as the last sync left it: tried again next time
  EXPECT_EQ(plan.state[2].etag, "\"7\"");
  EXPECT_EQ(plan.state[2].details_hash, "dc");
  EXPECT_TRUE(plan.replacements.empty());
  ASSERT_EQ(details.size(), 1u);  // Bob keeps the details he had
  EXPECT_EQ(details[0].first, 1);
}

TEST(Settle, ARefusedRemovalKeepsWhatTheStateKnew) {
  sync::MergePlan plan;
  plan.state = {last_state[1]};  // Ann deleted from the book; a.vcf to be removed
  Answers answers;
  answers.refused = {"a.vcf"};
  DetailWrites details;
  settle_plan(&plan, &details, last_state, unchanged, answers);
  ASSERT_EQ(plan.state.size(), 2u);
  EXPECT_EQ(plan.state[1], last_state[0]);
}

}  // namespace
}  // namespace nw::carddav
