// namewell sync --vdir DIR: the two-way sync of the book with a vdir, carried out.
//
// Order of the work, chosen so that an error or a crash at any point leaves the two sides in a
// state the next run puts right (a card written but not yet recorded matches its contact by
// fields; a contact changed to the card's fields matches the card):
// 1. the book is opened under its lock and read, then the vdir; nothing is written while a word
//    or the folder is wrong;
// 2. conflict copies go to DIR.conflicts/ (created beside the vdir, never inside it; an
//    existing copy is never overwritten: a later one gets "-2", "-3", ...);
// 3. the vdir's files are written (each one atomically) and removed, then brought to stable
//    storage together (platform::sync_written_files); a card goes over a file, or a file is
//    removed, only while it is still as it was read (stamp and bytes), and a new card never
//    replaces a file made since the vdir was read. A file another program changed meanwhile
//    stops this step: the vdir is read and planned again (steps 2 and 3, at most 3 times in
//    all), so that change is merged like any other and never lost;
// 4. the book's contacts and then the sync state change, as one batch of store operations.
// Cards and conflict copies it makes are 0600 and DIR.conflicts 0700, whatever the umask; a card
// it rewrites keeps its mode; a termination request while one is written leaves no temporary
// file (platform/whole_files.h).
// A vdir file that is not one valid vCard is reported on standard error with its line and left
// alone; the rest is synced and the exit status is 1. A vdir with no card at all while the
// book holds contacts synced with it is refused unless --force-delete says to delete them.
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "cli/carddav_command.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/sync_book.h"
#include "cli/sync_details.h"
#include "contact/card.h"
#include "contacts/book.h"
#include "contacts/details.h"
#include "contacts/sync_state.h"
#include "interchange/input_error.h"
#include "platform/environment.h"
#include "platform/random.h"
#include "platform/whole_files.h"
#include "sync/merge.h"

namespace nw::cli {

namespace {

struct SyncRequest {
  std::string folder;  // the vdir's full path
  sync::Prefer prefer = sync::Prefer::vdir;
  bool force_delete = false;
};

constexpr std::string_view missing_vdir = "needs --vdir DIR or --carddav URL";
// How many times the vdir is read and planned when its cards keep changing while a sync runs.
constexpr int most_sync_attempts = 3;

std::string in_folder(const std::string& folder, const std::string& name) {
  return folder + "/" + name;
}

bool is_card_file(const std::string& name) {
  if (name.empty() || name[0] == '.' || name.size() < 5) return false;
  std::string extension = name.substr(name.size() - 4);
  for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return extension == ".vcf";
}

// The request the words make; nothing (after reporting it) when they are not understood.
std::optional<SyncRequest> read_request(const ParsedOptions& options, int* status) {
  *status = exit_usage;
  // The parser refuses words without --vdir; an empty folder name is refused the same way.
  const std::string vdir = options.value("vdir").value_or("");
  if (vdir.empty()) {
    usage_error("sync " + std::string(missing_vdir));
    return std::nullopt;
  }
  SyncRequest request;
  request.force_delete = options.has("force-delete");
  const std::string prefer = options.value("prefer").value_or("vdir");
  if (prefer == "book") {
    request.prefer = sync::Prefer::book;
  } else if (prefer != "vdir") {
    usage_error("--prefer takes vdir or book, not \"" + prefer + "\"");
    return std::nullopt;
  }
  if (!platform::is_folder(vdir) || !platform::full_path(vdir, &request.folder)) {
    print_error("no folder " + vdir);
    *status = exit_failed;
    return std::nullopt;
  }
  return request;
}

// The vdir's vCard files in name order, each with its stamp as it was read in *stamps; nothing
// (after reporting it) when it cannot be listed. A file larger than the largest card a reader
// takes in is left unread, so a huge file costs no more memory than the limit.
std::optional<std::vector<sync::VdirFile>> read_vdir(const std::string& folder,
                                                     std::vector<platform::FileStamp>* stamps) {
  std::vector<std::string> names;
  if (const platform::IoResult listed = platform::regular_files_in(folder, &names); !listed) {
    print_error("cannot read the folder " + folder + ": " + platform::reason(listed));
    return std::nullopt;
  }
  std::vector<sync::VdirFile> files;
  stamps->clear();
  for (const std::string& name : names) {
    if (!is_card_file(name)) continue;
    constexpr size_t largest = interchange::default_largest_record;
    std::string bytes;
    platform::FileStamp stamp;
    bool larger = false;
    const platform::IoResult read =
        platform::read_whole_file(in_folder(folder, name), largest, &bytes, &stamp, &larger);
    sync::VdirFile file{name, std::move(bytes), !read || larger};
    if (read && larger) file.why_unreadable = interchange::larger_than("file", largest);
    if (!file.unreadable) file.stamp = card_stamp_of(file.bytes);
    files.push_back(std::move(file));
    stamps->push_back(stamp);
  }
  return files;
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

// The UIDs of their own (their details') of the contacts no state entry records, which a new
// card may take: one pass over the details table, and none when every contact has an entry.
std::unordered_map<int64_t, std::string> own_uids_of_new(
    const std::vector<contacts::SyncEntry>& state, const std::vector<sync::BookContact>& book) {
  std::unordered_map<int64_t, std::string> uids;
  if (!contacts::has_details_table()) return uids;
  std::unordered_set<int64_t> recorded;
  recorded.reserve(state.size());
  for (const contacts::SyncEntry& entry : state) recorded.insert(entry.key);
  std::unordered_set<int64_t> fresh;
  for (const sync::BookContact& contact : book) {
    if (!recorded.contains(contact.key)) fresh.insert(contact.key);
  }
  if (fresh.empty()) return uids;
  contacts::visit_details([&](int64_t key, std::vector<contact::Property>& details) {
    if (!fresh.contains(key)) return true;
    if (std::optional<std::string> uid = contact::uid_of(details)) uids[key] = std::move(*uid);
    return true;
  });
  return uids;
}

// How many contacts still in the book the state says were synced.
size_t synced_contacts_in_book(const std::vector<contacts::SyncEntry>& state,
                               const std::vector<sync::BookContact>& book) {
  std::vector<int64_t> keys;
  keys.reserve(book.size());
  for (const sync::BookContact& contact : book) keys.push_back(contact.key);
  std::sort(keys.begin(), keys.end());
  size_t count = 0;
  for (const contacts::SyncEntry& entry : state) {
    if (entry.key > 0 && std::binary_search(keys.begin(), keys.end(), entry.key)) ++count;
  }
  return count;
}

// A fresh UID. It is drawn while the sync is planned, before anything is written, so a system
// that gives no random bytes ends the run with nothing changed.
std::string new_uid() {
  unsigned char random[16] = {};
  if (!platform::random_bytes(random, sizeof random)) {
    print_error("the system gives no random bytes for new UIDs; nothing changed");
    std::exit(exit_failed);
  }
  return sync::uuid_v4(random);
}

// A conflict copy reaches stable storage before the version it keeps is overwritten.
bool write_whole(const std::string& path, const std::string& bytes) {
  const platform::IoResult written =
      platform::write_file_atomically(path, bytes, platform::Flush::now);
  if (!written) print_error("cannot write " + path + ": " + platform::reason(written));
  return static_cast<bool>(written);
}

// The conflict copies this run wrote, by name and bytes (name, '\n', bytes) -> path: a plan
// made again after a card changed meanwhile finds its copies kept already.
using KeptCopies = std::unordered_map<std::string, std::string>;

// Writes each conflict copy into DIR.conflicts under a name no earlier copy has (but one this run
// kept already); the paths, or nothing (after reporting it) on failure.
std::optional<std::vector<std::string>> keep_conflict_copies(
    const std::string& folder, const std::vector<sync::Conflict>& conflicts, KeptCopies* kept) {
  std::vector<std::string> paths;
  if (conflicts.empty()) return paths;
  const std::string copies = folder + ".conflicts";
  if (const platform::IoResult made = platform::make_folder(copies); !made) {
    print_error("cannot create the folder " + copies + ": " + platform::reason(made));
    return std::nullopt;
  }
  for (const sync::Conflict& conflict : conflicts) {
    std::string& path = (*kept)[conflict.copy_name + '\n' + conflict.copy];
    if (path.empty()) {
      const std::string stem = conflict.copy_name.substr(0, conflict.copy_name.size() - 4);
      std::string name = conflict.copy_name;
      for (int n = 2; platform::file_exists(in_folder(copies, name)); ++n) {
        name = stem + "-" + std::to_string(n) + ".vcf";
      }
      if (!write_whole(in_folder(copies, name), conflict.copy)) return std::nullopt;
      path = in_folder(copies, name);
    }
    paths.push_back(path);
  }
  return paths;
}

// The vdir as read: its files in name order (the merge's input) and each one's stamp.
struct ReadVdir {
  const std::vector<sync::VdirFile>& files;
  const std::vector<platform::FileStamp>& stamps;

  // The file of that name as it was read; nothing when the vdir had no such file.
  std::optional<platform::AsRead> as_read(const std::string& name) const {
    const auto found = std::lower_bound(
        files.begin(), files.end(), name,
        [](const sync::VdirFile& file, const std::string& n) { return file.name < n; });
    if (found == files.end() || found->name != name) return std::nullopt;
    return platform::AsRead{stamps[static_cast<size_t>(found - files.begin())], found->bytes};
  }
};

enum class VdirChange { done, card_changed, failed };

// The vdir's cards written and removed, then all of it brought to stable storage at once
// before the book records any of it. A card goes over a file, or a file is removed, only while
// it is still as it was read; a card under any other name is a new file, which never replaces
// one made since the vdir was read. At the first file another program changed meanwhile the
// changes stop (card_changed, its path in *changed): what was done so far is what a crash
// would have left, which a plan made from the vdir as it is now completes.
VdirChange change_vdir(const std::string& folder, const sync::MergePlan& plan, const ReadVdir& read,
                       std::string* changed) {
  // A file changed since it was read, or a new card's name taken since.
  const auto outcome = [&](const std::string& path, platform::IoResult result, const char* verb,
                           bool new_name) {
    if (result) return VdirChange::done;
    if (platform::was_changed_since_read(result) ||
        (new_name && platform::already_exists(result))) {
      *changed = path;
      return VdirChange::card_changed;
    }
    print_error(std::string(verb) + " " + path + ": " + platform::reason(result));
    return VdirChange::failed;
  };
  for (const sync::VdirFile& file : plan.writes) {
    const std::string path = in_folder(folder, file.name);
    const std::optional<platform::AsRead> was = read.as_read(file.name);
    const platform::IoResult written =
        was ? platform::replace_file_if_unchanged(path, file.bytes, *was, platform::Flush::batch)
            : platform::write_new_file_atomically(path, file.bytes, platform::Flush::batch);
    if (const VdirChange done = outcome(path, written, "cannot write", !was);
        done != VdirChange::done) {
      return done;
    }
  }
  for (const std::string& name : plan.removals) {
    const std::string path = in_folder(folder, name);
    const std::optional<platform::AsRead> was = read.as_read(name);
    const platform::IoResult removed =
        was ? platform::remove_file_if_unchanged(path, *was) : platform::changed_since_read();
    if (const VdirChange done = outcome(path, removed, "cannot remove", false);
        done != VdirChange::done) {
      return done;
    }
  }
  if (plan.writes.empty() && plan.removals.empty()) return VdirChange::done;
  const std::string any_card = in_folder(folder, "card.vcf");
  if (const platform::IoResult synced = platform::sync_written_files(any_card); !synced) {
    print_error("cannot sync " + folder + ": " + platform::reason(synced));
    return VdirChange::failed;
  }
  return VdirChange::done;
}

void report_invalid(const std::string& folder, const std::vector<sync::InvalidFile>& invalid) {
  for (const sync::InvalidFile& file : invalid) {
    const std::string where =
        file.line == 0 ? std::string() : ": line " + std::to_string(file.line);
    print_error(shown(in_folder(folder, file.name) + where + ": " + file.reason) + "; left alone");
  }
}

std::string summary(const sync::MergePlan& plan, const DetailChanges& details) {
  return "Synced: " + std::to_string(plan.to_vdir + details.to_vdir) + " to the vdir, " +
         std::to_string(plan.from_vdir + details.from_vdir) + " from the vdir, " +
         std::to_string(plan.deleted) + " deleted, " + std::to_string(plan.conflicts.size()) +
         " conflicts.\n";
}

int run_sync(const CommandContext& context, const ParsedOptions& options) {
  if (options.has("carddav")) return run_carddav_sync(context, options);
  int status = exit_ok;
  const std::optional<SyncRequest> request = read_request(options, &status);
  if (!request) return status;
  std::optional<contacts::Book> book =
      open_book_for_command(context, contacts::OpenRequest{}, &status);
  if (!book) return status;
  if (!book->has_table) {
    print_error("cannot create the contacts table in " + context.path);
    return exit_failed;
  }
  sync::MergeInput input;
  input.book = read_book();
  contacts::SyncState state = contacts::read_sync_state();
  // A state kept for another folder says nothing about this one: a first sync with it.
  if (state.folder == request->folder) input.state = std::move(state.entries);
  input.prefer = request->prefer;
  input.new_uid = new_uid;
  input.own_uids = own_uids_of_new(input.state, input.book);
  input.revision = platform::utc_time_stamp();
  input.card_digest = card_details_digest;
  const size_t synced = synced_contacts_in_book(input.state, input.book);

  // A card another program changes while the sync runs is never overwritten: the vdir is read
  // and planned again from what it holds then (the book has not changed), a few times at most.
  sync::MergePlan plan;
  DetailChanges details;
  std::vector<std::string> copies;
  KeptCopies kept_copies;
  std::vector<platform::FileStamp> stamps;
  for (int attempt = 1;; ++attempt) {
    std::optional<std::vector<sync::VdirFile>> vdir = read_vdir(request->folder, &stamps);
    if (!vdir) return exit_failed;
    if (vdir->empty() && synced > 0 && !request->force_delete) {
      print_error(request->folder + " holds no vCard, but " + std::to_string(synced) +
                  " contacts of the book were synced with it; nothing changed (--force-delete "
                  "deletes them from the book)");
      return exit_refused;
    }
    input.vdir = std::move(*vdir);
    plan = sync::plan_sync(input);
    details = plan_details(plan, input);
    stamp_cards(plan, input);
    std::optional<std::vector<std::string>> kept_now =
        keep_conflict_copies(request->folder, plan.conflicts, &kept_copies);
    std::string changed;
    const VdirChange vdir_change =
        kept_now ? change_vdir(request->folder, plan, ReadVdir{input.vdir, stamps}, &changed)
                 : VdirChange::failed;
    if (vdir_change == VdirChange::card_changed && attempt < most_sync_attempts) continue;
    report_invalid(request->folder, plan.invalid);
    if (vdir_change == VdirChange::card_changed) {
      print_error(shown(changed) + " changed again while the sync ran; it is left as it is: run " +
                  "namewell sync again to finish");
    }
    if (vdir_change != VdirChange::done) return exit_failed;
    copies = std::move(*kept_now);
    break;
  }
  // A sync that changes nothing in the book writes nothing to it.
  const bool book_unchanged = plan.deletions.empty() && plan.replacements.empty() &&
                              plan.additions.empty() && details.book_writes.empty() &&
                              plan.state == input.state && state.folder == request->folder;
  if (!book_unchanged &&
      !apply_plan_to_book(*book, contacts::SyncState{request->folder, plan.state}, plan, details)) {
    print_error("could not write " + context.path + failure_reason() +
                "; run namewell sync again to finish");
    return exit_failed;
  }
  std::string report;
  for (size_t k = 0; k < plan.conflicts.size(); ++k) {
    const bool book_kept = plan.conflicts[k].book_kept;
    const char* kept = book_kept ? "the book's" : "the vdir's";
    const char* other = book_kept ? "the vdir's" : "the book's";
    report += "Conflict: " + shown(plan.conflicts[k].contact_name) + ": " + kept +
              " version kept, " + other + " is in " + shown(copies[k]) + "\n";
  }
  print(report + summary(plan, details));
  return plan.invalid.empty() ? exit_ok : exit_failed;
}

constexpr const char* carddav_details =
    "--vdir DIR or --carddav URL names the other side. The CardDAV address book is found from\n"
    "the server's address, or given by its collection URL. --prefer takes vdir or book with\n"
    "--vdir, server or book with --carddav; the other version goes to DIR.conflicts/ or\n"
    "BOOK.conflicts/. Without --password-command the password comes from ~/.netrc.\n";

}  // namespace

Command sync_command() {
  return {.name = "sync",
          .summary = "two-way sync with a vdir (a folder of vCards) or a CardDAV address book",
          .syntax = {.options = {{.name = "vdir",
                                  .value = "DIR",
                                  .help = "the folder of vCards kept in step with the book",
                                  .completes = Completes::folder},
                                 {.name = "carddav",
                                  .value = "URL",
                                  .presence = Presence::or_previous,
                                  .help = "the CardDAV server, address book or account of the "
                                          "configuration kept in step"},
                                 {.name = "prefer",
                                  .value = "vdir|server|book",
                                  .help = "whose change wins when both changed (default: not "
                                          "the book's)",
                                  .completes = Completes::choice},
                                 {.name = "force-delete",
                                  .help = "delete synced contacts even when the other side is "
                                          "empty"},
                                 {.name = "list", .help = "name the address books at the URL"},
                                 {.name = "user", .value = "USER", .help = "the server's user"},
                                 {.name = "password-command",
                                  .value = "CMD",
                                  .help = "the command whose first line is the password"},
                                 {.name = "insecure",
                                  .help = "accept any HTTPS certificate of the server"},
                                 {.name = "timeout",
                                  .value = "SECONDS",
                                  .help = "give up on a server silent that long (default 60)"},
                                 wait_option}},
          .details = carddav_details,
          .run = run_sync};
}

}  // namespace nw::cli
