/*
 * Tests the path from terminal bytes to a finished input line. Bytes go into a KeyDecoder, which
 * gives key codes, and edit_line applies those to a LineEditor and returns the echo for the
 * screen. The decoder tests use the first half alone; the editor tests run both and compare echo,
 * stored line and cursor column. A decoder holds back bytes that may still become a sequence, so
 * its keys are taken until it answers -1, and an Escape that nothing follows waits for
 * end_of_pause.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/keys.h"
#include "terminal/line_editor.h"
#include "terminal/text_mode.h"

namespace nw::terminal {
namespace {

// The keys that a run of bytes gives when they arrive together (no pause inside them).
std::vector<int> keys_of(const std::string& bytes) {
  KeyDecoder decoder;
  for (char c : bytes) decode_byte(decoder, static_cast<uint8_t>(c));
  std::vector<int> keys;
  // One byte may release several keys, as x after Escape gives 27 and x, so the loop runs until
  // the negative answer for none. An unfinished sequence at the end stays in the decoder, since
  // end_of_pause is not called here.
  for (int key = take_key(decoder); key >= 0; key = take_key(decoder)) keys.push_back(key);
  return keys;
}

struct SequenceCase {
  const char* bytes;
  int key;
};

TEST(KeyDecoder, TerminalSequencesGiveScanCodes) {
  // Several spellings lead to one key: ESC [ H, ESC O H, ESC [ 1 ~ and ESC [ 7 ~ all give 256 +
  // 71. A modifier parameter is dropped, so ESC [ 1;5A is the same key as ESC [ A. Codes below 256
  // are characters, as with ESC O p, which gives '0'.
  const SequenceCase cases[] = {
      {"\x1b[A", 256 + 72},    {"\x1b[B", 256 + 80},    {"\x1b[C", 256 + 77},
      {"\x1b[D", 256 + 75},    {"\x1bOA", 256 + 72},    {"\x1bOD", 256 + 75},
      {"\x1b[H", 256 + 71},    {"\x1b[F", 256 + 79},    {"\x1bOH", 256 + 71},
      {"\x1b[1~", 256 + 71},   {"\x1b[7~", 256 + 71},   {"\x1b[4~", 256 + 79},
      {"\x1b[8~", 256 + 79},   {"\x1b[2~", 256 + 82},   {"\x1b[3~", 256 + 83},
      {"\x1b[5~", 256 + 73},   {"\x1b[6~", 256 + 81},   {"\x1bOP", 256 + 59},
      {"\x1bOS", 256 + 62},    {"\x1b[11~", 256 + 59},  {"\x1b[15~", 256 + 63},
      {"\x1b[17~", 256 + 64},  {"\x1b[21~", 256 + 68},  {"\x1b[23~", 256 + 133},
      {"\x1b[24~", 256 + 134}, {"\x1b[[A", 256 + 59},   {"\x1b[[E", 256 + 63},
      {"\x1b[1;5A", 256 + 72}, {"\x1b[1;2P", 256 + 59}, {"\x1b[3;5~", 256 + 83},
      {"\x1b[5$", 256 + 73},   {"\x1bOM", 13},          {"\x1bOp", '0'},
      {"\x1b[Z", 256 + 15},
  };
  for (const SequenceCase& c : cases) {
    // The one-element vector also rejects surplus keys. Adding 1 skips the Escape byte, so a
    // failure message does not send the sequence to the terminal that prints it.
    EXPECT_EQ(keys_of(c.bytes), std::vector<int>{c.key}) << "bytes " << c.bytes + 1;
  }
}

TEST(KeyDecoder, UnknownSequencesAreOneKeyWithoutCharacter) {
  EXPECT_EQ(keys_of("\x1b[Y"), std::vector<int>{256});
  EXPECT_EQ(keys_of("\x1b[99~"), std::vector<int>{256});
  // A byte that cannot continue a sequence ends it and counts on its own.
  EXPECT_EQ(keys_of("\x1b[1\x7f"), (std::vector<int>{256, 127}));
  // A sequence that never ends does not swallow what follows without limit.
  const std::vector<int> keys = keys_of("\x1b[" + std::string(40, '1') + "x");
  // front() and back() are undefined on an empty vector. Only the two ends are checked, so the
  // length at which the decoder gives up stays free.
  ASSERT_FALSE(keys.empty());
  EXPECT_EQ(keys.front(), 256);
  EXPECT_EQ(keys.back(), 'x');
}

TEST(KeyDecoder, PlainBytesAreTheirOwnCodes) {
  EXPECT_EQ(keys_of("aQ?\x1a\x1c\xe9\r"), (std::vector<int>{'a', 'Q', '?', 26, 28, 0xe9, 13}));
  EXPECT_EQ(keys_of("\x1b[Aq"), (std::vector<int>{256 + 72, 'q'}));
}

TEST(KeyDecoder, EscapeAloneNeedsThePause) {
  KeyDecoder decoder;
  decode_byte(decoder, 27);
  // Escape may be the key itself or the start of a sequence, so no key is given until a further
  // byte or the pause decides.
  EXPECT_TRUE(awaits_more_bytes(decoder));
  EXPECT_EQ(take_key(decoder), -1);
  end_of_pause(decoder);
  EXPECT_FALSE(awaits_more_bytes(decoder));
  EXPECT_EQ(take_key(decoder), 27);
  EXPECT_EQ(take_key(decoder), -1);
}

TEST(KeyDecoder, PauseInsideASequenceGivesEscapeAndTheBytes) {
  KeyDecoder decoder;
  for (char c : std::string("\x1b[1")) decode_byte(decoder, static_cast<uint8_t>(c));
  // The pause breaks the sequence into its single bytes, in order, whereas a complete but unknown
  // sequence gives one 256.
  end_of_pause(decoder);
  EXPECT_EQ(take_key(decoder), 27);
  EXPECT_EQ(take_key(decoder), '[');
  EXPECT_EQ(take_key(decoder), '1');
  EXPECT_EQ(take_key(decoder), -1);
}

TEST(KeyDecoder, EscapeBeforeAnOrdinaryByteIsTheEscapeKey) {
  EXPECT_EQ(keys_of("\x1bx"), (std::vector<int>{27, 'x'}));
  // The second Escape settles the first as a key and starts a sequence of its own.
  EXPECT_EQ(keys_of("\x1b\x1b[A"), (std::vector<int>{27, 256 + 72}));
}

// Feeds bytes as they arrive from a terminal; returns the echo written on the screen.
std::string type(LineEditor& editor, const std::string& bytes) {
  // The decoder is new in each call, so a sequence must not be split over two calls; the editor's
  // column and text carry on.
  KeyDecoder decoder;
  std::string echo;
  for (char c : bytes) {
    decode_byte(decoder, static_cast<uint8_t>(c));
    for (int key = take_key(decoder); key >= 0; key = take_key(decoder)) {
      echo += edit_line(editor, key);
    }
  }
  return echo;
}

struct EditCase {
  const char* name;
  int start_column;
  std::string typed;
  std::string echo;
  std::string line;
};

TEST(LineEditor, EditsTheLineAsTyped) {
  // Erasing echoes "\b \b": a step left, a blank over the character, a step left again. Enter adds
  // a newline to the line but nothing to the echo. A literal is split after \x7f because a
  // following e or a would be read as another hex digit.
  const EditCase cases[] = {
      {"letters and Enter", 1, "Lee\r", "Lee", "Lee\n"},
      {"line feed ends too", 1, "Lee\n", "Lee", "Lee\n"},
      {"Enter alone", 12, "\r", "", "\n"},
      {"backspace 127", 1,
       "Lex\x7f"
       "e\r",
       "Lex\b \be", "Lee\n"},
      {"backspace 8", 1, "Lex\be\r", "Lex\b \be", "Lee\n"},
      {"left key erases", 1, "Lex\x1b[De\r", "Lex\b \be", "Lee\n"},
      {"erase on empty line", 1,
       "\x7f\x7f"
       "a\r",
       "a", "a\n"},
      {"control keys ignored", 1, "a\x01\x07\x19\tb\r", "ab", "ab\n"},
      {"other keys ignored", 1, "a\x1b[A\x1b[C\x1bOP\x1b[3~b\r", "ab", "ab\n"},
      {"high codes, Ctrl-\\ and Escape collected", 1, "\xe9\x1c\x1b\x1b[A\r", "\xe9\x1c\x1b",
       "\xe9\x1c\x1b\n"},
  };
  for (const EditCase& c : cases) {
    LineEditor editor = start_line(c.start_column);
    EXPECT_EQ(type(editor, c.typed), c.echo) << c.name;
    EXPECT_TRUE(editor.finished) << c.name;
    EXPECT_FALSE(is_end_of_input(editor)) << c.name;
    EXPECT_EQ(finished_line(editor), c.line) << c.name;
  }
}

TEST(LineEditor, CollectsWhileTheCursorIsAtMostInColumn78) {
  // A label of 11 characters: the first typed character lands in column 12, so 67 fit.
  LineEditor editor = start_line(12);
  const std::string echo = type(editor, std::string(70, 'x'));
  EXPECT_EQ(echo, std::string(67, 'x'));
  // column is where the next character would land: 12 + 67 = 79, one past the last column that
  // accepts input.
  EXPECT_EQ(editor.column, 79);
  // After an erase one more character fits again, and no more.
  EXPECT_EQ(type(editor, "\x7fyz\r"), "\b \by");
  EXPECT_EQ(finished_line(editor), std::string(66, 'x') + "y\n");

  LineEditor at_edge = start_line(78);
  // Column 78 takes a and moves the cursor to 79, where b is refused. Enter still works there and
  // gives an empty line to the editor that starts at 79.
  EXPECT_EQ(type(at_edge, "ab\r"), "a");
  LineEditor beyond = start_line(79);
  EXPECT_EQ(type(beyond, "ab\r"), "");
  EXPECT_EQ(finished_line(beyond), "\n");
}

TEST(LineEditor, CtrlZFirstIsEndOfInputOnceEnterEndsIt) {
  LineEditor editor = start_line(1);
  EXPECT_EQ(type(editor, "\x1a"), "\x1a");
  EXPECT_FALSE(editor.finished);
  type(editor, "abc\r");
  EXPECT_TRUE(editor.finished);
  EXPECT_TRUE(is_end_of_input(editor));

  LineEditor later = start_line(1);
  type(later, "a\x1a\r");
  EXPECT_FALSE(is_end_of_input(later));
  EXPECT_EQ(finished_line(later), "a\x1a\n");

  // What counts is the line's content at Enter: here Ctrl-Z was erased, and a is then first.
  LineEditor erased = start_line(1);
  type(erased,
       "\x1a\x7f"
       "a\r");
  EXPECT_FALSE(is_end_of_input(erased));
}

struct TextCase {
  const char* name;
  TextMode mode;
  std::string typed;
  std::string echo;
  std::string line;
};

constexpr TextMode bytes = TextMode::bytes;
constexpr TextMode utf8 = TextMode::utf8;

TEST(LineEditor, CollectsWholeCharactersInUtf8ModeAndBytesInByteMode) {
  const TextCase cases[] = {
      {"2-byte letter", utf8, "Jos\xC3\xA9\r", "Jos\xC3\xA9", "Jos\xC3\xA9\n"},
      {"2-byte letter, bytes", bytes, "Jos\xC3\xA9\r", "Jos\xC3\xA9", "Jos\xC3\xA9\n"},
      {"backspace erases the whole letter", utf8,
       "Zo\xC3\xAB\x7f"
       "e\r",
       "Zo\xC3\xAB\b \be", "Zoe\n"},
      {"backspace erases one byte in byte mode", bytes,
       "Zo\xC3\xAB\x7f"
       "e\r",
       "Zo\xC3\xAB\b \be",
       "Zo\xC3"
       "e\n"},
      {"3-byte letter and backspace 8", utf8, "\xE2\x82\xAC\xE2\x82\xAC\b\r",
       "\xE2\x82\xAC\xE2\x82\xAC\b \b", "\xE2\x82\xAC\n"},
      {"4-byte wide letter and the Left key", utf8, "a\xF0\x9F\x98\x80\x1b[D\r",
       "a\xF0\x9F\x98\x80\b \b\b \b", "a\n"},
      {"4-byte letter, bytes", bytes, "a\xF0\x9F\x98\x80\x1b[D\r", "a\xF0\x9F\x98\x80\b \b",
       "a\xF0\x9F\x98\n"},
      {"wide letter", utf8, "\xE6\x97\xA5\x7f\r", "\xE6\x97\xA5\b \b\b \b", "\n"},
      {"combining mark erased with its letter", utf8, "ae\xCC\x81\x7f\r", "ae\xCC\x81\b \b", "a\n"},
      {"marks at the start erase without screen change", utf8,
       "\xCC\x81\xCC\x81\x7f"
       "a\r",
       "\xCC\x81\xCC\x81"
       "a",
       "a\n"},
      {"continuation byte alone", utf8, "\x80\r", "?", "\x80\n"},
      {"continuation byte alone, bytes", bytes, "\x80\r", "\x80", "\x80\n"},
      {"overlong form", utf8, "\xC0\xAF\xE0\x80\xAF\r", "?????", "\xC0\xAF\xE0\x80\xAF\n"},
      {"surrogate", utf8, "\xED\xA0\x80\r", "???", "\xED\xA0\x80\n"},
      {"beyond U+10FFFF", utf8, "\xF4\x90\x80\x80\xF5\r", "?????", "\xF4\x90\x80\x80\xF5\n"},
      {"highest code point", utf8, "\xF4\x8F\xBF\xBF\r", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF\n"},
      {"C1 control shown as ?", utf8,
       "\xC2\x9B"
       "2J\r",
       "?2J",
       "\xC2\x9B"
       "2J\n"},
      {"truncated by a letter", utf8,
       "\xC3"
       "a\r",
       "?a",
       "\xC3"
       "a\n"},
      {"truncated by a new sequence", utf8, "\xF0\x9F\x98\xC3\xA9\r", "???\xC3\xA9",
       "\xF0\x9F\x98\xC3\xA9\n"},
      {"truncated by Enter", utf8, "\xE2\x82\r", "??", "\xE2\x82\n"},
      {"truncated by backspace", utf8, "\xE2\x82\x7f\r", "??\b \b", "\xE2\n"},
      {"truncated by an ignored key", utf8, "\xC3\x01\r", "?", "\xC3\n"},
      {"control codes as in byte mode", utf8, "a\x01\x1c\x1b\x1b[A\r", "a\x1c\x1b", "a\x1c\x1b\n"},
  };
  for (const TextCase& c : cases) {
    LineEditor editor = start_line(1, c.mode);
    EXPECT_EQ(type(editor, c.typed), c.echo) << c.name;
    ASSERT_TRUE(editor.finished) << c.name;
    EXPECT_EQ(finished_line(editor), c.line) << c.name;
  }
}

TEST(LineEditor, ColumnLimitCountsScreenColumnsInUtf8Mode) {
  std::string e_acute_70;
  for (int k = 0; k < 70; ++k) e_acute_70 += "\xC3\xA9";
  std::string e_acute_67;
  for (int k = 0; k < 67; ++k) e_acute_67 += "\xC3\xA9";
  LineEditor letters = start_line(12, utf8);
  EXPECT_EQ(type(letters, e_acute_70 + "\r"), e_acute_67);
  EXPECT_EQ(finished_line(letters), e_acute_67 + "\n");
  // The same keys in byte mode: 67 bytes, the last one half a letter.
  LineEditor byte_letters = start_line(12, bytes);
  EXPECT_EQ(type(byte_letters, e_acute_70 + "\r"), e_acute_67.substr(0, 67));

  // A wide letter is collected while the cursor is at most in column 78, and may then take
  // columns 78 and 79; the next one is not.
  const std::string wide = "\xE6\x97\xA5";
  LineEditor at_77 = start_line(77, utf8);
  EXPECT_EQ(type(at_77, "a" + wide + wide), "a" + wide);
  // a lands in column 77 and the wide letter in 78 and 79, which leaves the cursor at 80. The
  // erase below takes it back two columns to 78, so b fits and c does not.
  EXPECT_EQ(at_77.column, 80);
  EXPECT_EQ(type(at_77,
                 "\x7f"
                 "b"
                 "c\r"),
            "\b \b\b \bb");
  EXPECT_EQ(finished_line(at_77), "ab\n");
  LineEditor at_79 = start_line(79, utf8);
  EXPECT_EQ(type(at_79, wide + "a\xCC\x81\xC3\r"), "");
  EXPECT_EQ(finished_line(at_79), "\n");
  // Refused input must not linger either: the lone lead byte C3 leaves nothing held back.
  EXPECT_TRUE(at_79.held.empty());

  // A combining mark takes no column: it still fits on a full line's last letter.
  LineEditor full = start_line(78, utf8);
  EXPECT_EQ(type(full, "e\xCC\x81\xCC\x81"), "e");
  EXPECT_EQ(full.column, 79);
  LineEditor before_last = start_line(77, utf8);
  // The mark after e comes with the cursor in column 78 and is collected; the one after f comes at
  // 79 and is refused, as are both marks above.
  EXPECT_EQ(type(before_last,
                 "e\xCC\x81"
                 "f\xCC\x81\r"),
            "e\xCC\x81"
            "f");
  EXPECT_EQ(finished_line(before_last),
            "e\xCC\x81"
            "f\n");
}

TEST(LineEditor, CtrlZFirstIsEndOfInputInUtf8Mode) {
  LineEditor editor = start_line(1, utf8);
  type(editor, "\x1a\xC3\xA9\r");
  EXPECT_TRUE(is_end_of_input(editor));
}

TEST(LineEditor, IgnoresKeysAfterEnter) {
  LineEditor editor = start_line(1);
  type(editor, "a\r");
  EXPECT_EQ(type(editor, "b\x7f"), "");
  EXPECT_EQ(finished_line(editor), "a\n");
}

}  // namespace
}  // namespace nw::terminal
