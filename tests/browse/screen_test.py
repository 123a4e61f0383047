#!/usr/bin/env python3
"""namewell browse at a real pseudo-terminal, with pyte as the terminal's screen.

Each case starts the binary on a fresh book at a window size, types its keys step by step
(waiting after each step until the screen shows the step's mark, so an Escape never runs into
the next key) and compares the rows it names with what the screen shows. Other tests: a resize
redraws at the new size, every way out gives the terminal back as it was found, a save killed
at any moment leaves the change in the book wholly or not at all, a write refused on a full
disk is shown and loses nothing, without a terminal browse refuses before it opens the book,
other programs write beside an open browser and their changes show in it, a save beside the
interactive address book's session is refused and kept, the help screen, the mail program, no
book, a file that is no book, the smallest terminals and wide characters, and the whole card in
the contact's view and the form.

Exit status 0 when every test passed, 1 when one failed, 77 (skipped) when pyte is missing and
CI is not "true".
"""
import fcntl
import os
import random
import re
import select
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time

try:
    import pyte
except ImportError:
    if os.environ.get("CI") == "true":
        print("python3-pyte is missing (apt-get install python3-pyte)")
        sys.exit(1)
    print("SKIP: python3-pyte is not installed")
    sys.exit(77)

BINARY = sys.argv[1]
WAIT_SECONDS = 15

CONTACTS = [
    ["Ann", "Lee", "1 Main St", "Boston", "MA", "02101", "+1 555-0100", "ann@example.org"],
    ["José", "Müller", "Hauptstr. 5", "München", "BY", "80331", "+49 89 1234567",
     "jose.mueller@example.com"],
    ["Bob", "Ng", "", "Austin", "TX", "", "555-0199", "bob@example.net"],
    ["太郎", "山田", "", "東京", "", "", "+81 3 1234", "taro@example.jp"],
    ["Eve", "Adams", "Bell\x07Road", "Ri\x01ga", "", "", "", "eve@example.lv"],
]
FIELD_OPTIONS = ["--first", "--last", "--street", "--city", "--state", "--zip", "--phone",
                 "--email"]


def environment(home):
    return {"HOME": home, "PATH": "/usr/bin:/bin", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8",
            "TERM": "xterm"}


def namewell(home, book, *words):
    return subprocess.run([BINARY, "-f", book, *words], env=environment(home),
                          capture_output=True, text=True, check=False)


def make_book(folder, contacts=CONTACTS):
    book = os.path.join(folder, "book.edb")
    for contact in contacts:
        words = ["add"]
        for option, value in zip(FIELD_OPTIONS, contact):
            words += [option, value]
        assert namewell(folder, book, *words).returncode == 0
    return book


def set_size(fd, columns, rows):
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))


class Browse:
    """The binary running `browse` at a pseudo-terminal of the size, its screen in pyte."""

    def __init__(self, folder, book, columns, rows, extra_environment=None,
                 words=("browse",)):
        self.screen = pyte.Screen(columns, rows)
        self.stream = pyte.ByteStream(self.screen)
        self.output = b""
        # The test keeps the terminal side open, to read its mode after the program ended.
        self.fd, self.terminal = os.openpty()
        set_size(self.terminal, columns, rows)
        self.start_mode = termios.tcgetattr(self.terminal)
        pid = os.fork()
        if pid == 0:
            os.setsid()
            fcntl.ioctl(self.terminal, termios.TIOCSCTTY, 0)
            for fd in range(3):
                os.dup2(self.terminal, fd)
            os.execve(BINARY, [BINARY, "-f", book, *words],
                      {**environment(folder), **(extra_environment or {})})
        self.pid = pid
        self.status = None

    def mode(self):
        return termios.tcgetattr(self.terminal)

    def rows(self):
        return [line.rstrip() for line in self.screen.display]

    def shown(self):
        return "\n".join(self.rows())

    def selected_rows(self):
        return [row for row in range(1, self.screen.lines - 2)
                if self.screen.buffer[row][0].reverse]

    def shows(self, mark):
        if callable(mark):
            return mark(self.rows())
        if isinstance(mark, int):
            return self.selected_rows() == [mark]
        if isinstance(mark, tuple):
            return self.rows()[mark[0]] == mark[1]
        return mark in self.shown()

    def pump(self, seconds):
        """Feeds what the program wrote within the seconds to the screen; False when nothing."""
        ready, _, _ = select.select([self.fd], [], [], seconds)
        if not ready:
            return False
        data = os.read(self.fd, 65536)
        self.output += data
        self.stream.feed(data)
        return bool(data)

    def wait_for(self, mark):
        deadline = time.monotonic() + WAIT_SECONDS
        while not self.shows(mark):
            if time.monotonic() > deadline:
                raise AssertionError(f"the screen never showed {mark!r}:\n{self.shown()}")
            self.pump(0.05)

    def type(self, keys):
        os.write(self.fd, keys.encode("utf-8") if isinstance(keys, str) else keys)

    def resize(self, columns, rows):
        self.screen.resize(rows, columns)
        set_size(self.terminal, columns, rows)  # the kernel sends the SIGWINCH

    def wait_for_end(self):
        deadline = time.monotonic() + WAIT_SECONDS
        while self.status is None:
            finished, status = os.waitpid(self.pid, os.WNOHANG)
            if finished:
                self.status = status
                break
            if time.monotonic() > deadline:
                os.kill(self.pid, signal.SIGKILL)
                raise AssertionError("browse did not end")
            self.pump(0.05)
        while self.pump(0):
            pass
        return self.status

    def close(self):
        if self.status is None:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        os.close(self.fd)
        os.close(self.terminal)


UP, DOWN, ENTER, ESC, TAB = "\x1b[A", "\x1b[B", "\r", "\x1b", "\t"
SHIFT_TAB, END, HOME = "\x1b[Z", "\x1b[F", "\x1b[H"
PAGE_UP, PAGE_DOWN = "\x1b[5~", "\x1b[6~"
FIRST_SCREEN = "5 contacts"

# (name, columns, rows, [(keys, what shows once they took effect), ...], {row: the row's text},
#  the list row under the cursor or None). What shows: a text anywhere, the list row under the
#  cursor (a number), or a row's whole text ((row, text)); it shows only once the step's last key
#  took effect, since the keys of a step may arrive one by one.
WIDE_HELP = "? help  / find  a add  e edit  d delete  s sort  m mail  u undo  q quit"
NARROW_HELP = "? help  / find  a add  e edit  d delete"
WIDE_LIST = {
    0: "Name             E-mail                           Phone              City",
    1: "Adams, Eve       eve@example.lv                                      Ri?ga",
    2: "Lee, Ann         ann@example.org                  +1 555-0100        Boston",
    3: "Müller, José     jose.mueller@example.com         +49 89 1234567     München",
    4: "Ng, Bob          bob@example.net                  555-0199           Austin",
    5: "山田, 太郎       taro@example.jp                  +81 3 1234         東京",
    6: "",
    22: "by last name                                                          5 contacts",
    23: WIDE_HELP,
}
SCREEN_CASES = [
    ("the list, sorted by last name, control characters as ?", 80, 24, [], WIDE_LIST, 1),
    ("a narrow list: the columns share the width, what is cut ends in …", 40, 15, [], {
        0: "Name       E-mail     Phone      City",
        1: "Adams, Eve eve@examp…            Ri?ga",
        3: "Müller, J… jose.muel… +49 89 12… München",
        5: "山田, 太郎 taro@exam… +81 3 1234 東京",
        13: "by last name                  5 contacts",
        14: NARROW_HELP,
    }, 1),
    ("the cursor keys", 80, 24, [(END, 5), (UP + UP, 3), (HOME + DOWN, 2)], {}, 2),
    ("Page Down and Up stop at the ends", 40, 15, [(PAGE_DOWN, 5), (PAGE_UP, 1)], {}, 1),
    ("/ and typing filters the list", 80, 24, [("/Austin", "/Austin")], {
        1: "Ng, Bob          bob@example.net                  555-0199           Austin",
        2: "",
        22: "/Austin                                                                   1 of 5",
    }, 1),
    ("Backspace in the filter widens the list again", 80, 24,
     [("/example.", "5 of 5"), ("n", "1 of 5"), ("\x7f", "5 of 5")], {}, 1),
    ("Esc clears the filter", 80, 24, [("/example.net", "1 of 5"), (ESC, "5 contacts")],
     WIDE_LIST, 1),
    ("s sorts by first name, the cursor stays on its contact", 40, 15,
     [(DOWN, "Lee"), ("s", "by first name")], {
         1: "Ann Lee    ann@examp… +1 555-01… Boston",
         3: "Eve Adams  eve@examp…            Ri?ga",
         4: "José Müll… jose.muel… +49 89 12… München",
         5: "太郎 山田  taro@exam… +81 3 1234 東京",
     }, 1),
    ("Enter shows the whole contact, its control characters as ?", 80, 24,
     [(ENTER, "Esc back")], {
         0: "Eve Adams",
         2: "First name  Eve",
         4: "Street      Bell?Road",
         5: "City        Ri?ga",
         9: "E-mail      eve@example.lv",
         23: "? help  Esc back  e edit  d delete  m mail",
     }, None),
    ("Esc goes back from the contact", 80, 24, [(DOWN + ENTER, "Esc back"), (ESC, "5 contacts")],
     WIDE_LIST, 2),
    ("q goes back from the contact", 40, 15, [(ENTER, "Esc back"), ("q", "5 contacts")], {}, 1),
    ("e in the contact's view edits that contact", 40, 15,
     [(DOWN + DOWN + ENTER, "Esc back"), ("e", "Edit contact")], {
         2: "First name  José",
         3: "Last name   Müller",
     }, None),
    ("d in the contact's view asks; y deletes it and goes back to the list", 40, 15,
     [(DOWN + ENTER, "Esc back"), ("d", "Delete Ann Lee? (y/n)"), ("y", "Deleted")], {
         2: "Müller, J… jose.muel… +49 89 12… München",
         13: "Deleted Ann Lee.              4 contacts",
     }, 2),
    ("the form edits a field; Enter saves", 80, 24,
     [("e", "Edit contact"), (TAB * 3 + "\x15Oslo" + ENTER, "Saved")], {
         1: "Adams, Eve       eve@example.lv                                      Oslo",
         22: "Saved Eve Adams.                                                      5 contacts",
     }, 1),
    ("a long field scrolls in the form", 40, 15,
     [("e", "Edit contact"), (TAB * 2 + " and a long way to the sea", "the sea")], {
         4: "Street      d and a long way to the sea",
     }, None),
    ("Home scrolls a long field back to its start", 40, 15,
     [("e", "Edit contact"), (TAB * 2 + " and a long way to the sea", "the sea"),
      (HOME, "Bell")], {
         4: "Street      Bell?Road and a long way to ",
     }, None),
    ("Shift-Tab and Up go back a field, Ctrl-W takes the word before the cursor", 80, 24,
     [("a", "New contact"), ("Zed" + TAB + TAB + UP + "Zulu" + SHIFT_TAB + " Zoo\x17\x7f" + ENTER,
                             "Saved")], {
         5: "Zulu, Zed",
         22: "Saved Zed Zulu.                                                       6 contacts",
     }, 5),
    ("a narrow add", 40, 15,
     [("a", "New contact"), ("Zed" + TAB + "Zulu" + TAB * 5 + "+47 22 00" + ENTER, "Saved")], {
         5: "Zulu, Zed             +47 22 00",
         13: "Saved Zed Zulu.               6 contacts",
     }, 5),
    ("d asks; y deletes", 80, 24, [(END + UP + "d", "Delete Bob Ng? (y/n)"), ("y", "Deleted")], {
        4: "山田, 太郎       taro@example.jp                  +81 3 1234         東京",
        5: "",
        22: "Deleted Bob Ng.                                                       4 contacts",
    }, 4),
    ("d asks; anything else keeps the contact", 80, 24,
     [("d", "Delete Eve Adams? (y/n)"), ("n", "by last name")], WIDE_LIST, 1),
    ("a name another contact has asks; n goes back to the form", 80, 24,
     [("a", "New contact"), ("Ann" + TAB + "Lee" + ENTER, "Another contact has this name"),
      ("n", (22, ""))], {
         0: "New contact",
         2: "First name  Ann",
         3: "Last name   Lee",
         22: "",
     }, None),
    ("Esc in a changed form asks; y drops the changes", 80, 24,
     [("a", "New contact"), ("Ann", "Ann"), (ESC, "Discard the changes? (y/n)"),
      ("y", "5 contacts")], WIDE_LIST, 1),
    ("a name another contact has, saved with y", 80, 24,
     [("a", "New contact"), ("Ann" + TAB + "Lee" + ENTER, "Another contact has this name"),
      ("y", "Saved")], {
         2: "Lee, Ann         ann@example.org                  +1 555-0100        Boston",
         3: "Lee, Ann",
         22: "Saved Ann Lee.                                                        6 contacts",
     }, 3),
]


def run_screen_case(folder, name, columns, rows, steps, expected, selected):
    book = make_book(folder)
    browse = Browse(folder, book, columns, rows)
    try:
        browse.wait_for(NARROW_HELP if columns < len(WIDE_HELP) else WIDE_HELP)
        for keys, mark in steps:
            browse.type(keys)
            browse.wait_for(mark)
        shown = browse.rows()
        wrong = [f"row {row}: {shown[row]!r}, expected {text.rstrip()!r}"
                 for row, text in expected.items() if shown[row] != text.rstrip()]
        if selected is not None:
            inverse = browse.selected_rows()
            if inverse != [selected]:
                wrong.append(f"the cursor is on rows {inverse}, expected row {selected}")
        if wrong:
            raise AssertionError("\n".join(wrong) + "\n" + browse.shown())
    finally:
        browse.close()


def test_resize_redraws_at_the_new_size(folder):
    browse = Browse(folder, make_book(folder), 80, 24)
    try:
        browse.wait_for(WIDE_HELP)
        for columns, rows, help_text in [(40, 15, NARROW_HELP), (300, 100, WIDE_HELP),
                                         (80, 24, WIDE_HELP)]:
            browse.resize(columns, rows)
            # What pyte kept of the screen before shows until the redraw: wait for all of it.
            browse.wait_for(lambda shown, rows=rows, help_text=help_text: (
                shown[rows - 1] == help_text and shown[rows - 2].endswith("5 contacts") and
                shown[1].startswith("Adams, Eve") and shown[5].startswith("山田, 太郎") and
                all(row == "" for row in shown[6:rows - 2])))
    finally:
        browse.close()


LEAVE_SCREEN = b"\x1b[?1049l"

# (how the browser is ended, from which view: keys first, the signal it ends by or None).
ENDINGS = [
    ("q", [], "q", None),
    ("Ctrl-C", [], "\x03", signal.SIGINT),
    ("Ctrl-C in the form", [("a", "New contact"), ("Zed", "Zed")], "\x03", signal.SIGINT),
    ("SIGTERM", [], signal.SIGTERM, signal.SIGTERM),
    ("SIGHUP", [(ENTER, "Esc back")], signal.SIGHUP, signal.SIGHUP),
    ("a crash (SIGSEGV)", [("/a", "/a")], signal.SIGSEGV, signal.SIGSEGV),
    ("a crash (SIGABRT)", [], signal.SIGABRT, signal.SIGABRT),
]


def test_every_end_gives_the_terminal_back(folder):
    book = make_book(folder)
    for name, steps, end, end_signal in ENDINGS:
        browse = Browse(folder, book, 80, 24)
        try:
            browse.wait_for(WIDE_HELP)
            assert browse.mode() != browse.start_mode, f"{name}: the mode never changed"
            for keys, mark in steps:
                browse.type(keys)
                browse.wait_for(mark)
            if isinstance(end, str):
                browse.type(end)
            else:
                os.kill(browse.pid, end)
            status = browse.wait_for_end()
            ended_by = os.WTERMSIG(status) if os.WIFSIGNALED(status) else None
            assert ended_by == end_signal, f"{name}: ended with status {status}"
            if end_signal is None:
                assert os.WEXITSTATUS(status) == 0, f"{name}: exit status {status}"
            assert browse.mode() == browse.start_mode, f"{name}: the terminal mode was not restored"
            assert browse.output.rstrip(b"\r\n").endswith(LEAVE_SCREEN), \
                f"{name}: the screen was not given back: {browse.output[-80:]!r}"
        finally:
            browse.close()


def stored_contacts(folder, book):
    listed = namewell(folder, book, "list", "--format", "tsv")
    assert listed.returncode == 0, listed.stderr
    return {tuple(line.split("\t")[:8]) for line in listed.stdout.splitlines()[1:]}


def test_a_killed_save_keeps_the_change_wholly_or_not_at_all(folder):
    book = make_book(folder)
    held = stored_contacts(folder, book)
    randomness = random.Random(25)
    done = 0
    for k in range(20):
        fields = [f"K{k}", "Kill", f"{k} Road", "Town", "ST", f"{k:05}", f"+1 555 {k:04}",
                  f"k{k}@example.org"]
        browse = Browse(folder, book, 80, 24)
        try:
            browse.wait_for(WIDE_HELP)
            browse.type("a")
            browse.wait_for("New contact")
            browse.type(TAB.join(fields))
            browse.wait_for(fields[-1])
            browse.type(ENTER)
            time.sleep(randomness.random() * 0.004)
            os.kill(browse.pid, signal.SIGKILL)
            browse.wait_for_end()
        finally:
            browse.close()
        # A reader first completes what the killed save left in its journal; check writes nothing.
        now = stored_contacts(folder, book)
        checked = namewell(folder, book, "check")
        assert checked.returncode == 0, f"run {k}: check says {checked.stdout}{checked.stderr}"
        added = now - held
        assert held <= now, f"run {k}: contacts were lost: {held - now}"
        assert added in (set(), {tuple(fields)}), f"run {k}: half a change: {added}"
        done += len(added)
        held = now
    print(f"     killed saves: {done} of 20 kept whole, the others not at all")


def test_a_failed_write_is_shown_and_nothing_is_lost(folder):
    disk = os.path.join(folder, "disk")
    os.mkdir(disk)
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", disk],
                      capture_output=True, check=False).returncode != 0:
        print("     (no tmpfs can be mounted here: left out)")
        return
    try:
        book = make_book(disk)
        filler = os.path.join(disk, "filler")
        fill = os.open(filler, os.O_WRONLY | os.O_CREAT, 0o600)
        try:
            while os.write(fill, b"x" * 4096) > 0:
                pass
        except OSError:
            pass
        os.close(fill)
        browse = Browse(disk, book, 80, 24)
        try:
            browse.wait_for(WIDE_HELP)
            browse.type("a")
            browse.wait_for("New contact")
            browse.type("Zed" + TAB + "Zulu" + TAB + "x" * 300 + ENTER)
            browse.wait_for("Not saved: No space left on device.")
            assert browse.rows()[2] == "First name  Zed", browse.shown()
            os.remove(filler)
            browse.type(ENTER)
            browse.wait_for("Saved Zed Zulu.")
            browse.type("q")
            assert browse.wait_for_end() == 0
        finally:
            browse.close()
        names = {contact[:2] for contact in stored_contacts(disk, book)}
        assert ("Zed", "Zulu") in names and len(names) == len(CONTACTS) + 1, names
    finally:
        subprocess.run(["umount", "-l", disk], check=False)


def test_without_a_terminal_it_refuses_and_makes_no_book(folder):
    book = os.path.join(folder, "book.edb")
    refused = subprocess.run([BINARY, "-f", book, "browse"], env=environment(folder),
                             stdin=subprocess.DEVNULL, capture_output=True, text=True,
                             check=False, start_new_session=True)
    assert (refused.returncode, refused.stdout, refused.stderr) == \
        (2, "", "namewell: browse needs a terminal\n"), refused
    assert not os.path.exists(book)


def test_other_programs_write_beside_an_open_browser(folder):
    """add, edit, remove, import and sync succeed while the browser is open, and it shows their
    changes, the cursor kept on its contact."""
    book = make_book(folder)
    cards = os.path.join(folder, "cards.vcf")
    with open(cards, "w", encoding="utf-8") as vcards:
        vcards.write("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Ab;Abe;;;\r\nFN:Abe Ab\r\nEND:VCARD\r\n")
    vdir = os.path.join(folder, "vdir")
    os.mkdir(vdir)
    browse = Browse(folder, book, 80, 24)
    try:
        browse.wait_for(WIDE_HELP)
        browse.type(DOWN)
        browse.wait_for(2)  # on Lee, Ann
        for words, mark, cursor in [
                (["add", "--first", "Aaron", "--last", "Aa"], "Aa, Aaron", 3),
                (["edit", "--first", "Bob", "--last", "Ng", "--city", "Dallas"], "Dallas", 3),
                (["remove", "--first", "Eve", "--last", "Adams"],
                 lambda rows: "Adams" not in "\n".join(rows), 2),
                (["import", cards], "Ab, Abe", 3),
                (["sync", "--vdir", vdir], "6 contacts", 3)]:
            done = namewell(folder, book, *words)
            assert done.returncode == 0, f"{words}: {done.stderr}"
            browse.wait_for(mark)
            browse.wait_for(cursor)
            assert browse.rows()[cursor].startswith("Lee, Ann"), browse.shown()
        assert len(os.listdir(vdir)) == 6, os.listdir(vdir)  # the sync wrote every card
    finally:
        browse.close()


def test_a_save_waits_for_another_writer_and_says_when_it_gave_up(folder):
    """The interactive address book holds the book for its whole session: a save from the
    browser (--wait 0: at once) is refused with the form kept, and saved once the book is free."""
    book = make_book(folder)
    dialogue = Browse(folder, book, 80, 24, words=())
    browse = Browse(folder, book, 80, 24, words=("browse", "--wait", "0"))
    try:
        dialogue.wait_for("ready>")
        browse.wait_for(WIDE_HELP)
        browse.type("a")
        browse.wait_for("New contact")
        browse.type("Zed" + TAB + "Zulu" + ENTER)
        browse.wait_for("Not saved: The book is in use by another program; try again.")
        assert browse.rows()[2] == "First name  Zed", browse.shown()
    finally:
        dialogue.close()
    try:
        browse.type(ENTER)
        browse.wait_for("Saved Zed Zulu.")
    finally:
        browse.close()


def test_the_help_screen_lists_every_key(folder):
    browse = Browse(folder, make_book(folder), 80, 40)
    try:
        browse.wait_for(WIDE_HELP)
        browse.type("?")
        browse.wait_for("In the list:")
        for line in ["  j, Down, Ctrl-N   move down", "  /                 filter as you type",
                     "  M                 merge the marked contacts", "  Q                 quit"]:
            assert line in browse.shown(), browse.shown()
        browse.type("q")
        browse.wait_for(FIRST_SCREEN)
    finally:
        browse.close()


def test_m_runs_the_mail_program_and_takes_the_screen_back(folder):
    """$MAILER with the address after it, then the configuration's mail_command with the address
    for its %s, which wins over $MAILER."""
    mailer = os.path.join(folder, "mailer.sh")
    with open(mailer, "w", encoding="utf-8") as script:
        script.write('#!/bin/sh\nprintf "%s %s" "$1" "$2" > "$(dirname "$0")/mailed"\n')
    os.chmod(mailer, 0o700)
    book = make_book(folder)
    configured = os.path.join(folder, "config")
    os.makedirs(os.path.join(configured, "namewell"))
    with open(os.path.join(configured, "namewell", "config"), "w", encoding="utf-8") as config:
        config.write(f'mail_command = "{mailer} %s second"\n')
    for extra, sent in [({"MAILER": mailer}, "ann@example.org "),
                        ({"MAILER": "false", "XDG_CONFIG_HOME": configured},
                         "ann@example.org second")]:
        browse = Browse(folder, book, 80, 24, extra)
        try:
            browse.wait_for(WIDE_HELP)
            browse.type(DOWN + "m")
            browse.wait_for("Mail program done (ann@example.org).")
            browse.wait_for(WIDE_HELP)
            with open(os.path.join(folder, "mailed"), encoding="utf-8") as mailed:
                assert mailed.read() == sent
        finally:
            browse.close()


def test_sort_by_first_name_from_the_option_or_the_configuration(folder):
    book = make_book(folder)
    configured = os.path.join(folder, "config")
    os.makedirs(os.path.join(configured, "namewell"))
    with open(os.path.join(configured, "namewell", "config"), "w", encoding="utf-8") as config:
        config.write('[browser]\nsort = "first_name"\ncolumns = ["first_name", "city"]\n')
    for extra, words, first_row in [
            ({}, ("browse", "--sort", "first_name"), "Ann Lee"),
            ({"XDG_CONFIG_HOME": configured}, ("browse",), "Ann"),
            ({"XDG_CONFIG_HOME": configured}, ("browse", "--fields", "name,city"), "Ann Lee")]:
        browse = Browse(folder, book, 80, 24, extra, words)
        try:
            browse.wait_for("by first name")
            browse.wait_for(lambda rows, first_row=first_row: rows[1].startswith(first_row + " "))
        finally:
            browse.close()


COLOURS_CONFIG = ('[browser.colours]\nheader = "yellow on blue"\nselection = "black on cyan"\n'
                  'status = "white"\n')


def colours_of(browse, row):
    cell = browse.screen.buffer[row][0]
    return (cell.fg, cell.bg, cell.bold, cell.reverse)


def test_the_configured_colours_show_where_the_terminal_takes_them(folder):
    """[browser.colours] paints the header, the contact under the cursor (in place of inverse
    video) and the status line; NO_COLOR, TERM=dumb and --color never keep every colour code
    off the screen, --color always shows them anyway, and the terminal ends in its own colours."""
    book = make_book(folder)
    configured = os.path.join(folder, "config")
    os.makedirs(os.path.join(configured, "namewell"))
    with open(os.path.join(configured, "namewell", "config"), "w", encoding="utf-8") as config:
        config.write(COLOURS_CONFIG)
    # pyte names SGR 33, yellow, "brown".
    painted = {0: ("brown", "blue", True, False), 1: ("black", "cyan", False, False),
               2: ("default", "default", False, False), 22: ("white", "default", False, False)}
    plain = {0: ("default", "default", True, False), 1: ("default", "default", False, True),
             2: ("default", "default", False, False), 22: ("default", "default", False, True)}
    for extra, words, expected in [
            ({}, ("browse",), painted),
            ({"NO_COLOR": "1"}, ("browse",), plain),
            ({"NO_COLOR": ""}, ("browse",), painted),  # set but empty: no request
            ({"TERM": "dumb"}, ("browse",), plain),
            ({"NO_COLOR": "1", "TERM": "dumb"}, ("browse", "--color", "always"), painted),
            ({}, ("browse", "--color", "never"), plain)]:
        what = f"{extra} {words}"
        browse = Browse(folder, book, 80, 24, {"XDG_CONFIG_HOME": configured, **extra}, words)
        try:
            browse.wait_for(WIDE_HELP)
            for row, colours in expected.items():
                assert colours_of(browse, row) == colours, f"{what}: row {row}"
            colour_code = re.compile(rb"\x1b\[[0-9;]*;[34][0-7][;m]")
            assert bool(colour_code.search(browse.output)) == (expected is painted), what
            browse.type(DOWN)
            if expected is plain:
                browse.wait_for(2)
            else:
                browse.wait_for(lambda rows, browse=browse: colours_of(browse, 2)[1] == "cyan")
            assert colours_of(browse, 1) == ("default", "default", False, False), what
            browse.type("q")
            assert browse.wait_for_end() == 0, what
            attrs = browse.screen.cursor.attrs
            assert (attrs.fg, attrs.bg, attrs.reverse) == ("default", "default", False), what
        finally:
            browse.close()
    refused = namewell(folder, book, "browse", "--color", "sometimes")
    assert refused.returncode == 2, refused
    assert refused.stderr.startswith('namewell: browse --color takes auto, always or never, '
                                     'not "sometimes"'), refused.stderr


def test_without_a_book_the_list_says_so_and_makes_no_file(folder):
    book = os.path.join(folder, "book.edb")
    browse = Browse(folder, book, 80, 24)
    try:
        browse.wait_for("No book yet")
        browse.type("q")
        assert browse.wait_for_end() == 0
    finally:
        browse.close()
    assert not os.path.exists(book)


def test_a_file_that_is_no_book_is_refused_as_list_refuses_it(folder):
    book = os.path.join(folder, "book.edb")
    with open(book, "w", encoding="utf-8") as other:
        other.write("not an address book\n")
    listed = namewell(folder, book, "list")
    browse = Browse(folder, book, 80, 24)
    try:
        status = browse.wait_for_end()
        assert os.WIFEXITED(status) and os.WEXITSTATUS(status) == listed.returncode != 0, status
        assert browse.output.decode().replace("\r\n", "\n") == listed.stderr, browse.output
    finally:
        browse.close()
    with open(book, encoding="utf-8") as other:
        assert other.read() == "not an address book\n"


# The findings' tiny terminals and wide characters.
def test_tiny_terminals_and_wide_characters(folder):
    emoji = "\U0001F469\u200D\U0001F4BB"
    cases = [
        # (columns, rows, contacts, keys and marks, a check of the screen at the end)
        (20, 1, CONTACTS, [("3", "contacts"), ("/3", "/3")],
         lambda b: b.rows()[0].startswith("/3")),
        (72, 2, [[emoji + "Ann", "Lee" + emoji]], [],
         # pyte stops drawing a run at a ZWJ, so only the row's start is looked at.
         lambda b: b.rows()[0].startswith("Lee\U0001F469") and
         b.rows()[1].endswith("1 contact")),
        (60, 24, [["太郎" * 12, "山田"]], [],
         lambda b: b.screen.buffer[1][40].data == " " and b.screen.buffer[1][41].data == "…"),
        # pyte never shows a mark in a wide character's second half, so the bytes are looked
        # at: the redraw writes the character and its mark together.
        (60, 24, [["", "か\u3099"], ["", "き\u3099"]], [("/き", "1 of 2")],
         lambda b: b.rows()[1].startswith("き") and
         "\x1b[2;1H\x1b[0;7mき\u3099".encode() in b.output),
    ]
    for columns, rows, contacts, steps, check in cases:
        with tempfile.TemporaryDirectory() as each:
            browse = Browse(each, make_book(each, contacts), columns, rows)
            try:
                browse.wait_for(lambda shown: any(row.strip() for row in shown))
                for keys, mark in steps:
                    browse.type(keys)
                    browse.wait_for(mark)
                browse.wait_for(lambda shown, browse=browse, check=check: check(browse))
                os.kill(browse.pid, 0)  # still running
            finally:
                browse.close()


def test_another_programs_lock_keeps_it_waiting_no_more_than_a_moment(folder):
    """Under another program's lockf of the whole book, browse starts or says the book is in use
    at once; it never waits for the lock to go."""
    book = make_book(folder)
    with open(book, "r+b") as held:
        fcntl.lockf(held, fcntl.LOCK_EX)
        browse = Browse(folder, book, 80, 24)
        try:
            started = time.monotonic()
            deadline = started + 4
            while browse.status is None and not browse.shows(WIDE_HELP):
                assert time.monotonic() < deadline, f"still waiting:\n{browse.shown()}"
                browse.pump(0.05)
                finished, status = os.waitpid(browse.pid, os.WNOHANG)
                if finished:
                    browse.status = status
            if browse.status is None:
                browse.type("q")
                browse.wait_for_end()
            else:
                browse.pump(0.2)
                assert "is in use by another program" in browse.shown(), browse.shown()
        finally:
            browse.close()


RICH_CARD = ("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Rich;Cy;;;\r\nFN:Cy Rich\r\n"
             "EMAIL;TYPE=home:cy@home.example\r\nEMAIL;TYPE=work:cy@work.example\r\n"
             "TEL;TYPE=cell:+1 555 0123\r\nORG:Acme;Sales\r\nBDAY:1970-01-02\r\n"
             "NOTE:likes tea\r\nX-CUSTOM;X-P=1:kept as it is\r\nEND:VCARD\r\n")


def test_the_whole_card_shows_and_the_form_edits_it(folder):
    """The contact's view lists every detail; the form shows them beside the fields, Ctrl-O adds
    an e-mail line, and the save keeps every other detail."""
    book = make_book(folder)
    cards = os.path.join(folder, "rich.vcf")
    with open(cards, "w", encoding="utf-8") as vcards:
        vcards.write(RICH_CARD)
    assert namewell(folder, book, "import", cards).returncode == 0
    browse = Browse(folder, book, 80, 24)
    try:
        browse.wait_for(WIDE_HELP)
        browse.type("/Rich" + ENTER + ENTER)
        browse.wait_for("Esc back")
        rows = browse.rows()
        for row, text in [(9, "E-mail      cy@home.example"),
                          (11, "E-mail      cy@home.example (home)"),
                          (12, "E-mail      cy@work.example (work)"),
                          (13, "Phone       +1 555 0123 (cell)"),
                          (14, "Organisati\u2026 Acme, Sales"),
                          (15, "Birthday    1970-01-02"),
                          (16, "Note        likes tea"),
                          (17, "X-CUSTOM    kept as it is")]:
            assert rows[row] == text, browse.shown()
        browse.type("e")
        browse.wait_for("Edit contact")
        rows = browse.rows()
        for row, text in [(9, "E-mail      cy@home.example"),
                          (10, "E-mail type home"),
                          (11, "E-mail      cy@work.example"),
                          (12, "  type      work")]:
            assert rows[row] == text, browse.shown()
        assert "Ctrl-O add line" in rows[23], browse.shown()
        browse.type(TAB * 7 + "\x0f" + "cy@new.example" + TAB + "other")
        browse.wait_for("other")
        assert browse.rows()[13] == "E-mail      cy@new.example", browse.shown()
        browse.type(ENTER)
        browse.wait_for("Saved Cy Rich.")
        browse.type("q")
        assert browse.wait_for_end() == 0
    finally:
        browse.close()
    shown = namewell(folder, book, "show", "--first", "Cy", "--last", "Rich", "--format", "vcard")
    assert shown.returncode == 0, shown.stderr
    for line in ["EMAIL;TYPE=home:cy@home.example", "EMAIL;TYPE=work:cy@work.example",
                 "EMAIL;TYPE=other:cy@new.example", "X-CUSTOM;X-P=1:kept as it is",
                 "NOTE:likes tea", "ORG:Acme;Sales"]:
        assert line + "\n" in shown.stdout, shown.stdout


def all_tests():
    tests = [(f"screen: {case[0]}", lambda folder, case=case: run_screen_case(folder, *case))
             for case in SCREEN_CASES]
    tests += [(test.__name__, test) for test in [
        test_resize_redraws_at_the_new_size,
        test_every_end_gives_the_terminal_back,
        test_a_killed_save_keeps_the_change_wholly_or_not_at_all,
        test_a_failed_write_is_shown_and_nothing_is_lost,
        test_without_a_terminal_it_refuses_and_makes_no_book,
        test_other_programs_write_beside_an_open_browser,
        test_the_help_screen_lists_every_key,
        test_a_save_waits_for_another_writer_and_says_when_it_gave_up,
        test_m_runs_the_mail_program_and_takes_the_screen_back,
        test_sort_by_first_name_from_the_option_or_the_configuration,
        test_the_configured_colours_show_where_the_terminal_takes_them,
        test_without_a_book_the_list_says_so_and_makes_no_file,
        test_tiny_terminals_and_wide_characters,
        test_a_file_that_is_no_book_is_refused_as_list_refuses_it,
        test_another_programs_lock_keeps_it_waiting_no_more_than_a_moment,
        test_the_whole_card_shows_and_the_form_edits_it,
    ]]
    return tests


def main():
    failures = 0
    for name, test in all_tests():
        with tempfile.TemporaryDirectory() as folder:
            try:
                test(folder)
                print(f"ok   {name}")
            except AssertionError as failure:
                failures += 1
                print(f"FAIL {name}\n{failure}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
