#!/usr/bin/env bash
# Address books kept in step through a real CardDAV server: Radicale on 127.0.0.1 with a
# temporary storage folder and no authentication, vdirsyncer pairing a vdir of each book with
# one address book collection on it (made by `vdirsyncer discover`, as the README says), and
# namewell sync between each book and its vdir. The vdirsyncer configuration and the sync line
# are read from README.md, so the recipe tested is the one written there. Two homes A and B
# share one address book and pass edits, deletions and conflicts between them (one of them two
# edits of one person that meet in vdirsyncer); three homes 1, 2 and 3 share another,
# each starting with people the others hold too, and run the README's line in turn for several
# rounds: every book and the server end with each person once, and a conflict loses nothing.
#
#   bash tests/sync/carddav_e2e.sh PATH/TO/namewell
#
# Each step runs under a time limit and without a terminal (the edits go through the dialogue
# under `script`, at a pseudo-terminal of its own); the server, its port and every file are
# gone when the script ends, whichever way it ends. Only the loopback address is used.
set -euo pipefail

namewell="$(realpath "$1")"
work="$(mktemp -d)"
server_pid=""
finish() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap finish EXIT
fail() {
  echo "carddav_e2e: $*" >&2
  [ -f "$work/radicale.log" ] && tail -20 "$work/radicale.log" >&2
  exit 1
}

port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
mkdir -p "$work/storage"
cat >"$work/radicale.conf" <<CONF
[server]
hosts = 127.0.0.1:$port
[auth]
type = none
[storage]
filesystem_folder = $work/storage
[logging]
level = warning
CONF
radicale --config "$work/radicale.conf" </dev/null >"$work/radicale.log" 2>&1 &
server_pid=$!
for _ in $(seq 1 100); do
  timeout 1 bash -c ": </dev/tcp/127.0.0.1/$port" 2>/dev/null && break
  kill -0 "$server_pid" 2>/dev/null || fail "Radicale did not start"
  sleep 0.1
done
timeout 1 bash -c ": </dev/tcp/127.0.0.1/$port" 2>/dev/null || fail "Radicale does not answer"

# The README's configuration and sync line, taken from README.md as they are written there; only
# the server's address, the user and the password command are put in. Each home is a HOME of its
# own: homes A and B share the address book under /user/, homes 1, 2 and 3 that under /family/.
readme="$(dirname "$0")/../../README.md"
readme_config="$(awk '/^    \[general\]$/ {on = 1} on && /^[^ ]/ {exit} on {print}' "$readme" |
  sed 's/^    //')"
readme_line="$(grep -m1 '^    namewell sync --vdir ~/.local/share/contacts/book && vdirsyncer sync' \
  "$readme" | sed 's/^    //')"
[ -n "$readme_config" ] && [ -n "$readme_line" ] || fail "README.md's recipe not found"
grep -q '^url = "https://dav.example.org/user/"$' <<<"$readme_config" || fail "no url line"
mkdir -p "$work/bin"
ln -s "$namewell" "$work/bin/namewell"
for home in A B 1 2 3; do
  user=user
  case "$home" in [123]) user=family ;; esac
  mkdir -p "$work/$home/.config/vdirsyncer"
  sed -e "s|^url = .*|url = \"http://127.0.0.1:$port/$user/\"|" \
    -e "s|^username = .*|username = \"$user\"|" \
    -e 's|^password.fetch = .*|password.fetch = ["command", "echo", "unused"]|' \
    <<<"$readme_config" >"$work/$home/.config/vdirsyncer/config"
done

vdirsyncer_bin="$(command -v vdirsyncer)"
vdirsyncer() { # HOME-NAME WORDS...
  local home="$1"
  shift
  HOME="$work/$home" timeout 60 "$vdirsyncer_bin" "$@" </dev/null >>"$work/vdirsyncer.log" 2>&1 ||
    { cat "$work/vdirsyncer.log" >&2; fail "vdirsyncer $* failed in home $home"; }
}
# The README's `mkdir -p ... && vdirsyncer discover`; discover asks before it makes an address
# book on the server, and the README says yes.
discover() {
  local home
  for home in "$@"; do
    mkdir -p "$work/$home/.local/share/contacts/book"
    { yes || true; } | HOME="$work/$home" timeout 60 "$vdirsyncer_bin" discover \
      >>"$work/vdirsyncer.log" 2>&1 || { cat "$work/vdirsyncer.log" >&2; fail "discover failed"; }
  done
}
# The README's sync line in a home, as a shell runs it there.
readme_sync() {
  HOME="$work/$1" PATH="$work/bin:$PATH" timeout 120 sh -c "$readme_line" </dev/null 2>&1 ||
    fail "home $1: the README's line failed"
}
vdir_of() { printf '%s/%s/.local/share/contacts/book' "$work" "$1"; }
# namewell on the book of home A or B.
book() {
  local home="$1"
  shift
  HOME="$work/$home" timeout 60 "$namewell" "$@" </dev/null
}
# A sync of a home's book with its vdir; its output must end in the given summary.
sync_home() {
  local out
  out="$(book "$1" sync --vdir "$(vdir_of "$1")")" || fail "namewell sync in $1 failed: $out"
  [ "$(printf '%s\n' "$out" | tail -1)" = "$2" ] || fail "namewell sync in $1 said: $out"
  printf '%s\n' "$out"
}
# Both books through the server: A's changes up, then everyone's down.
through_server() {
  vdirsyncer A sync
  vdirsyncer B sync
  vdirsyncer A sync
  vdirsyncer B sync
}
# What a book holds, as the cards of a copy of it synced into an empty folder.
cards_of() {
  rm -rf "$work/probe" "$work/probe.edb"
  mkdir "$work/probe"
  cp "$work/$1/contacts.edb" "$work/probe.edb"
  timeout 60 "$namewell" -f "$work/probe.edb" sync --vdir "$work/probe" </dev/null >/dev/null
  cat "$work/probe"/*.vcf 2>/dev/null | tr -d '\r'
}
# Whether a home's book holds a card line (whole), or a text anywhere.
holds() {
  local cards
  cards="$(cards_of "$1")"
  grep -qx -- "$2" <<<"$cards"
}
mentions() {
  local cards
  cards="$(cards_of "$1")"
  grep -q -- "$2" <<<"$cards"
}
# Edits the first contact of the names in a home's book through the dialogue: every field kept
# but the phone.
edit_phone() {
  local home="$1" first="$2" last="$3" phone="$4"
  { printf 'N%s\r%s\re' "$first" "$last"; sleep 0.3
    printf '\r\r\r\r\r\r%s\r\r' "$phone"; sleep 0.3; printf 'q'; } |
    HOME="$work/$home" timeout 60 script -qfec "$namewell" /dev/null >/dev/null
}

discover A B

echo "-- a contact added in A appears in B"
book A add --first Ann --last Lee --city Rome --phone 111 --email ann@example.org >/dev/null
book A add --first Bob --last Ng --phone 222 >/dev/null
sync_home A "Synced: 2 to the vdir, 0 from the vdir, 0 deleted, 0 conflicts."
through_server
sync_home B "Synced: 0 to the vdir, 2 from the vdir, 0 deleted, 0 conflicts."
holds B 'EMAIL:ann@example.org' || fail "B lacks Ann's e-mail"
holds B 'N:Ng;Bob;;;' || fail "B lacks Bob"

echo "-- an edit in B comes back to A"
edit_phone B Bob Ng 999
sync_home B "Synced: 1 to the vdir, 0 from the vdir, 0 deleted, 0 conflicts."
through_server
sync_home A "Synced: 0 to the vdir, 1 from the vdir, 0 deleted, 0 conflicts."
holds A 'TEL:999' || fail "A lacks Bob's new phone"
holds A 'TEL:222' && fail "A still has Bob's old phone"

echo "-- a deletion in A disappears from B"
book A remove --first Bob --last Ng >/dev/null
sync_home A "Synced: 0 to the vdir, 0 from the vdir, 1 deleted, 0 conflicts."
through_server
sync_home B "Synced: 0 to the vdir, 0 from the vdir, 1 deleted, 0 conflicts."
mentions B 'Bob' && fail "B still has Bob"
holds B 'FN:Ann Lee' || fail "B lost Ann"

echo "-- a conflict is reported and nothing is lost"
edit_phone A Ann Lee 333
edit_phone B Ann Lee 444
sync_home A "Synced: 1 to the vdir, 0 from the vdir, 0 deleted, 0 conflicts."
through_server
out="$(sync_home B "Synced: 0 to the vdir, 0 from the vdir, 0 deleted, 1 conflicts.")"
printf '%s\n' "$out" | grep -q "^Conflict: Ann Lee: the vdir's version kept, the book's is in " ||
  fail "the conflict was not reported: $out"
printf '%s\n' "$out"
holds B 'TEL:333' || fail "B does not hold A's version"
grep -qx 'TEL:444' < <(tr -d '\r' <"$(vdir_of B).conflicts/"CONFLICT-*.vcf) ||
  fail "B's own version was not kept"
[ -z "$(find "$(vdir_of B)" -name 'CONFLICT-*')" ] || fail "a conflict copy went into the vdir"
through_server
sync_home A "Synced: 0 to the vdir, 0 from the vdir, 0 deleted, 0 conflicts."
holds A 'TEL:333' || fail "A lost its version"

echo "-- both homes edit one person and run the README's line: one edit kept, the other copied"
book A add --first Linus --last Torvalds --city Portland --phone 100 >/dev/null
readme_sync A >/dev/null
readme_sync B >/dev/null
book A edit --first Linus --last Torvalds --city Berlin >/dev/null
book B edit --first Linus --last Torvalds --city Paris --phone 555 >/dev/null
readme_sync A >/dev/null
out="$(readme_sync B)"
printf '%s\n' "$out" | grep -q "^Conflict: this machine's version kept, the server's is in " ||
  fail "vdirsyncer's conflict was not reported: $out"
for round in 1 2; do
  readme_sync A >/dev/null
  readme_sync B >/dev/null
done
# The eight fields of every contact (keys are each book's own).
fields_of() { book "$1" list --format tsv | cut -f1-8 | sort; }
[ "$(fields_of A)" = "$(fields_of B)" ] || { fields_of A >&2; fields_of B >&2; fail "A and B differ"; }
holds A 'ADR:;;;Paris;;;' && holds A 'TEL:555' || fail "B's edit, the later one, is not kept"
cat "$(vdir_of B).conflicts"/CONFLICT-vdirsyncer-*.vcf | tr -d '\r' | grep -qx 'ADR:;;;Berlin;;;' ||
  fail "A's edit was lost"

echo "-- three homes that each hold some of the same people end with each person once"
# Grace is in every home, with fields that complete each other; Alan in two, with another city
# in each (one conflict); Ann, Cy and Dee in one home each.
book 1 add --first Grace --last Hopper --phone 111 >/dev/null
book 1 add --first Ann --last Lee --city Rome >/dev/null
book 2 add --first Grace --last Hopper --email grace@navy.example >/dev/null
book 2 add --first Alan --last Turing --city London >/dev/null
book 2 add --first Cy --last Roe >/dev/null
book 3 add --first Grace --last Hopper --phone 111 --city Arlington >/dev/null
book 3 add --first Alan --last Turing --city Wilmslow --phone 222 >/dev/null
book 3 add --first Dee --last Poe >/dev/null
discover 1 2 3
# The README's line, each home in turn; home 1 joins as the README says a first machine does,
# homes 2 and 3 run the line straight away (their own cards go up first).
vdirsyncer 1 sync
for round in 1 2 3; do
  for home in 1 2 3; do readme_sync "$home" >>"$work/lines.log"; done
done
people="$(printf '%s\n' 'Alan Turing' 'Ann Lee' 'Cy Roe' 'Dee Poe' 'Grace Hopper')"
for home in 1 2 3; do
  names="$(book "$home" list --format tsv | tail -n +2 | cut -f1,2 | tr '\t' ' ' | sort)"
  [ "$names" = "$people" ] || fail "home $home holds: $names"
  holds "$home" 'TEL:111' && holds "$home" 'EMAIL:grace@navy.example' &&
    holds "$home" 'ADR:;;;Arlington;;;' || fail "home $home lacks some of Grace's fields"
done
on_server="$(find "$work/storage/collection-root/family/book" -maxdepth 1 -type f ! -name '.*' \
  -exec cat {} + |
  tr -d '\r' | grep '^FN:' | sort)"
[ "$on_server" = "$(sed 's/^/FN:/' <<<"$people")" ] || fail "the server holds: $on_server"
# Alan's two cities: one is in every book, the other in the conflict copies of a home.
kept="$(cards_of 1 | grep -o 'London\|Wilmslow')"
other="$([ "$kept" = London ] && echo Wilmslow || echo London)"
# On a failure: what each sync said and what each book holds.
show_homes() {
  cat "$work/lines.log" >&2
  for h in 1 2 3; do book "$h" list >&2; done
}
for home in 2 3; do
  holds "$home" "ADR:;;;$kept;;;" || { show_homes; fail "home $home lacks Alan's city $kept"; }
done
cat "$work"/[123]/.local/share/contacts/book.conflicts/*.vcf 2>/dev/null | grep -q "$other" ||
  fail "Alan's city $other was lost"
grep -q '^Conflict: Alan Turing: ' "$work/lines.log" || fail "the conflict was not reported"

echo "carddav_e2e: 6 scenarios passed through Radicale $(radicale --version) and vdirsyncer"
