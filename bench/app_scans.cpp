// The scans of the add and find dialogues and the command line's searches (text that nothing
// holds, two words of which one is typed with an accent, a phone number's digits), made with the
// address book's own contacts and interchange libraries; and the full-screen browser's first
// screen and filter keystroke, made with its own logic and screen buffer (the bytes it would
// write, without a terminal).
#include "app_scans.h"

#include <chrono>
#include <cstdio>
#include <string>

#include "browse/book_file.h"
#include "browse/browser.h"
#include "terminal/keys.h"

#include "cli/book_search.h"
#include "contacts.h"
#include "contacts/book.h"
#include "engine.h"
#include "interchange/search.h"
#include "screen/screen.h"

namespace nw::bench {
namespace {

constexpr int scan_repeats = 5;

// The find dialogue without its questions: visits every record and counts the matches.
int64_t count_matches(contacts::Book& book, const Value& first_name, const Value& last_name) {
  const int64_t count = contacts::record_count();
  int64_t matches = 0;
  for (int64_t i = 1; i <= count; ++i) {
    if (contacts::contact_named(book, i, first_name, last_name)) ++matches;
  }
  return matches;
}

// The command line's search without its output: every field of every contact against a query's
// words, ignoring case and accents; counts the contacts that match.
int64_t count_matching(const std::string& query) {
  const interchange::SearchNeedle needle = interchange::make_search_needle(query);
  return static_cast<int64_t>(cli::contacts_containing(&needle).size());
}

template <typename Scan>
double mean_ns(Scan scan) {
  double total = 0;
  for (int r = 0; r < scan_repeats; ++r) {
    const auto start = std::chrono::steady_clock::now();
    scan();
    const auto stop = std::chrono::steady_clock::now();
    total += std::chrono::duration<double, std::nano>(stop - start).count();
  }
  return total / scan_repeats;
}

double elapsed_ns(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

browse::BookFile book_file_at(const std::string& path) {
  return browse::BookFile(
      path, [path](contacts::OpenRequest request) { return contacts::open_book(path, request); });
}

browse::Browser browser_on(browse::BookFile& file) {
  return browse::open_browser(file, file.read(), browse::Settings{}, terminal::TextMode::utf8, 80,
                              24);
}

// From opening the book to the bytes of the browser's first screen at 80 x 24; the mean of 5.
double first_screen_ns(const std::string& path, size_t* screen_bytes) {
  double total = 0;
  for (int r = 0; r < scan_repeats; ++r) {
    const auto start = std::chrono::steady_clock::now();
    browse::BookFile file = book_file_at(path);
    const browse::Browser browser = browser_on(file);
    *screen_bytes = screen::whole_screen(browse::draw(browser)).size();
    total += elapsed_ns(start);
  }
  return total / scan_repeats;
}

// One letter typed into the browser's empty filter (every contact looked at), and the bytes that
// redraw what it changed; the mean of 5 letters that each start a filter afresh.
double filter_keystroke_ns(const std::string& path, size_t* redraw_bytes) {
  browse::BookFile file = book_file_at(path);
  browse::Browser browser = browser_on(file);
  browse::press_key(browser, '/');
  screen::Screen shown = browse::draw(browser);
  double total = 0;
  for (int r = 0; r < scan_repeats; ++r) {
    const auto start = std::chrono::steady_clock::now();
    browse::press_key(browser, "nmkxq"[r]);
    screen::Screen next = browse::draw(browser);
    *redraw_bytes = screen::changes_between(shown, next).size();
    total += elapsed_ns(start);
    browse::press_key(browser, 127);  // back to the empty filter, not timed
    shown = browse::draw(browser);
  }
  return total / scan_repeats;
}

// `u` after a deletion (the deletion not timed): the contact written back and the screen redrawn.
double undo_ns(const std::string& path, bool* undone) {
  browse::BookFile file = book_file_at(path);
  browse::Browser browser = browser_on(file);
  double total = 0;
  *undone = true;
  for (int r = 0; r < scan_repeats; ++r) {
    browse::press_key(browser, 'd');
    browse::press_key(browser, 'y');
    const size_t after_deletion = browser.list.sorted.size();
    const auto start = std::chrono::steady_clock::now();
    browse::press_key(browser, 'u');
    (void)browse::draw(browser);
    total += elapsed_ns(start);
    *undone = *undone && browser.list.sorted.size() == after_deletion + 1;
  }
  return total / scan_repeats;
}

// Another program adds a contact (not timed); the browser's next look reads the book again, keeps
// its cursor and redraws.
double outside_change_ns(const std::string& path, bool* seen) {
  browse::BookFile file = book_file_at(path);
  browse::Browser browser = browser_on(file);
  browse::BookFile other = book_file_at(path);
  double total = 0;
  *seen = true;
  for (int r = 0; r < scan_repeats; ++r) {
    contacts::Contact contact;
    contact[contacts::first_name] = "Outside" + std::to_string(r);
    const size_t before = browser.list.sorted.size();
    other.write({browse::Change{0, {}, contact, {}, {}}}, false);
    const auto start = std::chrono::steady_clock::now();
    browse::press_key(browser, terminal::key_idle);
    (void)browse::draw(browser);
    total += elapsed_ns(start);
    *seen = *seen && browser.list.sorted.size() == before + 1;
  }
  return total / scan_repeats;
}

}  // namespace

std::vector<Row> run_app_scans(const std::string& folder) {
  const Engine engine = store_engine();
  const std::string path = folder + "/contacts.edb";
  engine.create(path);
  for (int64_t key = 1; key <= app_contacts; ++key) {
    engine.insert(key, contact_for(key, ContactForm::original));
  }
  engine.close();
  // Opened again as the address book opens it, for the book the scans by name work on.
  contacts::Book book = contacts::open_book(path, contacts::OpenRequest{false, false});
  const Value stored = contact_for(7, ContactForm::original);
  bool duplicate = true;
  int64_t matches = 0;
  const double add_ns = mean_ns(
      [&] { duplicate = contacts::contact_exists(book, Value("Nobody"), Value("Nowhere")); });
  const double find_ns =
      mean_ns([&] { matches = count_matches(book, stored.element(1), stored.element(2)); });
  int64_t containing = 1;
  const double search_ns = mean_ns([&] { containing = count_matching("no such text"); });
  // Two words, one typed with an accent, that one contact in every 1024 holds; and a phone
  // number typed without its dash ("555-0007").
  int64_t by_words = 0;
  const double words_ns = mean_ns([&] { by_words = count_matching("lée0007 ann0007"); });
  int64_t by_digits = 0;
  const double digits_ns = mean_ns([&] { by_digits = count_matching("5550007"); });
  engine.close();
  size_t redraw_bytes = 0;
  const double keystroke_ns = filter_keystroke_ns(path, &redraw_bytes);
  size_t screen_bytes = 0;
  const double first_ns = first_screen_ns(path, &screen_bytes);
  bool undone = false;
  const double undo_time_ns = undo_ns(path, &undone);
  bool seen = false;
  const double outside_ns = outside_change_ns(path, &seen);
  const int64_t holders = (app_contacts - 7) / 1024 + 1;  // keys 7, 7 + 1024, ...
  if (duplicate || matches == 0 || containing != 0 || by_words != holders || by_digits != holders ||
      screen_bytes == 0 || redraw_bytes == 0 || !undone || !seen) {
    std::fprintf(stderr, "warning: the scans gave wrong results\n");
  }
  return {Row{"A1", app_contacts, engine.name, add_ns},
          Row{"A2", app_contacts, engine.name, find_ns},
          Row{"A3", app_contacts, engine.name, search_ns},
          Row{"A4", app_contacts, engine.name, words_ns},
          Row{"A5", app_contacts, engine.name, digits_ns},
          Row{"B1", app_contacts, engine.name, first_ns},
          Row{"B2", app_contacts, engine.name, keystroke_ns},
          Row{"B3", app_contacts, engine.name, undo_time_ns},
          Row{"B4", app_contacts, engine.name, outside_ns}};
}

}  // namespace nw::bench
