// The address book under abrupt ends and hostile input: sessions killed or interrupted at random
// instants keep every contact whose dialogue had completed and leave a sound file, also when the
// kill falls inside an operation or the sync after it, and every restart greets as usual; very
// long lines, control characters, high bytes and input that ends early neither crash nor hang
// the program, and exactly the accepted bytes are stored.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "scenario.h"

namespace nw::e2e {
namespace {

// The contacts of a file by first name.
std::map<std::string, Fields> contacts_by_first_name(const StoredFile& stored) {
  std::map<std::string, Fields> contacts;
  for (const Fields& fields : stored.records) contacts[fields[0]] = fields;
  return contacts;
}

// The figures of a run of interrupted sessions.
struct Figures {
  int runs = 0;
  int sound_files = 0;
  int lost_completed = 0;  // contacts of finished dialogues missing from a sound file
  int in_flight_kept = 0;
  int in_flight_dropped = 0;
};

enum class Operation { add, remove, edit };

class Interrupted : public HomeFolder {
 protected:
  // Runs many short sessions of adds, deletes and edits, each ended by the signal at a random
  // instant shortly after the last key of a dialogue, and checks the file after each.
  Figures interrupt_sessions(int signal_number, int runs, unsigned seed) {
    std::mt19937 random(seed);
    std::map<std::string, Fields> completed;  // what the finished dialogues left in the file
    Figures figures;
    int next_name = 0;
    for (int run = 0; run < runs; ++run) {
      Session session;
      if (!start_at_home(session) || !at_prompt(session)) {
        ADD_FAILURE() << "run " << run << ": no prompt\n" << session.screen;
        return figures;
      }
      const int operations = 1 + static_cast<int>(random() % 5);
      std::optional<std::string> in_flight;
      for (int op = 0; op < operations; ++op) {
        const bool last = op == operations - 1;
        Operation kind = Operation::add;
        if (!completed.empty() && random() % 3 == 0) {
          kind = random() % 2 == 0 ? Operation::remove : Operation::edit;
        }
        std::string name;
        Fields fields;
        if (kind == Operation::add) {
          name = "P" + std::to_string(next_name++);
          fields = contact(name, "Q", "t" + std::to_string(run));
          if (!add_contact(session, fields)) break;
        } else {
          auto chosen = completed.begin();
          std::advance(chosen, static_cast<long>(random() % completed.size()));
          name = chosen->first;
          fields = chosen->second;
          if (!start_find(session, name, "Q") || !expect(session, "continue.")) break;
          if (kind == Operation::remove) {
            type(session, "d");
          } else {
            type(session, "e");
            fields[3] = "edited " + std::to_string(run);
            for (size_t k = 0; k < 8; ++k) {
              if (!expect(session, "unchanged.")) break;
              type(session, k == 3 ? fields[3] + "\r" : "\r");
            }
          }
        }
        if (last) {
          std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
          ::kill(session.pid, signal_number);
          in_flight = name;
          in_flight_kind_ = kind;
          break;
        }
        if (!at_prompt(session)) break;
        if (kind == Operation::remove) {
          completed.erase(name);
        } else {
          completed[name] = fields;
        }
      }
      if (!wait_for_end(session)) return figures;
      ++figures.runs;
      const StoredFile stored = read_stored(database_path());
      const std::map<std::string, Fields> stored_contacts = contacts_by_first_name(stored);
      if (!stored.sound) {
        // Only a kill inside an operation can damage the file; nothing more can be learnt from
        // it, so the next run starts again in an empty folder.
        std::remove(database_path().c_str());
        completed.clear();
        continue;
      }
      ++figures.sound_files;
      for (const auto& [first, fields] : completed) {
        const bool uncertain = in_flight && *in_flight == first;
        if (!uncertain && stored_contacts.count(first) == 0) ++figures.lost_completed;
      }
      if (in_flight) {
        const bool present = stored_contacts.count(*in_flight) > 0;
        const bool done = in_flight_kind_ == Operation::remove ? !present : present;
        ++(done ? figures.in_flight_kept : figures.in_flight_dropped);
      }
      completed = stored_contacts;
    }
    return figures;
  }

  Operation in_flight_kind_ = Operation::add;
};

void report(const char* what, const Figures& f) {
  std::printf(
      "%s: %d runs, %d sound files, %d completed contacts lost, in-flight dialogue done %d / "
      "not done %d\n",
      what, f.runs, f.sound_files, f.lost_completed, f.in_flight_kept, f.in_flight_dropped);
}

TEST_F(Interrupted, TerminationRequestsNeverLeaveAFileHalfChanged) {
  const Figures figures = interrupt_sessions(SIGTERM, 30, 7);
  report("SIGTERM", figures);
  EXPECT_EQ(figures.runs, 30);
  EXPECT_EQ(figures.sound_files, figures.runs);
  EXPECT_EQ(figures.lost_completed, 0);
}

TEST_F(Interrupted, KilledSessionsLoseNoCompletedContact) {
  // A kill can fall inside an operation, whose in-place writes then reach the file without the
  // blocks it appends; such a file is damaged and counted. Every sound file keeps every contact.
  const Figures figures = interrupt_sessions(SIGKILL, 40, 11);
  report("SIGKILL", figures);
  EXPECT_EQ(figures.runs, 40);
  EXPECT_EQ(figures.lost_completed, 0);
}

// Kills at random instants inside the last dialogue's operation and the sync after it: every
// restart must greet as usual, and the file must hold every completed dialogue and the last one
// wholly or not at all.
struct KillFigures {
  int runs = 0;
  int damaged = 0;
  int half_done = 0;
  int lost = 0;
  int refused_restarts = 0;
  int in_flight_done = 0;
};

class KilledInsideOperations : public HomeFolder {
 protected:
  KillFigures kill_sessions(int runs, unsigned seed) {
    std::mt19937 random(seed);
    std::map<std::string, Fields> book;
    KillFigures figures;
    for (int run = 0; run < runs; ++run) {
      Session session;
      if (!start_at_home(session) || !at_prompt(session)) {
        ADD_FAILURE() << "run " << run << ": no prompt\n" << session.screen;
        return figures;
      }
      // The dialogue in flight: an add, or an edit or a deletion of a stored contact.
      std::string name = "K" + std::to_string(run);
      Fields before{};
      Fields after = contact(name, "Q", "run " + std::to_string(run));
      const int kind = book.size() < 3 ? 0 : static_cast<int>(random() % 3);
      bool typed = false;
      if (kind == 0) {
        typed = add_contact(session, after);
      } else {
        auto chosen = book.begin();
        std::advance(chosen, static_cast<long>(random() % book.size()));
        name = chosen->first;
        before = chosen->second;
        after = before;
        if (start_find(session, name, "Q") && expect(session, "continue.")) {
          if (kind == 1) {
            type(session, "d");
            typed = true;
          } else {
            type(session, "e");
            after[6] = "phone " + std::to_string(run);
            typed = true;
            for (size_t k = 0; k < 8 && typed; ++k) {
              typed = expect(session, "unchanged.");
              if (typed) type(session, k == 6 ? after[6] + "\r" : "\r");
            }
          }
        }
      }
      if (!typed) {
        ADD_FAILURE() << "run " << run << ": the dialogue did not run\n" << session.screen;
        return figures;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 1500));
      ::kill(session.pid, SIGKILL);
      if (!wait_for_end(session)) return figures;
      ++figures.runs;

      Session restart;
      if (!start_at_home(restart) || !expect(restart, "Type the questionmark for help.") ||
          !at_prompt(restart) || !quit(restart)) {
        ++figures.refused_restarts;
        continue;
      }
      const StoredFile stored = read_stored(database_path());
      if (!stored.sound) {
        ++figures.damaged;
        continue;
      }
      std::map<std::string, Fields> now = contacts_by_first_name(stored);
      for (const auto& [first, fields] : book) {
        if (first == name) continue;
        const auto found = now.find(first);
        if (found == now.end() || found->second != fields) ++figures.lost;
      }
      const auto found = now.find(name);
      const bool done =
          kind == 1 ? found == now.end() : found != now.end() && found->second == after;
      const bool not_done = kind == 0   ? found == now.end()
                            : kind == 1 ? found != now.end() && found->second == before
                                        : found != now.end() && found->second == before;
      if (done) ++figures.in_flight_done;
      if (!done && !not_done) ++figures.half_done;
      if (now.size() != book.size() + (kind == 0 && done ? 1 : 0) - (kind == 1 && done ? 1 : 0)) {
        ++figures.half_done;
      }
      book = now;
    }
    return figures;
  }
};

TEST_F(KilledInsideOperations, NoDamagedFileNoHalfDoneOperationNoLossNoRefusedRestart) {
  // The prompt must first come with the book made, so the first restart finds a file.
  {
    Session session;
    ASSERT_TRUE(start_at_home(session));
    ASSERT_TRUE(at_prompt(session));
    ASSERT_TRUE(quit(session));
  }
  const KillFigures f = kill_sessions(120, 23);
  std::printf(
      "SIGKILL inside operations: %d runs, %d damaged files, %d half-done operations, %d lost "
      "completed contacts, %d refused restarts, in-flight dialogue done %d / not done %d\n",
      f.runs, f.damaged, f.half_done, f.lost, f.refused_restarts, f.in_flight_done,
      f.runs - f.in_flight_done - f.half_done);
  EXPECT_EQ(f.runs, 120);
  EXPECT_EQ(f.damaged, 0);
  EXPECT_EQ(f.half_done, 0);
  EXPECT_EQ(f.lost, 0);
  EXPECT_EQ(f.refused_restarts, 0);
}

class HostileInput : public HomeFolder {};

// Every byte except the line end, carriage return and Ctrl-Z, which the stream reading gives a
// meaning of its own, many times over.
std::string long_line_of_all_bytes() {
  std::string line;
  while (line.size() < 100000) {
    for (int b = 1; b < 256; ++b) {
      if (b != '\n' && b != '\r' && b != 26) line.push_back(static_cast<char>(b));
    }
  }
  return line;
}

TEST_F(HostileInput, ALongRedirectedLineOfEveryByteIsStoredExactly) {
  const std::string first = long_line_of_all_bytes();
  const std::string input_path = home + "/input";
  {
    std::ofstream input(input_path, std::ios::binary);
    input << first << "\nLee\n\n\n\n\n\n\n";
  }
  Session session;
  ASSERT_TRUE(start(session, environment(), home, input_path));
  ASSERT_TRUE(at_prompt(session));
  type(session, "n");
  ASSERT_TRUE(expect(session, "Email:"));
  ASSERT_TRUE(quit(session));
  const StoredFile stored = read_stored(database_path());
  ASSERT_TRUE(stored.sound);
  ASSERT_EQ(stored.records.size(), 1u);
  EXPECT_EQ(stored.records[0][0], first);
  EXPECT_EQ(stored.records[0][1], "Lee");
}

TEST_F(HostileInput, RedirectedInputEndingAtAnyFieldGivesEmptyFields) {
  for (int lines = 0; lines <= 8; ++lines) {
    std::remove(database_path().c_str());
    const std::string input_path = home + "/input";
    {
      std::ofstream input(input_path, std::ios::binary);
      for (int k = 0; k < lines; ++k) input << "f" << k << (k + 1 < lines ? "\n" : "");
    }
    Session session;
    ASSERT_TRUE(start(session, environment(), home, input_path));
    ASSERT_TRUE(at_prompt(session));
    type(session, "n");
    ASSERT_TRUE(expect(session, "Email:")) << lines;
    ASSERT_TRUE(quit(session)) << lines;
    const StoredFile stored = read_stored(database_path());
    ASSERT_TRUE(stored.sound) << lines;
    ASSERT_EQ(stored.records.size(), 1u) << lines;
    const Fields& fields = stored.records[0];
    for (int k = 0; k < 8; ++k) {
      EXPECT_EQ(fields[static_cast<size_t>(k)], k < lines ? "f" + std::to_string(k) : "")
          << lines << " lines, field " << k;
    }
  }
}

TEST_F(HostileInput, ControlAndHighBytesAtTheKeyboard) {
  Session session;
  ASSERT_TRUE(start_at_home(session));
  ASSERT_TRUE(at_prompt(session));
  type(session, "n");
  ASSERT_TRUE(expect(session, "First Name:"));
  // Control codes below 26 other than Backspace and Enter are ignored; 26 and up are collected.
  std::string typed;
  for (int b = 1; b < 26; ++b) {
    if (b != 3 && b != 8 && b != 10 && b != 13) typed.push_back(static_cast<char>(b));
  }
  typed += "A\x80\xC3\xA9\xFF\x1A";
  type(session, typed + "\r");
  ASSERT_TRUE(expect(session, "Last Name:"));
  type(session, "Lee\r");
  for (const char* prompt : {"Street Address:", "City:", "State:", "zip Code:", "Phone:"}) {
    ASSERT_TRUE(expect(session, prompt));
    type(session, "\r");
  }
  ASSERT_TRUE(expect(session, "Email:"));
  // A line far longer than the screen: only what fits up to column 78 is taken.
  type(session, std::string(300, 'x') + "\r");
  ASSERT_TRUE(quit(session));
  const StoredFile stored = read_stored(database_path());
  ASSERT_TRUE(stored.sound);
  ASSERT_EQ(stored.records.size(), 1u);
  EXPECT_EQ(stored.records[0][0], "A\x80\xC3\xA9\xFF\x1A");
  EXPECT_EQ(stored.records[0][7], std::string(78 - 6, 'x'));
}

TEST_F(HostileInput, TheKeyboardGoingAwayEndsTheProgram) {
  Session session;
  ASSERT_TRUE(start_at_home(session));
  ASSERT_TRUE(at_prompt(session));
  type(session, "n");
  ASSERT_TRUE(expect(session, "First Name:"));
  type(session, "Half");
  // Hanging up the terminal takes the keyboard and the screen away at once.
  ::close(session.terminal);
  session.terminal = -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!session.ended && std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(session.pid, &session.wait_status, WNOHANG) == session.pid) {
      session.ended = true;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  ASSERT_TRUE(session.ended) << "the program did not end";
  const StoredFile stored = read_stored(database_path());
  EXPECT_TRUE(stored.sound);
}

}  // namespace
}  // namespace nw::e2e
