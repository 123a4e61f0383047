#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/terminal.h"
#include "platform/termination.h"
#include "terminal/keys.h"

namespace nw::platform {

namespace {

// How long the rest of an escape sequence may take to arrive after its first bytes; a terminal
// sends a whole sequence at once, a person pressing Escape and then another key is far slower.
constexpr int escape_wait_milliseconds = 100;

int keyboard_fd = -1;
struct termios found_mode;
volatile std::sig_atomic_t input_mode_set = 0;

terminal::KeyDecoder keyboard_decoder;
terminal::KeyDecoder input_decoder;

struct InputBuffer {
  unsigned char bytes[4096];
  ssize_t filled = 0;
  ssize_t next = 0;
};
InputBuffer input_buffer;

void restore_found_mode() {
  if (input_mode_set) {
    tcsetattr(keyboard_fd, TCSANOW, &found_mode);
    input_mode_set = 0;
  }
}

void enter_input_mode() {
  if (input_mode_set || keyboard_fd < 0) return;
  struct termios mode = found_mode;
  mode.c_lflag &= ~(ICANON | ECHO | IEXTEN);
  mode.c_lflag |= ISIG;
  mode.c_iflag &= ~IXON;
  mode.c_cc[VSUSP] = _POSIX_VDISABLE;
  mode.c_cc[VQUIT] = _POSIX_VDISABLE;
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  if (tcsetattr(keyboard_fd, TCSANOW, &mode) == 0) input_mode_set = 1;
}

// One byte from fd; -1 at its end or on a failure.
int read_byte(int fd) {
  unsigned char byte;
  for (;;) {
    const ssize_t n = ::read(fd, &byte, 1);
    if (n == 1) return byte;
    if (n < 0 && errno == EINTR) continue;
    return -1;
  }
}

bool byte_arrives_soon(int fd) {
  struct pollfd waiting {
    fd, POLLIN, 0
  };
  for (;;) {
    const int ready = ::poll(&waiting, 1, escape_wait_milliseconds);
    if (ready >= 0) return ready > 0;
    if (errno != EINTR) return false;
  }
}

// The full screen: the alternate screen, wrapping off, on entry; everything back on leaving.
constexpr char enter_screen_bytes[] = "\x1b[?1049h\x1b[?7l\x1b[2J";
constexpr char leave_screen_bytes[] = "\x1b[0m\x1b[2J\x1b[?7h\x1b[?25h\x1b[?1049l";
volatile std::sig_atomic_t screen_taken = 0;
// Written to by the SIGWINCH handler, so that a wait for a key also ends at a resize.
int resize_pipe[2] = {-1, -1};
constexpr int crash_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Async-signal-safe: the termination and crash paths call it.
void leave_screen() {
  if (screen_taken == 0) return;
  screen_taken = 0;
  const ssize_t ignored = ::write(STDOUT_FILENO, leave_screen_bytes, sizeof leave_screen_bytes - 1);
  (void)ignored;
}

void give_terminal_back() {
  leave_screen();
  restore_found_mode();
}

void on_resize(int) {
  const int saved_errno = errno;
  const char byte = 1;
  const ssize_t ignored = ::write(resize_pipe[1], &byte, 1);
  (void)ignored;
  errno = saved_errno;
}

// A fatal signal gives the terminal back, then ends the process by the signal's default action.
void on_crash(int signal_number) {
  give_terminal_back();
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

void catch_with(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
}

bool make_resize_pipe() {
  if (resize_pipe[0] >= 0) return true;
  if (::pipe(resize_pipe) != 0) return false;
  for (int fd : resize_pipe) {
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
  }
  return true;
}

// Empties the resize pipe; true when it held a report.
bool take_resize_reports() {
  char bytes[64];
  bool any = false;
  while (::read(resize_pipe[0], bytes, sizeof bytes) > 0) any = true;
  return any;
}

int read_terminal_key(int fd, terminal::KeyDecoder& decoder) {
  for (;;) {
    const int key = terminal::take_key(decoder);
    if (key >= 0) return key;
    if (terminal::awaits_more_bytes(decoder) && !byte_arrives_soon(fd)) {
      terminal::end_of_pause(decoder);
      continue;
    }
    const int byte = read_byte(fd);
    if (byte < 0) return -1;
    terminal::decode_byte(decoder, static_cast<uint8_t>(byte));
  }
}

// The character set of the environment's LC_CTYPE locale (LC_ALL, LC_CTYPE, LANG), as
// setlocale(LC_CTYPE, "") would select it. The locale is looked at through a locale object of
// its own, so the process keeps the C locale and nothing else changes behaviour with it. A
// locale that is not installed counts as the C locale: byte mode.
terminal::TextMode environment_text_mode() {
  const locale_t environment = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (environment == static_cast<locale_t>(0)) return terminal::TextMode::bytes;
  const bool utf8 = std::strcmp(::nl_langinfo_l(CODESET, environment), "UTF-8") == 0;
  ::freelocale(environment);
  return utf8 ? terminal::TextMode::utf8 : terminal::TextMode::bytes;
}

}  // namespace

void start_console() {
  keyboard_fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (keyboard_fd >= 0 && tcgetattr(keyboard_fd, &found_mode) != 0) {
    ::close(keyboard_fd);
    keyboard_fd = -1;
  }
  // Termination requests restore the mode too; they share the one handler that also keeps them
  // from cutting a database change short.
  handle_termination(restore_found_mode);
  if (keyboard_fd >= 0) std::atexit(restore_found_mode);
  // The input mode holds from the start, so a key typed as soon as the first prompt shows is
  // neither echoed nor held back by the terminal's own line editing.
  enter_input_mode();
}

terminal::TextMode text_mode() {
  static const terminal::TextMode found = environment_text_mode();
  return found;
}

void write_output(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

int read_keyboard_key() {
  if (keyboard_fd < 0) return -1;
  return read_terminal_key(keyboard_fd, keyboard_decoder);
}

bool input_is_terminal() {
  return ::isatty(STDIN_FILENO) == 1;
}

int read_input_key() {
  return read_terminal_key(STDIN_FILENO, input_decoder);
}

bool start_screen() {
  if (keyboard_fd < 0 || ::isatty(STDOUT_FILENO) != 1 || !make_resize_pipe()) return false;
  enter_input_mode();
  catch_with(SIGWINCH, on_resize);
  for (int signal_number : crash_signals) catch_with(signal_number, on_crash);
  static bool cleanups_added = false;
  if (!cleanups_added) {
    also_at_termination(leave_screen);
    std::atexit(leave_screen);
    cleanups_added = true;
  }
  screen_taken = 1;
  write_output(enter_screen_bytes);
  return true;
}

void end_screen() {
  give_terminal_back();
}

ScreenSize screen_size() {
  struct winsize size {};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
    return ScreenSize{};
  }
  return ScreenSize{size.ws_col, size.ws_row};
}

int read_screen_key(int wait_milliseconds) {
  for (;;) {
    if (take_resize_reports()) return terminal::key_resized;
    const int key = terminal::take_key(keyboard_decoder);
    if (key >= 0) return key;
    if (terminal::awaits_more_bytes(keyboard_decoder) && !byte_arrives_soon(keyboard_fd)) {
      terminal::end_of_pause(keyboard_decoder);
      continue;
    }
    struct pollfd waiting[2] = {{keyboard_fd, POLLIN, 0}, {resize_pipe[0], POLLIN, 0}};
    const int ready = ::poll(waiting, 2, wait_milliseconds);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (ready == 0) return terminal::key_idle;
    if ((waiting[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    const int byte = read_byte(keyboard_fd);
    if (byte < 0) return -1;
    terminal::decode_byte(keyboard_decoder, static_cast<uint8_t>(byte));
  }
}

int read_input_byte() {
  InputBuffer& buffer = input_buffer;
  while (buffer.next == buffer.filled) {
    const ssize_t n = ::read(STDIN_FILENO, buffer.bytes, sizeof buffer.bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    buffer.filled = n;
    buffer.next = 0;
  }
  return buffer.bytes[buffer.next++];
}

}  // namespace nw::platform
