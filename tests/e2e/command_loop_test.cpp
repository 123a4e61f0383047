// The prompt, the single-key commands and the ways the program ends, through the real binary.
#include <signal.h>
#include <termios.h>

#include "pty_driver.h"
#include "scenario.h"

namespace nw::e2e {
namespace {

// Lines end in \r\n because the terminal's output processing turns each \n into that pair; the run
// through pipes at the end of these tests expects plain \n.
constexpr const char* first_greeting =
    "Namewell address book\r\n"
    "It looks like You are using Namewell for the first time.\r\n"
    "Type n to add a new contact.\r\n";

using CommandLoop = HomeFolder;

TEST_F(CommandLoop, QuestionMarkWritesTheThreeHelpLines) {
  Session session;
  ASSERT_TRUE(start_at_home(session));
  ASSERT_TRUE(expect(session, "ready>"));
  type(session, "?");
  ASSERT_TRUE(expect(session, "ready>"));
  // The help starts right behind the prompt: the typed key is not echoed, and no line break comes
  // first.
  EXPECT_EQ(session.skipped,
            "The following commands can be used.\r\n"
            "Type the letter n to add a new contact.\r\n"
            "Type the capital N to search for a contact by name.\r\n");
  ASSERT_TRUE(quit(session));
  EXPECT_EQ(unmatched_output(session), "");
}

TEST_F(CommandLoop, KeysThatAreNoCommandWriteThePromptAgainOnTheSameLine) {
  Session session;
  ASSERT_TRUE(start_at_home(session));
  for (const char* key : {"x", "Q"}) {
    ASSERT_TRUE(expect(session, "ready>"));
    type(session, key);
  }
  ASSERT_TRUE(quit(session));
  // Comparing the whole screen also rules out an echoed key or a line break between the prompts.
  // The third prompt is the answer to Q.
  EXPECT_EQ(session.screen, std::string(first_greeting) + "ready>ready>ready>");
}

TEST_F(CommandLoop, KeysWithoutCharacterAreNoCommands) {
  // Up, F1 in both forms, F12, Delete, and a lone Escape.
  const char* const keys[] = {"\x1b[A", "\x1bOP", "\x1b[11~", "\x1b[24~", "\x1b[3~", "\x1b"};
  Session session;
  ASSERT_TRUE(start_at_home(session));
  ASSERT_TRUE(expect(session, "ready>"));
  // A sequence must count as one key. Were "\x1b[A" taken byte by byte, its three bytes would give
  // three prompts, and the surplus would pile up behind the matched one.
  for (const char* key : keys) {
    type(session, key);
    ASSERT_TRUE(expect(session, "ready>"));
    // Adding 1 skips the Escape byte, so the message stays printable; for the lone Escape it
    // leaves an empty string.
    EXPECT_EQ(session.skipped, "") << "key " << key + 1;
  }
  ASSERT_TRUE(quit(session));
  EXPECT_EQ(unmatched_output(session), "");
}

TEST_F(CommandLoop, QuitRestoresTheTerminalMode) {
  Session session;
  ASSERT_TRUE(start_at_home(session));
  ASSERT_TRUE(expect(session, "ready>"));
  struct termios waiting;
  // On Linux the controlling side reports the mode set on the program's side. The prompt was
  // matched first, so this is the mode while the program waits for a key.
  ASSERT_EQ(tcgetattr(session.terminal, &waiting), 0);
  EXPECT_EQ(waiting.c_lflag & (ICANON | ECHO | IEXTEN), 0u);
  // Ctrl-C must still raise its signal, so ISIG stays on; the suspend and quit characters, which
  // ISIG would also enable, are therefore switched off one by one.
  EXPECT_NE(waiting.c_lflag & ISIG, 0u);
  EXPECT_EQ(waiting.c_iflag & IXON, 0u);
  EXPECT_NE(waiting.c_oflag & OPOST, 0u);
  EXPECT_EQ(waiting.c_cc[VSUSP], _POSIX_VDISABLE);
  EXPECT_EQ(waiting.c_cc[VQUIT], _POSIX_VDISABLE);
  ASSERT_TRUE(quit(session));
  struct termios after;
  ASSERT_EQ(tcgetattr(session.terminal, &after), 0);
  EXPECT_EQ(after.c_lflag, session.start_mode.c_lflag);
  EXPECT_EQ(after.c_iflag, session.start_mode.c_iflag);
  EXPECT_EQ(after.c_cc[VSUSP], session.start_mode.c_cc[VSUSP]);
  EXPECT_EQ(after.c_cc[VQUIT], session.start_mode.c_cc[VQUIT]);
}

TEST_F(CommandLoop, SignalsRestoreTheTerminalModeAndEndTheProgram) {
  struct Case {
    const char* name;
    int signal_number;
    bool typed;  // sent as the interrupt character at the keyboard, not with kill()
  };
  const Case cases[] = {
      {"SIGTERM", SIGTERM, false}, {"SIGHUP", SIGHUP, false}, {"Ctrl-C", SIGINT, true}};
  for (const Case& c : cases) {
    Session session;
    ASSERT_TRUE(start_at_home(session)) << c.name;
    ASSERT_TRUE(expect(session, "ready>")) << c.name;
    if (c.typed) {
      // The terminal itself turns this byte into SIGINT, so this case also depends on ISIG being
      // left on.
      type(session, "\x03");
    } else {
      ::kill(session.pid, c.signal_number);
    }
    ASSERT_TRUE(wait_for_end(session)) << c.name;
    // The program must die by the signal itself: end_signal() gives 0 for an ordinary exit,
    // whatever its status.
    EXPECT_EQ(end_signal(session), c.signal_number) << c.name;
    struct termios after;
    ASSERT_EQ(tcgetattr(session.terminal, &after), 0) << c.name;
    EXPECT_EQ(after.c_lflag, session.start_mode.c_lflag) << c.name;
    EXPECT_EQ(after.c_iflag, session.start_mode.c_iflag) << c.name;
    EXPECT_EQ(after.c_cc[VSUSP], session.start_mode.c_cc[VSUSP]) << c.name;
  }
}

TEST_F(CommandLoop, WithoutKeyboardTheProgramSaysSoAndEndsWithStatus1) {
  const DetachedRun run = run_without_terminal(environment(), home);
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.output,
            "Namewell address book\n"
            "It looks like You are using Namewell for the first time.\n"
            "Type n to add a new contact.\n"
            "ready>I can't read the keyboard.\n"
            "I will now exit.\n");
  EXPECT_EQ(run.errors, "");
}

}  // namespace
}  // namespace nw::e2e
