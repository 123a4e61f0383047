// namewell browse: the full-screen browser (browse/browser.h) at the terminal.
//
// It opens the book as add does (created when missing, under the lock), takes the whole
// terminal and gives it back as it was found on every way out (platform/terminal.h). Each key
// redraws into a new screen buffer and writes only what differs from the one shown; a resize
// writes the whole screen afresh. Without a terminal it refuses in one line before it opens the
// book, exit status 2.
#include "browse/browser.h"
#include "cli/commands.h"
#include "cli/output.h"
#include "platform/terminal.h"
#include "screen/screen.h"
#include "terminal/keys.h"

namespace nw::cli {

namespace {

void show_changes(const screen::Screen& before, const screen::Screen& after, bool whole) {
  platform::write_output(whole ? screen::whole_screen(after)
                               : screen::changes_between(before, after));
}

int run_browse(const CommandContext& context, const ParsedOptions& options) {
  const std::string sort = options.value("sort").value_or(context.settings.browser.sort);
  if (!sort.empty() && sort != "first_name" && sort != "last_name") {
    return usage_error("browse --sort takes first_name or last_name, not \"" + sort + "\"");
  }
  platform::start_console();
  if (!platform::input_is_terminal()) {
    print_error("browse needs a terminal");
    return exit_failed;
  }
  int status = exit_ok;
  std::optional<contacts::Book> book =
      open_book_for_command(context, contacts::OpenRequest{}, &status);
  if (!book) return status;
  if (!platform::start_screen()) {
    print_error("browse needs a terminal");
    return exit_failed;
  }
  platform::ScreenSize size = platform::screen_size();
  browse::Browser browser =
      browse::open_browser(*book, platform::text_mode(), size.columns, size.rows);
  // The browser opens sorted by last name; its sort key turns it to first name.
  if (sort == "first_name") browse::press_key(browser, 's');
  screen::Screen shown = browse::draw(browser);
  show_changes(shown, shown, true);
  while (!browser.quit) {
    const int key = platform::read_screen_key();
    if (key < 0) break;
    const bool resized = key == terminal::key_resized;
    if (resized) {
      size = platform::screen_size();
      browse::resize(browser, size.columns, size.rows);
    }
    browse::press_key(browser, key);
    screen::Screen next = browse::draw(browser);
    show_changes(shown, next, resized);
    shown = std::move(next);
  }
  platform::end_screen();
  return exit_ok;
}

}  // namespace

Command browse_command() {
  return {.name = "browse",
          .summary = "browse, find, edit, add and delete contacts on a full screen",
          .syntax = {.options = {{.name = "sort",
                                  .value = "first_name|last_name",
                                  .help = "the name the list is sorted by (last_name by default)",
                                  .completes = Completes::choice}}},
          .run = run_browse};
}

}  // namespace nw::cli
