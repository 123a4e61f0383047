// Readers beside writers, as a mail client, a cron job and a person use one book at once: two
// processes run `list --format json` and `query` over and over while writers change the book (a
// long session that adds, edits and deletes, with a sync of its store after each change; add and
// remove commands; a sync; an import), while writers are killed at random instants, and while
// readers are killed. Every reader run must succeed and show a state the book really had: each
// contact whole, each batch (an import, a sync) wholly or not at all, each writer's changes in
// the order it made them and never one taken back; no writer may be refused or kept waiting
// for good, and at the end the book is what the writers did.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <namewell/store.h>

#include "contacts/book.h"
#include "run_namewell.h"
#include "stored_book.h"

namespace nw::cli_test {
namespace {

// A contact whose every field follows from its first name and its version (1, or 2 once
// edited), so that a listing shows whether a contact is whole.
contacts::Contact versioned(const std::string& first, const std::string& last, int version) {
  const std::string v = version == 1 ? "" : "2";
  return contacts::Contact{{first, last, "St" + v + " " + first, "C" + v + first, "", "",
                            "P" + v + first, first + (version == 1 ? "@x" : "@y")}};
}

// The version of a whole contact, or 0 when its fields belong to no single version.
int version_of(const contacts::Contact& contact) {
  for (const int version : {1, 2}) {
    if (contact == versioned(contact.fields[0], contact.fields[1], version)) return version;
  }
  return 0;
}

// first name -> version, of the contacts of one last name.
using GroupState = std::map<std::string, int>;

// What a writer group may show a reader. A chain: the group's states in the order its one
// writer makes them (a reader's later run never shows an earlier one). Batches: contacts named
// "BATCHxN", each batch present whole or not at all, and once present never gone.
struct Group {
  std::string last;
  std::vector<GroupState> chain;  // empty for batches
  size_t batch_size = 0;
};

struct Listing {
  bool read = false;
  std::vector<contacts::Contact> contacts;
};

// The values of one line of `list --format json` (no value holds a quote or a backslash).
contacts::Contact contact_of_json_line(const std::string& line) {
  contacts::Contact contact;
  size_t at = 0;
  for (std::string& field : contact.fields) {
    const size_t start = line.find("\": \"", at);
    if (start == std::string::npos) return {};
    const size_t end = line.find('"', start + 4);
    field = line.substr(start + 4, end - start - 4);
    at = end + 1;
  }
  return contact;
}

Listing listing_of_json(const Outcome& outcome) {
  Listing listing{outcome.status == 0 && outcome.err.empty(), {}};
  std::istringstream lines(outcome.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("{", 0) == 0) listing.contacts.push_back(contact_of_json_line(line));
  }
  return listing;
}

// `query @` lines: "address<TAB>first last<TAB>phone", after the count line.
Listing listing_of_query(const Outcome& outcome) {
  Listing listing{outcome.status == 0 && outcome.err.empty(), {}};
  std::istringstream lines(outcome.out);
  std::string line;
  std::getline(lines, line);
  if (!listing.read || line.rfind("Found ", 0) != 0) return Listing{};
  const size_t count = std::strtoul(line.c_str() + 6, nullptr, 10);
  while (std::getline(lines, line)) {
    const size_t tab = line.find('\t');
    const size_t second_tab = line.find('\t', tab + 1);
    const size_t space = line.find(' ', tab);
    const std::string first = line.substr(tab + 1, space - tab - 1);
    const std::string last = line.substr(space + 1, second_tab - space - 1);
    const int version = line.compare(0, tab, first + "@x") == 0 ? 1 : 2;
    contacts::Contact shown = versioned(first, last, version);
    if (line.substr(0, tab) != shown.fields[7] || line.substr(second_tab + 1) != shown.fields[6]) {
      shown.fields[2] = "torn";
    }
    listing.contacts.push_back(shown);
  }
  listing.read = listing.read && listing.contacts.size() == count;
  return listing;
}

// One reader's judgement of its runs, in the order it made them.
class Judge {
 public:
  explicit Judge(std::vector<Group> groups) : groups_(std::move(groups)) {
    chain_at_.assign(groups_.size(), 0);
  }

  // Empty when the listing is a state the book had, no earlier than the last one; else why not.
  std::string fault_of(const Listing& listing) {
    if (!listing.read) return "the reader failed";
    std::map<std::string, GroupState> by_last;
    for (const contacts::Contact& contact : listing.contacts) {
      const int version = version_of(contact);
      if (version == 0) return "a torn contact: " + contact.fields[0];
      by_last[contact.fields[1]][contact.fields[0]] = version;
    }
    for (size_t g = 0; g < groups_.size(); ++g) {
      const std::string fault = groups_[g].chain.empty()
                                    ? batch_fault(groups_[g], by_last[groups_[g].last])
                                    : chain_fault(g, by_last[groups_[g].last]);
      if (!fault.empty()) return groups_[g].last + ": " + fault;
    }
    return {};
  }

 private:
  std::string chain_fault(size_t g, const GroupState& seen) {
    const std::vector<GroupState>& chain = groups_[g].chain;
    for (size_t k = chain_at_[g]; k < chain.size(); ++k) {
      if (chain[k] == seen) {
        chain_at_[g] = k;
        return {};
      }
    }
    return "a state its writer never made, or one it had left (" + std::to_string(seen.size()) +
           " contacts)";
  }

  std::string batch_fault(const Group& group, const GroupState& seen) {
    std::map<std::string, size_t> counts;
    for (const auto& [first, version] : seen) ++counts[first.substr(0, first.find('x'))];
    for (const auto& [batch, count] : counts) {
      if (count != group.batch_size) return "batch " + batch + " half there";
      present_.insert(group.last + batch);
    }
    for (const std::string& batch : present_) {
      if (batch.rfind(group.last, 0) == 0 && !counts.contains(batch.substr(group.last.size()))) {
        return "batch " + batch + " gone again";
      }
    }
    return {};
  }

  std::vector<Group> groups_;
  std::vector<size_t> chain_at_;
  std::set<std::string> present_;
};

// A process that runs readers until `stop` exists (and at least `least` runs each of list and
// query have been made): it writes "RUNS FAULTS" and the first fault to `report` and exits.
pid_t start_reader_loop(const std::string& home, const std::vector<Group>& groups,
                        const std::string& stop, const std::string& report, int least) {
  const pid_t child = ::fork();
  if (child != 0) return child;
  Judge judge(groups);
  int runs = 0;
  int faults = 0;
  std::string first_fault;
  while (runs < 2 * least || !std::filesystem::exists(stop)) {
    const bool json = runs % 2 == 0;
    const Outcome outcome = json ? run_namewell({"list", "--format", "json"}, home)
                                 : run_namewell({"query", "@"}, home);
    const std::string fault =
        judge.fault_of(json ? listing_of_json(outcome) : listing_of_query(outcome));
    ++runs;
    if (!fault.empty() && faults++ == 0) first_fault = fault + " [" + outcome.err + "]";
  }
  std::ofstream(report) << runs << " " << faults << "\n" << first_fault << "\n";
  ::_exit(0);
}

struct ReaderReport {
  int runs = 0;
  int faults = -1;
  std::string first_fault;
};

ReaderReport finish_reader(pid_t reader, const std::string& report) {
  int status = 0;
  ::waitpid(reader, &status, 0);
  ReaderReport result;
  std::ifstream in(report);
  in >> result.runs >> result.faults;
  in.ignore();
  std::getline(in, result.first_fault);
  return result;
}

std::string csv_of(const std::vector<contacts::Contact>& contacts) {
  std::string csv = "first_name,last_name,street,city,state,zip_code,phone,email\n";
  for (const contacts::Contact& c : contacts) {
    for (size_t k = 0; k < c.fields.size(); ++k) csv += (k == 0 ? "" : ",") + c.fields[k];
    csv += "\n";
  }
  return csv;
}

std::string vcard_of(const contacts::Contact& c) {
  return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + c.fields[0] + "\r\nFN:" + c.fields[0] + " " +
         c.fields[1] + "\r\nN:" + c.fields[1] + ";" + c.fields[0] + ";;;\r\nADR:;;" + c.fields[2] +
         ";" + c.fields[3] + ";;;\r\nTEL:" + c.fields[6] + "\r\nEMAIL:" + c.fields[7] +
         "\r\nEND:VCARD\r\n";
}

std::vector<contacts::Contact> batch(const std::string& name, const std::string& last, int n) {
  std::vector<contacts::Contact> contacts;
  for (int k = 0; k < n; ++k)
    contacts.push_back(versioned(name + "x" + std::to_string(k), last, 1));
  return contacts;
}

std::vector<std::string> add_words(const contacts::Contact& c) {
  return {"add",    "--first",   c.fields[0], "--last",    c.fields[1], "--street", c.fields[2],
          "--city", c.fields[3], "--phone",   c.fields[6], "--email",   c.fields[7]};
}

// Each change of a writer that adds, edits (to version 2) and deletes by a fixed script, and the
// group's state after each: step k adds "<prefix>k", every third step edits the contact added
// two steps before, every fourth deletes the one added three steps before.
struct ScriptStep {
  enum Kind { add, edit, remove, add_edited } kind;
  std::string first;
};

std::vector<ScriptStep> script(const std::string& prefix, int adds) {
  std::vector<ScriptStep> steps;
  for (int k = 0; k < adds; ++k) {
    steps.push_back({ScriptStep::add, prefix + std::to_string(k)});
    if (k % 3 == 2) steps.push_back({ScriptStep::edit, prefix + std::to_string(k - 2)});
    if (k % 4 == 3) steps.push_back({ScriptStep::remove, prefix + std::to_string(k - 3)});
  }
  return steps;
}

// The same script as commands make it: with no edit command, an edit is a removal and then an
// addition of the edited contact, two states of the chain.
std::vector<ScriptStep> as_commands(const std::vector<ScriptStep>& steps) {
  std::vector<ScriptStep> commands;
  for (const ScriptStep& step : steps) {
    if (step.kind != ScriptStep::edit) {
      commands.push_back(step);
      continue;
    }
    commands.push_back({ScriptStep::remove, step.first});
    commands.push_back({ScriptStep::add_edited, step.first});
  }
  return commands;
}

std::vector<GroupState> chain_of(const std::vector<ScriptStep>& steps) {
  std::vector<GroupState> chain(1);
  for (const ScriptStep& step : steps) {
    GroupState next = chain.back();
    if (step.kind == ScriptStep::add) next[step.first] = 1;
    if (step.kind == ScriptStep::add_edited) next[step.first] = 2;
    if (step.kind == ScriptStep::edit && next.contains(step.first)) next[step.first] = 2;
    if (step.kind == ScriptStep::remove) next.erase(step.first);
    chain.push_back(next);
  }
  return chain;
}

// A long session, as the interactive address book holds one: opened once (waiting while another
// writer holds the book), each change kept on stable storage before the next, so its store
// is in durable mode and readers see the state of its last write-back. Runs in a child process;
// exits 0 when every change was kept.
pid_t start_session(const std::string& path, const std::vector<ScriptStep>& steps,
                    const std::string& last) {
  const pid_t child = ::fork();
  if (child != 0) return child;
  contacts::Book book = contacts::open_book(path, contacts::OpenRequest{});
  for (int tries = 0; book.state == contacts::BookState::in_use && tries < 200; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    book = contacts::open_book(path, contacts::OpenRequest{});
  }
  if (book.state != contacts::BookState::opened) ::_exit(3);
  std::map<std::string, int64_t> keys;
  for (const ScriptStep& step : steps) {
    bool done = true;
    if (step.kind == ScriptStep::add) {
      const contacts::StoredContact stored = contacts::store_contact(
          contacts::record_of(versioned(step.first, last, 1)), book.next_key);
      done = stored.stored;
      book.next_key = stored.key + 1;
      keys[step.first] = stored.key;
    } else if (keys.contains(step.first)) {
      const int64_t number = contacts::record_number_of_key(keys[step.first]);
      done = step.kind == ScriptStep::edit
                 ? contacts::replace_record(number,
                                            contacts::record_of(versioned(step.first, last, 2)))
                 : contacts::delete_record(number);
      if (step.kind == ScriptStep::remove) keys.erase(step.first);
    }
    if (!contacts::keep_change(book, done).kept) ::_exit(4);
  }
  store::db_close();
  ::_exit(0);
}

int exit_status_of(pid_t child) {
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::map<std::string, contacts::Contact> by_first_name(const std::vector<contacts::Contact>& all) {
  std::map<std::string, contacts::Contact> named;
  for (const contacts::Contact& contact : all) named[contact.fields[0]] = contact;
  return named;
}

class ReadersBesideWriters : public CommandLineTest {
 protected:
  std::string stop() const { return home + "/stop"; }
  std::string report(int k) const { return home + "/report" + std::to_string(k); }

  // Starts the two reader loops.
  void start_readers(const std::vector<Group>& groups, int least) {
    for (int k = 0; k < 2; ++k)
      readers_[k] = start_reader_loop(home, groups, stop(), report(k), least);
  }
  // Stops them; every run of each must have shown a state the book had.
  void expect_readers_saw_only_whole_states() {
    std::ofstream(stop()) << "";
    for (int k = 0; k < 2; ++k) {
      const ReaderReport result = finish_reader(readers_[k], report(k));
      EXPECT_EQ(result.faults, 0) << "reader " << k << " of " << result.runs
                                  << " runs; first: " << result.first_fault;
    }
  }

  pid_t readers_[2] = {-1, -1};
};

TEST_F(ReadersBesideWriters, EveryReaderRunShowsAStateTheBookHad) {
  const std::vector<contacts::Contact> initial = batch("I", "Ini", 5);
  write_file(home + "/initial.csv", csv_of(initial));
  ASSERT_EQ(run({"import", home + "/initial.csv"}).status, 0);
  const std::vector<ScriptStep> session = script("S", 40);
  const std::vector<ScriptStep> commands = as_commands(script("C", 12));
  const std::vector<contacts::Contact> imported = batch("M", "Imp", 3000);
  const std::vector<contacts::Contact> synced = batch("V", "Syn", 150);
  write_file(home + "/import.csv", csv_of(imported));
  std::filesystem::create_directory(home + "/vdir");
  for (const contacts::Contact& c : synced) {
    write_file(home + "/vdir/" + c.fields[0] + ".vcf", vcard_of(c));
  }
  std::vector<GroupState> waiting_chain(1);
  for (int k = 0; k < 15; ++k) {
    waiting_chain.push_back(waiting_chain.back());
    waiting_chain.back()["W" + std::to_string(k)] = 1;
  }
  GroupState initial_state;
  for (const contacts::Contact& c : initial) initial_state[c.fields[0]] = 1;
  start_readers({{"Ini", {initial_state}},
                 {"Ses", chain_of(session)},
                 {"Cmd", chain_of(commands)},
                 {"Wai", waiting_chain},
                 {"Imp", {}, imported.size()},
                 {"Syn", {}, synced.size()}},
                300);

  // A second writer adds all along, waiting (by default) whenever another holds the book.
  const pid_t waiting_writer = ::fork();
  if (waiting_writer == 0) {
    int failed = 0;
    for (int k = 0; k < 15; ++k) {
      failed += run_namewell(add_words(versioned("W" + std::to_string(k), "Wai", 1)), home).status;
    }
    ::_exit(failed == 0 ? 0 : 1);
  }
  EXPECT_EQ(exit_status_of(start_session(book(), session, "Ses")), 0) << "the session";
  for (const ScriptStep& step : commands) {
    const contacts::Contact c =
        versioned(step.first, "Cmd", step.kind == ScriptStep::add_edited ? 2 : 1);
    const Outcome changed = step.kind == ScriptStep::remove
                                ? run({"remove", "--first", c.fields[0], "--last", "Cmd"})
                                : run(add_words(c));
    EXPECT_EQ(changed.status, 0) << step.first << ": " << changed.err;
  }
  const Outcome sync = run({"sync", "--vdir", home + "/vdir"});
  EXPECT_EQ(sync.status, 0) << sync.err;
  const Outcome import = run({"import", home + "/import.csv"});
  EXPECT_EQ(import.status, 0) << import.err;
  EXPECT_EQ(exit_status_of(waiting_writer), 0) << "the writer that waits";
  expect_readers_saw_only_whole_states();

  std::map<std::string, contacts::Contact> expected = by_first_name(initial);
  for (const auto& list : {imported, synced}) {
    for (const contacts::Contact& c : list) expected[c.fields[0]] = c;
  }
  const std::pair<std::string, GroupState> last_states[] = {{"Ses", chain_of(session).back()},
                                                            {"Cmd", chain_of(commands).back()},
                                                            {"Wai", waiting_chain.back()}};
  for (const auto& [last, state] : last_states) {
    for (const auto& [first, version] : state) expected[first] = versioned(first, last, version);
  }
  EXPECT_TRUE(by_first_name(stored_contacts(book())) == expected) << "the book is what was done";
}

// Starts namewell with the words, its output thrown away.
pid_t start_namewell(const std::vector<std::string>& words, const std::string& home) {
  const pid_t child = ::fork();
  if (child == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);
    exec_namewell(words, home);
  }
  return child;
}

// Writers killed at random instants while readers read, then readers killed while writers
// write: no reader run fails or shows half of an import, the next command finds every import
// that completed and the killed one wholly or not at all, and nobody is left locked out.
TEST_F(ReadersBesideWriters, KillingAWriterOrAReaderLeavesEveryoneElseCorrect) {
  const std::vector<contacts::Contact> initial = batch("I", "Ini", 3);
  write_file(home + "/initial.csv", csv_of(initial));
  ASSERT_EQ(run({"import", home + "/initial.csv"}).status, 0);
  GroupState initial_state;
  for (const contacts::Contact& c : initial) initial_state[c.fields[0]] = 1;
  const size_t batch_size = 400;
  start_readers({{"Ini", {initial_state}}, {"Kil", {}, batch_size}}, 100);

  std::mt19937 random(22);
  std::set<int> kept;  // the imports the book holds
  int damaged = 0;
  int lost = 0;
  int half_done = 0;
  const auto import_words = [&](int k) {
    const std::string file = home + "/batch" + std::to_string(k) + ".csv";
    write_file(file, csv_of(batch("B" + std::to_string(k), "Kil", batch_size)));
    return std::vector<std::string>{"import", file};
  };
  const auto note_book = [&](int k) {
    const Listing listing = listing_of_json(run({"list", "--format", "json"}));
    if (!listing.read) {
      ++damaged;
      return;
    }
    std::map<int, size_t> counts;
    for (const contacts::Contact& c : listing.contacts) {
      if (c.fields[1] == "Kil") ++counts[std::stoi(c.fields[0].substr(1))];
    }
    for (const int held : kept) lost += counts[held] == batch_size ? 0 : 1;
    if (counts[k] != 0 && counts[k] != batch_size) ++half_done;
    if (counts[k] == batch_size) kept.insert(k);
  };
  for (int k = 0; k < 40; ++k) {
    const pid_t writer = start_namewell(import_words(k), home);
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 8000));
    ::kill(writer, SIGKILL);
    exit_status_of(writer);
    note_book(k);
  }
  int refused_writers = 0;
  for (int k = 40; k < 55; ++k) {
    const pid_t writer = start_namewell(import_words(k), home);
    std::vector<pid_t> readers;
    for (int r = 0; r < 3; ++r) readers.push_back(start_namewell({"list"}, home));
    for (const pid_t reader : readers) {
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 5000));
      ::kill(reader, SIGKILL);
      exit_status_of(reader);
    }
    refused_writers += exit_status_of(writer) == 0 ? 0 : 1;
    note_book(k);
  }
  expect_readers_saw_only_whole_states();
  EXPECT_EQ(damaged, 0);
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(half_done, 0);
  EXPECT_EQ(refused_writers, 0) << "killed readers kept a writer out";
  for (int k = 40; k < 55; ++k) EXPECT_TRUE(kept.contains(k)) << "import " << k;
  const Outcome after = run({"add", "--first", "Z", "--last", "Z", "--wait", "0"});
  EXPECT_EQ(after.status, 0) << "nobody holds the book: " << after.err;
}

}  // namespace
}  // namespace nw::cli_test
