#!/usr/bin/env bash
# The CardDAV sync's own time and memory at N cards, without a real server's time: a minimal
# CardDAV collection in memory (Python, on 127.0.0.1: PROPFIND, sync-collection, multiget,
# conditional PUT and DELETE), so that an upload of 100,000 cards takes a minute, not hours.
# Prints wall-clock seconds and peak RSS (/usr/bin/time) of namewell's first sync (an upload of
# every card), the first sync of an empty book (a download of every card) and a sync with
# nothing changed. bench/carddav.sh measures the same against Radicale and vdirsyncer.
#   bash bench/carddav_memory.sh [NAMEWELL] [N]
set -euo pipefail
namewell="$(realpath "${1:-build/bench/src/app/namewell}")"
n="${2:-10000}"
work="$(mktemp -d)"
server_pid=""
finish() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap finish EXIT

python3 "$(dirname "$0")/cards_of_ada.py" "$n" >"$work/in.vcf"

cat >"$work/server.py" <<'PY'
import hashlib, http.server, re, sys
from xml.sax.saxutils import escape
PATH = "/book/"
cards = {}  # name -> (etag, bytes)
version = [0]

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *args):
        pass
    def reply(self, status, body=b"", headers=()):
        self.send_response(status)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def body(self):
        return self.rfile.read(int(self.headers.get("Content-Length") or 0))
    def multistatus(self, responses, token=None):
        out = ['<?xml version="1.0" encoding="utf-8"?>'
               '<d:multistatus xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:carddav">']
        out += responses
        if token is not None:
            out.append(f"<d:sync-token>{token}</d:sync-token>")
        out.append("</d:multistatus>")
        self.reply(207, "".join(out).encode(), [("Content-Type", "application/xml")])
    def member(self, name, data=False):
        etag, text = cards[name]
        extra = f"<c:address-data>{escape(text)}</c:address-data>" if data else ""
        return (f"<d:response><d:href>{PATH}{name}</d:href><d:propstat><d:prop>"
                f"<d:getetag>{escape(etag)}</d:getetag>{extra}</d:prop>"
                "<d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>")
    def do_PROPFIND(self):
        self.body()
        self.multistatus([f"<d:response><d:href>{PATH}</d:href><d:propstat><d:prop>"
                          "<d:resourcetype><d:collection/><c:addressbook/></d:resourcetype>"
                          "</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat>"
                          "</d:response>"])
    def do_REPORT(self):
        body = self.body().decode()
        token = f"http://bench/sync/{version[0]}"
        if "sync-collection" in body:
            asked = re.search(r"<d:sync-token>(.*?)</d:sync-token>", body)
            same = asked is not None and asked.group(1) == token
            self.multistatus([] if same else [self.member(n) for n in cards], token)
        else:
            hrefs = re.findall(r"<d:href>(.*?)</d:href>", body)
            self.multistatus([self.member(h[len(PATH):], True) for h in hrefs
                              if h[len(PATH):] in cards])
    def do_PUT(self):
        name = self.path[len(PATH):]
        text = self.body().decode()
        if self.headers.get("If-None-Match") == "*" and name in cards:
            return self.reply(412)
        etag = '"' + hashlib.md5(text.encode()).hexdigest() + '"'
        cards[name] = (etag, text)
        version[0] += 1
        self.reply(201, b"", [("ETag", etag)])
    def do_DELETE(self):
        cards.pop(self.path[len(PATH):], None)
        version[0] += 1
        self.reply(204)

server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
PY
python3 "$work/server.py" >"$work/port" &
server_pid=$!
for _ in $(seq 1 200); do [ -s "$work/port" ] && break; sleep 0.05; done
url="http://127.0.0.1:$(cat "$work/port")/book/"

export HOME="$work/home"
mkdir -p "$HOME"
"$namewell" -f "$work/a.db" import "$work/in.vcf" >/dev/null 2>&1
# One run: wall-clock seconds and peak RSS in MB.
measure() { # LABEL COMMAND...
  local label="$1"
  shift
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>"$work/err" ||
    { cat "$work/err" >&2; exit 1; }
  read -r seconds kb <"$work/time"
  printf '| %s | %s | %d |\n' "$label" "$seconds" "$((kb / 1024))"
}
echo "| step ($n cards, a collection in memory) | seconds | peak RSS (MB) |"
echo "|---|---|---|"
measure "first sync (upload)" "$namewell" -f "$work/a.db" sync --carddav "$url"
measure "first sync of an empty book (download)" "$namewell" -f "$work/b.db" sync --carddav "$url"
measure "nothing changed" "$namewell" -f "$work/b.db" sync --carddav "$url"
