// namewell sync --carddav URL, carried out: the vdir sync's merge with a CardDAV address book as
// its vdir (carddav/plan.h), in rounds.
//
// A round, ordered so that an interruption at any point leaves what the next run puts right
// (a card sent but not yet recorded is among the changes since the stored token and pairs with
// its contact by UID or by name; nothing is recorded before the server took it):
// 1. the listing (the changes since the stored sync token, else every member's ETag), then the
//    cards to fetch, in batches; nothing is sent while the server's answers are incomplete;
// 2. the merge, then the details pass of the vdir sync over its plan (cli/sync_details.h: the
//    rest of each card, by the details hash kept beside the ETag), and the merge's conflict
//    copies written beside the book (BOOK.conflicts/);
// 3. the cards sent (If-None-Match: * or If-Match) and removed (If-Match), one by one;
// 4. the book's contacts, their details and its sync state (with the new token, each card's
//    ETag and details hash) changed as one batch of store operations, leaving out every card
//    the server refused.
// A card someone changed between the listing and its upload (412) is merged again in the next
// round, by the same three-way rules; three rounds at most. A card the server refused for
// another reason is reported in one line with the server's words and tried again next sync.
#include "cli/carddav_command.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "carddav/client.h"
#include "carddav/plan.h"
#include "carddav/url.h"
#include "cli/output.h"
#include "cli/sync_book.h"
#include "cli/sync_details.h"
#include "config/config.h"
#include "contacts/book.h"
#include "contacts/details.h"
#include "contacts/sync_state.h"
#include "platform/command_output.h"
#include "platform/environment.h"
#include "platform/random.h"
#include "platform/whole_files.h"
#include "sync/merge.h"

namespace nw::cli {

namespace {

constexpr int rounds_at_most = 3;

struct Request {
  carddav::Account account;
  sync::Prefer prefer = sync::Prefer::vdir;  // the server's side is the merge's vdir
  bool force_delete = false;
  bool list = false;
};

// The seconds --timeout gives: a whole number from 1 to the longest timeout, else nothing.
std::optional<int> timeout_seconds_of(const std::string& value) {
  int seconds = 0;
  const char* end = value.data() + value.size();
  const auto [stop, error] = std::from_chars(value.data(), end, seconds);
  if (error != std::errc() || stop != end || seconds < 1 || seconds > config::max_timeout_seconds) {
    return std::nullopt;
  }
  return seconds;
}

// The account the words give: a URL, or the name of a [carddav.NAME] account of the
// configuration, whose url, user and password command the options --user and
// --password-command override.
std::optional<Request> read_request(const CommandContext& context, const ParsedOptions& options) {
  Request request;
  const std::string named = options.value("carddav").value_or("");
  request.account.url = named;
  if (carddav::origin_of(named).empty()) {
    const auto account =
        std::find_if(context.settings.carddav.begin(), context.settings.carddav.end(),
                     [&named](const config::CardDavAccount& a) { return a.name == named; });
    if (account == context.settings.carddav.end()) {
      usage_error(
          "--carddav takes an http:// or https:// URL or the name of a [carddav.NAME] "
          "account of the configuration, not \"" +
          named + "\"");
      return std::nullopt;
    }
    request.account = carddav::Account{account->url, account->user, account->password_command};
    if (account->timeout_seconds != 0) request.account.timeout_seconds = account->timeout_seconds;
    if (carddav::origin_of(request.account.url).empty()) {
      print_error("the configuration's carddav." + named + ".url is no http:// or https:// URL");
      return std::nullopt;
    }
  }
  // A password never comes from the command line, where other users' `ps` shows it.
  const std::string origin = carddav::origin_of(request.account.url);
  if (origin.find('@') != std::string::npos) {
    usage_error(
        "--carddav takes a URL without a user or password in it; give --user USER and "
        "--password-command CMD (or ~/.netrc)");
    return std::nullopt;
  }
  request.account.user = options.value("user").value_or(request.account.user);
  request.account.password_command =
      options.value("password-command").value_or(request.account.password_command);
  request.account.insecure = options.has("insecure");
  if (const std::optional<std::string> timeout = options.value("timeout")) {
    const std::optional<int> seconds = timeout_seconds_of(*timeout);
    if (!seconds) {
      usage_error("--timeout takes a whole number of seconds from 1 to " +
                  std::to_string(config::max_timeout_seconds) + ", not \"" + *timeout + "\"");
      return std::nullopt;
    }
    request.account.timeout_seconds = *seconds;
  }
  request.force_delete = options.has("force-delete");
  request.list = options.has("list");
  const std::string prefer = options.value("prefer").value_or("server");
  if (prefer == "book") {
    request.prefer = sync::Prefer::book;
  } else if (prefer != "server") {
    usage_error("--prefer takes server or book with --carddav, not \"" + prefer + "\"");
    return std::nullopt;
  }
  if (!request.account.password_command.empty() && request.account.user.empty()) {
    usage_error("--password-command needs --user USER");
    return std::nullopt;
  }
  return request;
}

// How the client signs in: the password command's first line, else ~/.netrc.
std::optional<platform::HttpAccount> http_account(const carddav::Account& account) {
  platform::HttpAccount http;
  http.user = account.user;
  http.insecure = account.insecure;
  http.timeout_seconds = account.timeout_seconds;
  if (account.password_command.empty()) {
    http.use_netrc = true;
    return http;
  }
  std::string why;
  if (!platform::first_line_of_command(account.password_command, &http.password, &why)) {
    print_error("the password command gave no password: " + why);
    return std::nullopt;
  }
  return http;
}

std::string new_uid() {
  unsigned char random[16] = {};
  if (!platform::random_bytes(random, sizeof random)) {
    print_error("the system gives no random bytes for new UIDs; nothing changed");
    std::exit(exit_failed);
  }
  return sync::uuid_v4(random);
}

std::vector<sync::BookContact> read_book() {
  std::vector<sync::BookContact> book;
  const int64_t count = contacts::record_count();
  book.reserve(static_cast<size_t>(count));
  for (int64_t i = 1; i <= count; ++i) {
    const std::optional<contacts::Contact> contact = contacts::contact_of(contacts::record_data(i));
    const std::optional<int64_t> key = contacts::record_key(i);
    if (contact && key) book.push_back(sync::BookContact{*key, *contact});
  }
  return book;
}

size_t synced_contacts_in_book(const std::vector<contacts::SyncEntry>& state,
                               const std::vector<sync::BookContact>& book) {
  std::set<int64_t> keys;
  for (const sync::BookContact& contact : book) keys.insert(contact.key);
  return static_cast<size_t>(std::count_if(
      state.begin(), state.end(),
      [&keys](const contacts::SyncEntry& entry) { return keys.contains(entry.key); }));
}

// Whether the file at the path holds exactly these bytes.
bool holds(const std::string& path, const std::string& bytes) {
  std::string held;
  return platform::read_whole_file(path, &held) && held == bytes;
}

// Each conflict copy under a name no earlier copy has, brought to stable storage before the
// version it keeps is sent; the paths, or nothing (after reporting it) on failure. A copy that
// is there already, byte for byte, is that copy: the same conflict met again, as after an
// upload the server refused, keeps its one copy instead of a NAME-2 beside it.
std::optional<std::vector<std::string>> keep_conflict_copies(
    const std::string& folder, const std::vector<sync::Conflict>& conflicts) {
  std::vector<std::string> paths;
  if (conflicts.empty()) return paths;
  if (const platform::IoResult made = platform::make_folder(folder); !made) {
    print_error("cannot create the folder " + folder + ": " + platform::reason(made));
    return std::nullopt;
  }
  for (const sync::Conflict& conflict : conflicts) {
    const std::string stem = conflict.copy_name.substr(0, conflict.copy_name.size() - 4);
    std::string path = folder + "/" + conflict.copy_name;
    bool kept = false;
    for (int n = 2; !kept && platform::file_exists(path); ++n) {
      kept = holds(path, conflict.copy);
      if (!kept) path = folder + "/" + stem + "-" + std::to_string(n) + ".vcf";
    }
    if (kept) {
      paths.push_back(path);
      continue;
    }
    const platform::IoResult written =
        platform::write_file_atomically(path, conflict.copy, platform::Flush::now);
    if (!written) {
      print_error("cannot write " + path + ": " + platform::reason(written));
      return std::nullopt;
    }
    paths.push_back(path);
  }
  return paths;
}

struct Totals {
  size_t to_server = 0;
  size_t from_server = 0;
  size_t deleted = 0;
  size_t conflicts = 0;
  bool refused = false;  // a card was refused or could not be read: exit status 1
  std::string report;    // the conflicts' lines
};

// What one round left for the next: whether someone changed a card meanwhile.
enum class Round { done, again, failed };

// The stand-ins hold the fields alone: the details pass takes only the server's cards. They
// leave the merge's vdir, and the cards the merge read (each by its place in the vdir) leave
// with them or move to their card's new place.
void drop_stand_ins(sync::MergeInput* merge, sync::MergePlan* plan,
                    const std::set<std::string>& stand_ins) {
  if (stand_ins.empty()) return;
  std::vector<size_t> place(merge->vdir.size(), SIZE_MAX);
  size_t kept = 0;
  for (size_t k = 0; k < merge->vdir.size(); ++k) {
    if (!stand_ins.contains(merge->vdir[k].name)) place[k] = kept++;
  }
  std::erase_if(merge->vdir,
                [&stand_ins](const sync::VdirFile& card) { return stand_ins.contains(card.name); });
  std::erase_if(plan->read, [&place](const sync::ReadCard& card) {
    return card.file >= place.size() || place[card.file] == SIZE_MAX;
  });
  for (sync::ReadCard& card : plan->read) card.file = place[card.file];
}

class Sync {
 public:
  Sync(const CommandContext& context, const Request& request, contacts::Book& book,
       carddav::Client& client, std::string collection)
      : context_(context),
        request_(request),
        book_(book),
        client_(client),
        collection_(std::move(collection)) {}

  Round run_round(bool last) {
    fetched_.clear();
    contacts::SyncState stored = contacts::read_sync_state();
    if (stored.folder != collection_) stored = contacts::SyncState{};
    std::string why;
    std::optional<carddav::Listing> listing = client_.listing(collection_, stored.token, &why);
    if (!listing) return failed(why);
    members_ = listing->whole ? std::move(listing->changed)
                              : carddav::members_after_changes(stored.entries, listing->changed,
                                                               listing->removed);
    book_contacts_ = read_book();
    carddav::FetchInput input{&members_, &stored.entries, &book_contacts_};
    const std::unordered_map<int64_t, std::string> details_hashes =
        book_details_hashes(book_contacts_, input.legacy);
    input.details_hashes = &details_hashes;
    if (carddav::in_step(input)) {
      // Nothing to merge; only a new token is recorded.
      if (stored.token == listing->token) return Round::done;
      sync::MergePlan none;
      if (!apply_plan_to_book(book_, {collection_, stored.entries, listing->token}, none, {})) {
        return failed("could not write " + context_.path + failure_reason() +
                      "; run namewell sync again to finish");
      }
      return Round::done;
    }
    if (!fetch(carddav::cards_to_fetch(input))) return Round::failed;

    // The merge takes the book's contacts; the plan's helpers read them there.
    sync::MergeInput merge;
    merge.book = std::move(book_contacts_);
    input.book = &merge.book;
    merge.state = stored.entries;
    merge.prefer = request_.prefer;
    merge.legacy = input.legacy;
    merge.new_uid = new_uid;
    merge.revision = platform::utc_time_stamp();
    std::set<std::string> stand_ins;
    merge.vdir = carddav::cards_for_merge(input, fetched_, &stand_ins);
    const size_t synced = synced_contacts_in_book(stored.entries, merge.book);
    if (merge.vdir.empty() && synced > 0 && !request_.force_delete) {
      return failed(collection_ + " holds no card, but " + std::to_string(synced) +
                    " contacts of the book were synced with it; nothing changed "
                    "(--force-delete deletes them from the book)");
    }
    sync::MergePlan plan = sync::plan_sync(merge);
    const std::vector<std::string> touched =
        carddav::stand_ins_touched(plan, stored.entries, stand_ins);
    if (!touched.empty()) {
      if (!fetch(touched)) return Round::failed;
      stand_ins.clear();
      merge.vdir = carddav::cards_for_merge(input, fetched_, &stand_ins);
      plan = sync::plan_sync(merge);
    }
    drop_stand_ins(&merge, &plan, stand_ins);
    fetched_.clear();  // the merge's vdir holds the fetched cards now
    DetailChanges details = plan_details(plan, merge);
    for (const sync::InvalidFile& file : plan.invalid) {
      const std::string where =
          file.line == 0 ? std::string() : ": line " + std::to_string(file.line);
      print_error(shown(collection_ + file.name + where + ": " + file.reason) + "; left alone");
      totals_.refused = true;
    }

    const std::optional<std::vector<std::string>> copies =
        keep_conflict_copies(context_.path + ".conflicts", plan.conflicts);
    if (!copies) return Round::failed;
    bool stale = false;
    bool cut_off = false;
    const carddav::Answers answers =
        exchange(carddav::exchange_of(plan, members_, input), last, &stale, &cut_off);
    carddav::settle_plan(&plan, &details.book_writes, stored.entries, members_, answers);
    // The cards are sent and the plan settled: neither side's cards, nor the merge's copy of
    // the state, are held while the book is written.
    plan.writes = {};
    merge = {};
    members_ = {};

    const bool book_unchanged = plan.deletions.empty() && plan.replacements.empty() &&
                                plan.additions.empty() && details.book_writes.empty() &&
                                plan.state == stored.entries && stored.folder == collection_ &&
                                stored.token == listing->token;
    contacts::SyncState next{collection_, std::move(plan.state), listing->token};
    stored.entries = {};
    if (!book_unchanged && !apply_plan_to_book(book_, std::move(next), plan, details)) {
      return failed("could not write " + context_.path + failure_reason() +
                    "; run namewell sync again to finish");
    }
    for (size_t k = 0; k < plan.conflicts.size(); ++k) {
      const bool book_kept = plan.conflicts[k].book_kept;
      totals_.report += "Conflict: " + shown(plan.conflicts[k].contact_name) + ": " +
                        (book_kept ? "the book's" : "the server's") + " version kept, " +
                        (book_kept ? "the server's" : "the book's") + " is in " +
                        shown((*copies)[k]) + "\n";
    }
    totals_.conflicts += plan.conflicts.size();
    std::set<int64_t> from_server;
    for (const sync::BookContact& replacement : plan.replacements) {
      from_server.insert(replacement.key);
    }
    for (const auto& write : details.book_writes) from_server.insert(write.first);
    totals_.from_server += from_server.size() + plan.additions.size();
    totals_.deleted += plan.deletions.size();
    if (cut_off) return Round::failed;
    return stale ? Round::again : Round::done;
  }

  const Totals& totals() const { return totals_; }

 private:
  Round failed(const std::string& message) {
    print_error(shown(message));
    return Round::failed;
  }

  // Fetches the named members' cards (their ETags too, as the server gives them now).
  bool fetch(const std::vector<std::string>& names) {
    if (names.empty()) return true;
    std::string why;
    std::optional<std::map<std::string, carddav::Fetched>> got =
        client_.fetch(collection_, names, &why);
    if (!got) {
      failed(why);
      return false;
    }
    for (carddav::ServerCard& member : members_) {
      const auto found = got->find(member.file);
      if (found == got->end()) continue;
      if (!found->second.etag.empty()) member.etag = found->second.etag;
      fetched_[member.file] = std::move(found->second.bytes);
    }
    return true;
  }

  // Sends and removes the cards; *stale when someone changed one meanwhile. A card refused in
  // the last round, or for another reason, is reported. A server that stops answering ends
  // the exchange: every card not yet sent is left as refused, so the book records only what the
  // server confirmed, and *cut_off says so.
  carddav::Answers exchange(const carddav::Exchange& exchange, bool last, bool* stale,
                            bool* cut_off) {
    carddav::Answers answers;
    size_t unsent = 0;
    const auto refuse = [&](const std::string& file, const carddav::Sent& sent) {
      answers.refused.insert(file);
      if (sent.status == 412 && !last) {
        *stale = true;
        return;
      }
      if (sent.status == 0) {
        *cut_off = true;
        return;
      }
      print_error(shown(sent.error) + "; the book keeps its version for the next sync");
      totals_.refused = true;
    };
    std::string silence;
    for (const carddav::Upload& upload : exchange.uploads) {
      if (*cut_off) {
        answers.refused.insert(upload.file);
        ++unsent;
        continue;
      }
      const carddav::Sent sent = client_.put(collection_, upload);
      if (!sent.error.empty()) {
        refuse(upload.file, sent);
        if (*cut_off) {
          silence = sent.error;
          ++unsent;
        }
        continue;
      }
      answers.etags[upload.file] = sent.etag;
      ++totals_.to_server;
    }
    for (const carddav::Removal& removal : exchange.removals) {
      // Cards merged into a contact go only once every card of the round was taken.
      if (*cut_off || (!removal.of_deleted_contact && !answers.refused.empty())) {
        answers.refused.insert(removal.file);
        if (*cut_off) ++unsent;
        continue;
      }
      const carddav::Sent sent = client_.remove(collection_, removal);
      if (!sent.error.empty()) {
        refuse(removal.file, sent);
        if (*cut_off) {
          silence = sent.error;
          ++unsent;
        }
        continue;
      }
      ++totals_.deleted;
    }
    if (*cut_off) {
      print_error(shown(silence) + "; the sync stopped there, " + std::to_string(unsent) +
                  " changes not confirmed; the book records only what the server confirmed");
    }
    return answers;
  }

  const CommandContext& context_;
  const Request& request_;
  contacts::Book& book_;
  carddav::Client& client_;
  std::string collection_;
  std::vector<carddav::ServerCard> members_;
  std::vector<sync::BookContact> book_contacts_;
  std::map<std::string, std::string> fetched_;
  Totals totals_;
};

// The address book the URL names, by discovery: the one there is, or a refusal that says how
// to choose.
std::optional<std::string> collection_of(carddav::Client& client, const std::string& url) {
  std::string why;
  std::optional<std::vector<carddav::AddressBook>> books = client.address_books(url, &why);
  if (!books) {
    print_error(shown(why));
    return std::nullopt;
  }
  if (books->size() == 1) return books->front().url;
  if (books->empty()) {
    print_error(shown(url) + ": no address book found there");
  } else {
    print_error(shown(url) + ": " + std::to_string(books->size()) +
                " address books; give the URL of one (namewell sync --carddav " + shown(url) +
                " --list names them)");
  }
  return std::nullopt;
}

int list_address_books(carddav::Client& client, const std::string& url) {
  std::string why;
  std::optional<std::vector<carddav::AddressBook>> books = client.address_books(url, &why);
  if (!books) {
    print_error(shown(why));
    return exit_failed;
  }
  std::string lines;
  for (const carddav::AddressBook& book : *books) {
    lines += shown(book.url);
    if (!book.name.empty()) lines.append("\t").append(shown(book.name));
    lines += '\n';
  }
  print(lines);
  return books->empty() ? exit_no_match : exit_ok;
}

}  // namespace

int run_carddav_sync(const CommandContext& context, const ParsedOptions& options) {
  const std::optional<Request> request = read_request(context, options);
  if (!request) return exit_usage;
  const std::optional<platform::HttpAccount> http = http_account(request->account);
  if (!http) return exit_failed;
  carddav::Client client(*http);
  if (request->list) return list_address_books(client, request->account.url);

  int status = exit_ok;
  std::optional<contacts::Book> book =
      open_book_for_command(context, contacts::OpenRequest{}, &status);
  if (!book) return status;
  if (!book->has_table) {
    print_error("cannot create the contacts table in " + context.path);
    return exit_failed;
  }
  // A collection synced before needs no discovery: the sync is then one request when nothing
  // changed.
  std::string collection = carddav::as_folder(request->account.url);
  if (contacts::read_sync_state().folder != collection) {
    const std::optional<std::string> found = collection_of(client, request->account.url);
    if (!found) return exit_failed;
    collection = *found;
  }
  Sync sync(context, *request, *book, client, collection);
  for (int round = 1;; ++round) {
    const Round done = sync.run_round(round == rounds_at_most);
    if (done == Round::failed) {
      print(sync.totals().report);  // the conflicts kept before it failed
      return exit_failed;
    }
    if (done == Round::done) break;
  }
  const Totals& totals = sync.totals();
  print(totals.report + "Synced: " + std::to_string(totals.to_server) + " to the server, " +
        std::to_string(totals.from_server) + " from the server, " + std::to_string(totals.deleted) +
        " deleted, " + std::to_string(totals.conflicts) + " conflicts.\n");
  return totals.refused ? exit_no_match : exit_ok;
}

}  // namespace nw::cli
