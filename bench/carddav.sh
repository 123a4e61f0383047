#!/usr/bin/env bash
# The CardDAV sync at N cards, against vdirsyncer on the same server and the same cards: a
# Radicale on 127.0.0.1 (htpasswd Basic authentication, a temporary storage), two empty address
# books, N generated contacts. Prints wall-clock seconds and peak RSS (/usr/bin/time) of one run
# each: namewell sync --carddav (the first sync, an upload of every card; then a sync with
# nothing changed, after the one that takes the ETags of its own uploads) and vdirsyncer sync
# of a vdir of the same cards (the first upload; then with nothing changed), and how many
# requests the server saw for each nothing-changed sync. SIDE (namewell or vdirsyncer) runs one
# of the two only, so that both may run at once, each with a server of its own; SIDE filled
# starts the server with the N cards already in an address book (written into its storage, as
# another client would have left them) and times namewell's first sync (a download into an
# empty book) and then a sync with nothing changed: Radicale takes time in proportion to the
# cards it holds for each card uploaded, so an upload of many cards takes long.
#   bash bench/carddav.sh [NAMEWELL] [N] [SIDE]   (SIDE: both, namewell, vdirsyncer or filled)
set -euo pipefail
namewell="$(realpath "${1:-build/bench/src/app/namewell}")"
n="${2:-10000}"
side="${3:-both}"
work="$(mktemp -d)"
server_pid=""
finish() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap finish EXIT

python3 "$(dirname "$0")/cards_of_ada.py" "$n" >"$work/in.vcf"

port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
printf 'alice:secret\n' >"$work/users"
cat >"$work/radicale.conf" <<CONF
[server]
hosts = 127.0.0.1:$port
[auth]
type = htpasswd
htpasswd_filename = $work/users
htpasswd_encryption = plain
[storage]
filesystem_folder = $work/storage
[logging]
level = info
CONF
if [ "$side" = filled ]; then
  python3 - "$work/in.vcf" "$work/storage/collection-root/alice/filled" <<'PY'
import os, sys
folder = sys.argv[2]
os.makedirs(folder)
with open(os.path.join(folder, ".Radicale.props"), "w") as props:
    props.write('{"tag": "VADDRESSBOOK"}')
cards = open(sys.argv[1], newline="").read().split("END:VCARD\r\n")[:-1]
for k, card in enumerate(cards):
    with open(os.path.join(folder, f"card-{k}.vcf"), "w", newline="") as out:
        out.write(card + "END:VCARD\r\n")
PY
fi
radicale --config "$work/radicale.conf" </dev/null >"$work/radicale.log" 2>&1 &
server_pid=$!
for _ in $(seq 1 200); do
  timeout 1 bash -c ": </dev/tcp/127.0.0.1/$port" 2>/dev/null && break
  sleep 0.05
done
base="http://127.0.0.1:$port"
mkcol='<?xml version="1.0"?><mkcol xmlns="DAV:" xmlns:C="urn:ietf:params:xml:ns:carddav"><set><prop><resourcetype><collection/><C:addressbook/></resourcetype></prop></set></mkcol>'
curl -s -u alice:secret -X MKCOL "$base/alice/" >/dev/null  # made at the first login already
for book in nw vs; do
  curl -sf -u alice:secret -X MKCOL -H 'Content-Type: application/xml' --data "$mkcol" \
    "$base/alice/$book/" >/dev/null
done

export HOME="$work/home"
mkdir -p "$HOME"
"$namewell" -f "$work/a.db" import "$work/in.vcf" >/dev/null 2>&1
requests() { grep -c 'Successful login' "$work/radicale.log" || true; }
# One run: wall-clock seconds and peak RSS in MB.
measure() { # LABEL COMMAND...
  local label="$1"
  shift
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>"$work/err" ||
    { cat "$work/err" >&2; exit 1; }
  read -r seconds kb <"$work/time"
  printf '| %s | %s | %d |\n' "$label" "$seconds" "$((kb / 1024))"
}
echo "| step ($n cards) | seconds | peak RSS (MB) |"
echo "|---|---|---|"
nw_requests=-
vs_requests=-
if [ "$side" = filled ]; then
  sync_nw=("$namewell" -f "$work/c.db" sync --carddav "$base/alice/filled/" --user alice
    --password-command 'echo secret')
  measure "namewell sync --carddav, first sync (download into an empty book)" "${sync_nw[@]}"
  "${sync_nw[@]}" >/dev/null
  before="$(requests)"
  measure "namewell sync --carddav, nothing changed" "${sync_nw[@]}"
  nw_requests=$(($(requests) - before))
elif [ "$side" != vdirsyncer ]; then
  sync_nw=("$namewell" -f "$work/a.db" sync --carddav "$base/alice/nw/" --user alice
    --password-command 'echo secret')
  measure "namewell sync --carddav, first sync (upload)" "${sync_nw[@]}"
  "${sync_nw[@]}" >/dev/null
  before="$(requests)"
  measure "namewell sync --carddav, nothing changed" "${sync_nw[@]}"
  nw_requests=$(($(requests) - before))
fi

if [ "$side" = vdirsyncer ] || [ "$side" = both ]; then
  mkdir -p "$HOME/.local/share/contacts/vs" "$HOME/.config/vdirsyncer"
  "$namewell" -f "$work/b.db" import "$work/in.vcf" >/dev/null 2>&1
  "$namewell" -f "$work/b.db" sync --vdir "$HOME/.local/share/contacts/vs" >/dev/null
  cat >"$HOME/.config/vdirsyncer/config" <<CONF
[general]
status_path = "~/.local/share/vdirsyncer/status/"

[pair contacts]
a = "contacts_local"
b = "contacts_server"
collections = ["vs"]
conflict_resolution = "b wins"

[storage contacts_local]
type = "filesystem"
path = "~/.local/share/contacts/"
fileext = ".vcf"

[storage contacts_server]
type = "carddav"
url = "$base/alice/"
username = "alice"
password = "secret"
CONF
  yes | vdirsyncer discover >/dev/null 2>&1 || true
  measure "vdirsyncer sync, first sync (upload)" vdirsyncer sync
  before="$(requests)"
  measure "vdirsyncer sync, nothing changed" vdirsyncer sync
  vs_requests=$(($(requests) - before))
fi
echo
echo "requests of a sync with nothing changed: namewell $nw_requests, vdirsyncer $vs_requests"
