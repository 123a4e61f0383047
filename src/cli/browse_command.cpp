// namewell browse: the full-screen browser (browse/browser.h) at the terminal.
//
// The book is read as the commands that only read it do, and written only for the moment of a
// save, through the same opening (and wait for another writer, --wait) as the command line's
// writers, so other programs write beside an open browser. A book that cannot be read is
// refused in one line before the terminal is taken, as list refuses it; a missing book shows an
// empty list, and the first contact saved makes the file. The browser takes the whole terminal
// and gives it back as it was found on every way out (platform/terminal.h); it looks at the
// book's stamp every half second while no key comes, so another program's change shows within
// a second. Each key redraws into a new screen buffer and writes only what differs from the one
// shown; a resize, and the return from the mail program, write the whole screen afresh.
// Without a terminal it refuses in one line before it opens the book, exit status 2. The
// configuration's [browser.colours] are shown where --color and the terminal allow (never with
// NO_COLOR set or TERM=dumb unless --color always); without them the screen holds no colour code.
#include "browse/book_file.h"
#include "browse/browser.h"
#include "cli/commands.h"
#include "cli/output.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "screen/screen.h"
#include "terminal/keys.h"

namespace nw::cli {

namespace {

constexpr int watch_milliseconds = 500;
constexpr OptionRule fields_option{
    .name = "fields",
    .value = "COLUMNS",
    .help = "the list's columns, in order, as name,email,phone,city (the default)"};
constexpr OptionRule sort_option{.name = "sort",
                                 .value = "first_name|last_name",
                                 .help = "the name the list is sorted by (last_name by default)",
                                 .completes = Completes::choice};
constexpr OptionRule colour_option{
    .name = "color",
    .value = "auto|always|never",
    .help = "show the configured colours (auto: unless NO_COLOR is set or TERM is dumb)",
    .completes = Completes::choice};

void show_changes(const screen::Screen& before, const screen::Screen& after, bool whole) {
  platform::write_output(whole ? screen::whole_screen(after)
                               : screen::changes_between(before, after));
}

// The mail program: the configuration's mail_command, else $MAILER, else none (the browser
// then says so).
std::string mail_command(const CommandContext& context) {
  if (!context.settings.mail_command.empty()) return context.settings.mail_command;
  return platform::environment_variable("MAILER").value_or("");
}

// The columns of --fields, else of the configuration, else the browser's own; nothing (after
// reporting why) for a name that is none of the columns.
std::optional<std::vector<browse::ColumnKind>> columns_for(const CommandContext& context,
                                                           const ParsedOptions& options,
                                                           int* status) {
  std::string list;
  if (const std::optional<std::string> fields = options.value(fields_option.name)) {
    list = *fields;
  } else {
    for (const std::string& name : context.settings.browser.columns) {
      list += (list.empty() ? "" : ",") + name;
    }
    if (list.empty()) return browse::Settings{}.columns;
  }
  std::string bad;
  std::vector<browse::ColumnKind> columns = browse::columns_named(list, &bad);
  if (columns.empty()) {
    *status = usage_error("browse --fields: \"" + bad + "\" is none of " + browse::column_names());
    return std::nullopt;
  }
  return columns;
}

// The screen's colour of a name the configuration takes (config::colour_names()).
screen::Colour colour_named(std::string_view name) {
  constexpr std::pair<std::string_view, screen::Colour> colours[] = {
      {"black", screen::Colour::black}, {"red", screen::Colour::red},
      {"green", screen::Colour::green}, {"yellow", screen::Colour::yellow},
      {"blue", screen::Colour::blue},   {"magenta", screen::Colour::magenta},
      {"cyan", screen::Colour::cyan},   {"white", screen::Colour::white},
  };
  for (const auto& [known, colour] : colours) {
    if (name == known) return colour;
  }
  return screen::Colour::standard;  // "default": the terminal's own
}

screen::Paint paint_of(const config::Colour& colour) {
  return {colour_named(colour.foreground), colour_named(colour.background)};
}

// Whether the terminal is to show colours: --color always or never, else (auto) unless
// NO_COLOR is set to anything or TERM says the terminal is dumb.
bool shows_colour(std::string_view choice) {
  if (choice != "auto") return choice == "always";
  if (!platform::environment_variable("NO_COLOR").value_or("").empty()) return false;
  return platform::environment_variable("TERM").value_or("") != "dumb";
}

// Runs the mail program on the browser's address with the terminal given back meanwhile.
void run_mail_program(browse::Browser& browser) {
  platform::end_screen();
  const std::optional<int> status =
      platform::run_with_argument(browser.settings.mail_command, browser.mail_to);
  platform::start_screen();
  browse::mail_ended(browser, status);
}

int run_browse(const CommandContext& context, const ParsedOptions& options) {
  const std::string sort = options.value(sort_option.name).value_or(context.settings.browser.sort);
  if (!sort.empty() && sort != "first_name" && sort != "last_name") {
    return usage_error("browse --sort takes first_name or last_name, not \"" + sort + "\"");
  }
  const std::string colour = options.value(colour_option.name).value_or("auto");
  if (colour != "auto" && colour != "always" && colour != "never") {
    return usage_error("browse --color takes auto, always or never, not \"" + colour + "\"");
  }
  int status = exit_ok;
  std::optional<std::vector<browse::ColumnKind>> columns = columns_for(context, options, &status);
  if (!columns) return status;
  browse::Colours colours;
  if (shows_colour(colour)) {
    const config::BrowserColours& configured = context.settings.colours;
    colours = {paint_of(configured.header), paint_of(configured.selection),
               paint_of(configured.status)};
  }
  browse::Settings settings{.columns = std::move(*columns),
                            .mail_command = mail_command(context),
                            .sort_by_first_name = sort == "first_name",
                            .colours = colours};
  platform::start_console();
  if (!platform::input_is_terminal()) {
    print_error("browse needs a terminal");
    return exit_failed;
  }
  browse::BookFile book(context.path, [&context](contacts::OpenRequest request) {
    return open_book_waiting(context, request);
  });
  browse::Reading first = book.read();
  if (!first.read) {
    const int status = report_unusable(context, first.state, first.reason);
    return status == exit_ok ? exit_failed : status;
  }
  if (!platform::start_screen()) {
    print_error("browse needs a terminal");
    return exit_failed;
  }
  platform::ScreenSize size = platform::screen_size();
  browse::Browser browser = browse::open_browser(book, std::move(first), std::move(settings),
                                                 platform::text_mode(), size.columns, size.rows);
  screen::Screen shown = browse::draw(browser);
  show_changes(shown, shown, true);
  while (!browser.quit) {
    const int key = platform::read_screen_key(watch_milliseconds);
    if (key < 0) break;
    const bool resized = key == terminal::key_resized;
    if (resized) {
      size = platform::screen_size();
      browse::resize(browser, size.columns, size.rows);
    }
    browse::press_key(browser, key);
    bool whole = resized;
    if (!browser.mail_to.empty()) {
      run_mail_program(browser);
      whole = true;
    }
    screen::Screen next = browse::draw(browser);
    if (whole ||
        !(next.cells == shown.cells && next.cursor_row == shown.cursor_row &&
          next.cursor_column == shown.cursor_column && next.cursor_shown == shown.cursor_shown)) {
      show_changes(shown, next, whole);
    }
    shown = std::move(next);
  }
  platform::end_screen();
  return exit_ok;
}

}  // namespace

Command browse_command() {
  return {.name = "browse",
          .summary = "browse, find, edit, add and delete contacts on a full screen",
          .syntax = {.options = {fields_option, sort_option, colour_option, wait_option}},
          .details = "The columns --fields takes: " + browse::column_names() +
                     ".\n? shows every key. m runs the configuration's mail_command, else the\n"
                     "program MAILER names, with the contact's address. A save waits up to\n"
                     "--wait SECONDS for another writer.\n",
          .run = run_browse};
}

}  // namespace nw::cli
