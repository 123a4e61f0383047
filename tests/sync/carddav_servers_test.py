"""Books kept in step by `namewell sync --carddav` alone, against real CardDAV servers on
127.0.0.1: Radicale (with its htpasswd Basic authentication) and Xandikos, each started here on
a free port with a temporary storage folder and stopped at the end.

Some cases put a small forwarding proxy between namewell and the server, to be the parts no
Debian server offers on its own: Digest authentication (in front of Xandikos, which has no
authentication), a server without sync-collection (it refuses that report), another client that
changes a card between namewell's listing and its upload (a 412), and a sync killed right after
the server carried out its request, at every request of the run.

    python3 tests/sync/carddav_servers_test.py PATH/TO/namewell [CASE ...]

(with CASE names, only those cases run). Given the Windows build's namewell.exe, it runs that
under Wine, the books named by Windows paths, and only the cases of WINDOWS_CASES.

Every step runs without a terminal and under a time limit; nothing is timed.
"""

import base64
import hashlib
import http.client
import http.server
import json
import os
import re
import secrets
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import traceback

FIELDS = ["first_name", "last_name", "street", "city", "state", "zip_code", "phone", "email"]
USER, PASSWORD = "alice", "s3cret word"
NAMEWELL = os.path.realpath(sys.argv[1])
WINDOWS = NAMEWELL.endswith(".exe")
WORK = tempfile.mkdtemp(prefix="namewell-carddav-")
STARTED = []


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, process, log):
    for _ in range(400):
        if process.poll() is not None:
            raise Failure("the server ended at once: " + open(log).read()[-2000:])
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.025)
    raise Failure("the server did not start")


def basic(user=USER, password=PASSWORD):
    return "Basic " + base64.b64encode(f"{user}:{password}".encode()).decode()


def request(port, method, path, body=b"", headers=None):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    connection.request(method, path, body, headers or {})
    response = connection.getresponse()
    data = response.read()
    connection.close()
    return response.status, dict(response.getheaders()), data


MKCOL = (b'<?xml version="1.0"?><mkcol xmlns="DAV:" xmlns:C="urn:ietf:params:xml:ns:carddav">'
         b"<set><prop><resourcetype><collection/><C:addressbook/></resourcetype>"
         b"<displayname>%s</displayname></prop></set></mkcol>")


class Radicale:
    name = "Radicale"

    def __init__(self):
        self.folder = tempfile.mkdtemp(dir=WORK, prefix="radicale-")
        self.port = free_port()
        with open(os.path.join(self.folder, "users"), "w") as users:
            users.write(f"{USER}:{PASSWORD}\n")
        config = os.path.join(self.folder, "config")
        with open(config, "w") as out:
            out.write(f"[server]\nhosts = 127.0.0.1:{self.port}\n"
                      f"[auth]\ntype = htpasswd\nhtpasswd_filename = {self.folder}/users\n"
                      "htpasswd_encryption = plain\n"
                      f"[storage]\nfilesystem_folder = {self.folder}/storage\n"
                      "[logging]\nlevel = warning\n")
        log = os.path.join(self.folder, "log")
        self.process = subprocess.Popen(["radicale", "--config", config], stdin=subprocess.DEVNULL,
                                        stdout=open(log, "w"), stderr=subprocess.STDOUT)
        STARTED.append(self.process)
        wait_for_port(self.port, self.process, log)
        self.auth = {"Authorization": basic()}
        status, _, _ = request(self.port, "MKCOL", f"/{USER}/", b"", self.auth)
        check(status in (201, 405), f"Radicale refused the user's folder: {status}")
        self.count = 0

    def new_book(self):
        """A new empty address book; its path."""
        self.count += 1
        path = f"/{USER}/book{self.count}/"
        status, _, _ = request(self.port, "MKCOL", path, MKCOL % b"Contacts",
                               dict(self.auth, **{"Content-Type": "application/xml"}))
        check(status == 201, f"Radicale made no address book: {status}")
        return path


class Xandikos:
    name = "Xandikos"

    def __init__(self):
        self.folder = tempfile.mkdtemp(dir=WORK, prefix="xandikos-")
        self.port = free_port()
        log = os.path.join(self.folder, "log")
        self.process = subprocess.Popen(
            ["xandikos", "-d", os.path.join(self.folder, "data"), "--autocreate", "-l",
             "127.0.0.1", "-p", str(self.port)], stdin=subprocess.DEVNULL, stdout=open(log, "w"),
            stderr=subprocess.STDOUT)
        STARTED.append(self.process)
        wait_for_port(self.port, self.process, log)
        self.auth = {}
        self.count = 0

    def new_book(self):
        self.count += 1
        path = f"/user/contacts/book{self.count}/"
        status, _, _ = request(self.port, "MKCOL", path, MKCOL % b"Contacts",
                               {"Content-Type": "application/xml"})
        check(status == 201, f"Xandikos made no address book: {status}")
        return path


class Proxy(http.server.ThreadingHTTPServer):
    """Forwards every request to the server at `backend`, with what a case asks of it: Digest
    authentication, sync-collection refused, a hook before or after a request is carried out."""

    daemon_threads = True

    def __init__(self, server):
        self.server_ = server
        self.digest = False
        self.nonces = set()
        self.refuse_sync_collection = False
        self.truncate_sync_collection = False  # keep one change and say the rest is missing
        # before(method, path, headers): run before forwarding; what it returns, if anything
        # (status, body, headers), is the answer instead
        self.before = None
        self.after = None  # after(number): run once the server carried out request `number`
        # stall(method, path): true for a request answered with a 207 whose body stops halfway
        # and never goes on (until `released` is set)
        self.stall = None
        self.released = threading.Event()
        self.log = []
        super().__init__(("127.0.0.1", 0), ProxyHandler)
        self.port = self.server_address[1]
        threading.Thread(target=self.serve_forever, daemon=True).start()


REALM = "namewell test"


def md5(text):
    return hashlib.md5(text.encode()).hexdigest()


def digest_fields(value):
    fields = {}
    for part in value[len("Digest "):].split(","):
        key, _, item = part.strip().partition("=")
        fields[key] = item.strip('"')
    return fields


class ProxyHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def digest_accepted(self):
        value = self.headers.get("Authorization", "")
        if not value.startswith("Digest "):
            return False
        f = digest_fields(value)
        if f.get("nonce") not in self.server.nonces or f.get("username") != USER:
            return False
        ha1 = md5(f"{USER}:{REALM}:{PASSWORD}")
        ha2 = md5(f"{self.command}:{f.get('uri')}")
        wanted = md5(f"{ha1}:{f['nonce']}:{f.get('nc')}:{f.get('cnonce')}:{f.get('qop')}:{ha2}")
        return f.get("qop") == "auth" and f.get("response") == wanted

    def forward(self):
        proxy = self.server
        body = self.rfile.read(int(self.headers.get("Content-Length") or 0))
        if proxy.digest and not self.digest_accepted():
            nonce = secrets.token_hex(16)
            proxy.nonces.add(nonce)
            self.answer(401, b"Digest, please", [(
                "WWW-Authenticate",
                f'Digest realm="{REALM}", qop="auth", nonce="{nonce}", algorithm=MD5')])
            return
        proxy.log.append((self.command, self.path))
        number = len(proxy.log)
        if proxy.refuse_sync_collection and self.command == "REPORT" and b"sync-collection" in body:
            self.answer(403, b'<?xml version="1.0"?><D:error xmlns:D="DAV:"><D:supported-report/>'
                        b"</D:error>", [("Content-Type", "application/xml")])
            return
        if proxy.stall and proxy.stall(self.command, self.path):
            self.send_response(207)
            self.send_header("Content-Type", "application/xml")
            self.send_header("Content-Length", "100000")
            self.end_headers()
            self.wfile.write(b'<?xml version="1.0"?><multistatus xmlns="DAV:"><response>')
            self.wfile.flush()
            proxy.released.wait(30)
            self.close_connection = True
            return
        if proxy.before:
            instead = proxy.before(self.command, self.path, self.headers)
            if instead:
                self.answer(*instead)
                return
        headers = {k: v for k, v in self.headers.items()
                   if k.lower() not in ("host", "connection", "authorization", "content-length")}
        headers.update(proxy.server_.auth)
        status, answer_headers, data = request(proxy.server_.port, self.command, self.path, body,
                                               headers)
        if proxy.truncate_sync_collection and b"sync-collection" in body:
            data = truncated(data, self.path)
        if proxy.after and proxy.after(number):
            self.close_connection = True
            return  # the client is gone; the server did what it asked
        kept = [(k, v.replace(f"127.0.0.1:{proxy.server_.port}", f"127.0.0.1:{proxy.port}"))
                for k, v in answer_headers.items()
                if k.lower() not in ("transfer-encoding", "connection", "content-length",
                                     "keep-alive", "date", "server")]
        self.answer(status, data, kept)

    do_GET = do_PUT = do_DELETE = do_PROPFIND = do_REPORT = do_OPTIONS = do_MKCOL = forward
    do_HEAD = forward


def truncated(answer, collection):
    """A sync-collection answer cut to its first change, with the 507 that says so."""
    text = answer.decode()
    responses = list(re.finditer(r"<(\w+:)?response>.*?</(\w+:)?response>", text, re.S))
    if len(responses) < 2:
        return answer
    prefix = responses[0].group(1) or ""
    cut = (f"<{prefix}response><{prefix}href>{collection}</{prefix}href><{prefix}status>"
           f"HTTP/1.1 507 Insufficient Storage</{prefix}status></{prefix}response>")
    return (text[:responses[1].start()] + cut + text[responses[-1].end():]).encode()


class Machine:
    """One home: a book of its own and the words that sync it."""

    def __init__(self, name, url):
        self.folder = tempfile.mkdtemp(dir=WORK, prefix=f"home-{name}-")
        self.book = os.path.join(self.folder, "contacts.db")
        self.url = url
        self.sync_words = ["--user", USER, "--password-command",
                           f"echo {PASSWORD}" if WINDOWS else f"printf '%s\\n' '{PASSWORD}'"]

    def run(self, *words, expect=0, victim=None):
        env = dict(os.environ, HOME=self.folder,
                   XDG_CONFIG_HOME=os.path.join(self.folder, ".config"))
        command = [NAMEWELL, "-f", self.book, *words]
        if WINDOWS:
            command = ["wine", NAMEWELL, "-f", "Z:" + self.book.replace("/", "\\"), *words]
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        if victim is not None:
            victim.append(process.pid)
        out, err = process.communicate(timeout=120)
        out, err = out.decode().replace("\r\n", "\n"), err.decode().replace("\r\n", "\n")
        if expect is not None and process.returncode != expect:
            raise Failure(f"namewell {' '.join(words)}: status {process.returncode}, wanted "
                          f"{expect}\n{out}{err}")
        return out, err

    def sync(self, *more, expect=0, victim=None):
        return self.run("sync", "--carddav", self.url, *self.sync_words, *more, expect=expect,
                        victim=victim)

    def add(self, first, last, **fields):
        words = ["add", "--first", first, "--last", last]
        for key, value in fields.items():
            words += ["--" + key, value]
        self.run(*words)

    def edit(self, first, last, **fields):
        words = ["edit", "--first", first, "--last", last]
        for key, value in fields.items():
            words += ["--" + key, value]
        self.run(*words)

    def contacts(self):
        out, _ = self.run("list", "--format", "json")
        return sorted(tuple(c[f] for f in FIELDS) for c in json.loads(out))


def server_cards(server, path):
    """The cards of the collection, read from the server directly: their FN lines."""
    body = (b'<?xml version="1.0"?><d:propfind xmlns:d="DAV:"><d:prop><d:getetag/></d:prop>'
            b"</d:propfind>")
    status, _, data = request(server.port, "PROPFIND", path, body,
                              dict(server.auth, Depth="1", **{"Content-Type": "application/xml"}))
    check(status == 207, f"listing the server's cards: {status}")
    names = []
    for href in data.decode().split("href>")[1::2]:
        href = href.rstrip("</").split("<")[0]
        if href.endswith(".vcf"):
            _, _, card = request(server.port, "GET", href, b"", server.auth)
            names += [line[3:] for line in card.decode().splitlines() if line.startswith("FN:")]
    return sorted(names)


def same_everywhere(server, path, machines):
    books = [m.contacts() for m in machines]
    for m, book in zip(machines, books):
        check(book == books[0], f"{m.folder} differs:\n{book}\n{books[0]}")
    names = [f"{c[0]} {c[1]}".strip() for c in books[0]]
    check(len(names) == len(set(names)), f"a person twice: {names}")
    check(server_cards(server, path) == sorted(names),
          f"the server holds {server_cards(server, path)}, the books {sorted(names)}")
    return books[0]


def field(contacts, first, name):
    for c in contacts:
        if c[0] == first:
            return c[FIELDS.index(name)]
    raise Failure(f"no {first} in {contacts}")


# The cases. Each takes a server and makes what else it needs.

def three_machines_join_edit_delete_and_conflict(server):
    path = server.new_book()
    url = f"http://127.0.0.1:{server.port}/"  # found by discovery the first time
    a, b, c = (Machine(n, url) for n in "abc")
    a.add("Linus", "Torvalds", city="Portland")
    a.add("Ada", "Lovelace", email="ada@example.org")
    b.add("Ada", "Lovelace", phone="555-0100")
    b.add("Grace", "Hopper", city="Arlington")
    c.add("Linus", "Torvalds", phone="555-0199")
    c.add("Alan", "Turing")
    if server.count > 1:  # more than one address book: discovery asks for one
        _, err = a.sync(expect=2)
        check("--list names them" in err, err)
        listed, _ = a.sync("--list")
        check(f"127.0.0.1:{server.port}{path}" in listed, listed)
        for m in (a, b, c):
            m.url = f"http://127.0.0.1:{server.port}{path}"
    for _ in range(2):
        for m in (a, b, c):
            m.sync()
    book = same_everywhere(server, path, [a, b, c])
    check(len(book) == 4, book)
    check(field(book, "Ada", "email") == "ada@example.org" and
          field(book, "Ada", "phone") == "555-0100", book)

    # Edits on each; a delete against an edit; one conflict.
    a.edit("Linus", "Torvalds", city="Berlin")
    b.edit("Linus", "Torvalds", city="Paris", phone="555-0123")
    c.edit("Grace", "Hopper", email="grace@example.org")
    a.run("remove", "--first", "Alan", "--last", "Turing")
    b.edit("Alan", "Turing", city="Wilmslow")
    a.sync()
    out_b, _ = b.sync()
    check("Conflict: Linus Torvalds: the server's version kept, the book's is in " in out_b,
          out_b)
    copies = os.listdir(b.book + ".conflicts")
    check(len(copies) == 1 and "Paris" in open(os.path.join(b.book + ".conflicts",
                                                           copies[0])).read(), copies)
    for _ in range(2):
        for m in (c, a, b):
            m.sync()
    book = same_everywhere(server, path, [a, b, c])
    check(field(book, "Linus", "city") == "Berlin", book)  # the server's version kept
    check(field(book, "Alan", "city") == "Wilmslow", book)  # the edit outlives the delete
    check(field(book, "Grace", "email") == "grace@example.org", book)
    # A plain delete goes everywhere.
    c.run("remove", "--first", "Grace", "--last", "Hopper")
    for m in (c, a, b):
        m.sync()
    book = same_everywhere(server, path, [a, b, c])
    check(len(book) == 3, book)


def two_machines_at_once(server):
    """Two machines sync at the same moment, twice: they then hold the same, and so does the
    server, whichever request came first."""
    path = server.new_book()
    url = f"http://127.0.0.1:{server.port}{path}"
    a, b = Machine("a", url), Machine("b", url)
    a.add("Linus", "Torvalds", city="Portland")
    a.add("Ada", "Lovelace", email="ada@example.org")
    a.sync()
    b.sync()
    a.edit("Linus", "Torvalds", city="Berlin")
    b.edit("Linus", "Torvalds", city="Paris")
    a.add("Grace", "Hopper", phone="555-0100")
    b.add("Grace", "Hopper", email="grace@example.org")
    b.run("remove", "--first", "Ada", "--last", "Lovelace")
    for _ in range(2):
        results = []
        threads = [threading.Thread(target=lambda m=m: results.append(m.sync()))
                   for m in (a, b)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        check(len(results) == 2, "a sync failed")
    book = same_everywhere(server, path, [a, b])
    check([c[0] for c in book] == ["Grace", "Linus"], book)
    check(field(book, "Grace", "phone") == "555-0100" and
          field(book, "Grace", "email") == "grace@example.org", book)


def nothing_changed_is_one_request(server):
    proxy = Proxy(server)
    path = server.new_book()
    a = Machine("a", f"http://127.0.0.1:{proxy.port}{path}")
    for k in range(20):
        a.add(f"First{k}", f"Last{k}", phone=str(k))
    a.sync()
    a.sync()  # takes the ETags of its own uploads from the changes
    proxy.log.clear()
    out, _ = a.sync()
    check(out == "Synced: 0 to the server, 0 from the server, 0 deleted, 0 conflicts.\n", out)
    check(len(proxy.log) == 1 and proxy.log[0][0] == "REPORT", proxy.log)


def changed_between_listing_and_upload(server):
    """Another client changes the card after namewell listed it: the upload gets 412, and the
    card is fetched again and merged field by field with the book's change of the city: the
    other client's phone joins it, or, where it changed the city too, a conflict, kept and
    named."""
    for other_edit, conflict in (((b"END:VCARD", b"TEL:555-0142\r\nEND:VCARD"), False),
                                 ((b"Portland", b"Oslo"), True)):
        proxy = Proxy(server)
        path = server.new_book()
        a = Machine("a", f"http://127.0.0.1:{proxy.port}{path}")
        a.add("Linus", "Torvalds", city="Portland")
        a.sync()
        a.edit("Linus", "Torvalds", city="Berlin")

        def other_client(method, href, headers):
            if method == "PUT" and "If-Match" in headers and proxy.before:
                proxy.before = None
                _, _, card = request(server.port, "GET", href, b"", server.auth)
                changed = card.replace(*other_edit)
                status, _, _ = request(server.port, "PUT", href, changed,
                                       dict(server.auth, **{"Content-Type": "text/vcard"}))
                check(status in (201, 204), f"the other client's change: {status}")

        proxy.before = other_client
        proxy.log.clear()
        out, err = a.sync()
        check(proxy.before is None, "no upload with If-Match")
        check(err == "", err)
        puts = [entry for entry in proxy.log if entry[0] == "PUT"]
        b = Machine("b", a.url)
        b.sync()
        book = same_everywhere(server, path, [a, b])
        if not conflict:
            check("Conflict" not in out and not os.path.exists(a.book + ".conflicts"), out)
            check(len(puts) == 2, proxy.log)  # the merge of both goes up in the second round
            check(field(book, "Linus", "city") == "Berlin", book)
            check(field(book, "Linus", "phone") == "555-0142", book)
            continue
        check("Conflict: Linus Torvalds: the server's version kept, the book's is in" in out, out)
        check(len(puts) == 1, proxy.log)  # the second round takes the server's version
        check(field(book, "Linus", "city") == "Oslo", book)
        copies = os.listdir(a.book + ".conflicts")
        check(any("Berlin" in open(os.path.join(a.book + ".conflicts", n)).read()
                  for n in copies), copies)


def server_card(server, path, name):
    """The card of the collection whose FN is `name`, unfolded, and its href."""
    body = (b'<?xml version="1.0"?><d:propfind xmlns:d="DAV:"><d:prop><d:getetag/></d:prop>'
            b"</d:propfind>")
    _, _, data = request(server.port, "PROPFIND", path, body,
                         dict(server.auth, Depth="1", **{"Content-Type": "application/xml"}))
    for href in data.decode().split("href>")[1::2]:
        href = href.rstrip("</").split("<")[0]
        if href.endswith(".vcf"):
            _, _, card = request(server.port, "GET", href, b"", server.auth)
            text = card.decode().replace("\r\n ", "").replace("\r\n", "\n")
            if f"\nFN:{name}\n" in text:
                return text, href
    raise Failure(f"no card of {name} in {path}")


def put_card(server, href, text):
    """Another client's upload of a card."""
    status, _, _ = request(server.port, "PUT", href, text.replace("\n", "\r\n").encode(),
                           dict(server.auth, **{"Content-Type": "text/vcard"}))
    check(status in (201, 204), f"the other client's upload of {href}: {status}")


def whole_cards_both_ways(server):
    """Every detail of a card travels both ways (a NOTE, a third e-mail, an ORG), an emptied
    value takes its property away, a card neither side changed keeps its details and is never
    sent, and a card that holds only the fields does not take away the details of the contact
    it joins."""
    proxy = Proxy(server)
    path = server.new_book()
    a = Machine("a", f"http://127.0.0.1:{proxy.port}{path}")
    a.add("Linus", "Torvalds", email="linus@example.org")
    a.run("edit", "--first", "Linus", "--last", "Torvalds", "--add-email", "lt@example.com",
          "--note", "kernel")
    a.add("Ada", "Lovelace")
    a.run("edit", "--first", "Ada", "--last", "Lovelace", "--note", "engines",
          "--org", "Analytical")

    def show(machine, first, last):
        out, _ = machine.run("show", "--first", first, "--last", last, "--format", "vcard")
        return out.replace("\r\n ", "").replace("\r\n", "\n")

    a.sync()
    linus, href = server_card(server, path, "Linus Torvalds")
    check("\nNOTE:kernel\n" in linus and "lt@example.com" in linus, linus)
    ada, _ = server_card(server, path, "Ada Lovelace")
    check("\nNOTE:engines\n" in ada and "\nORG:Analytical\n" in ada, ada)
    a.sync()  # takes the ETags of its own uploads from the changes
    proxy.log.clear()
    out, _ = a.sync()
    check(out == "Synced: 0 to the server, 0 from the server, 0 deleted, 0 conflicts.\n", out)
    check(len(proxy.log) == 1, proxy.log)

    # Another client adds a third e-mail and an ORG and changes the NOTE; Ada's card is not
    # fetched, and stays as it is in the book and on the server.
    put_card(server, href, linus.replace("NOTE:kernel", "NOTE:git too").replace(
        "END:VCARD", "EMAIL:third@example.net\nORG:Linux Foundation\nEND:VCARD"))
    proxy.log.clear()
    out, _ = a.sync()
    check("1 from the server" in out, out)
    check(not [e for e in proxy.log if e[0] == "PUT"], proxy.log)
    linus_book = show(a, "Linus", "Torvalds")
    for line in ("NOTE:git too", "third@example.net", "lt@example.com", "ORG:Linux Foundation"):
        check(line in linus_book, f"{line} not in\n{linus_book}")
    ada_book = show(a, "Ada", "Lovelace")
    check("NOTE:engines" in ada_book and "ORG:Analytical" in ada_book, ada_book)

    # Changed in the book: a fourth e-mail, the note emptied.
    a.run("edit", "--first", "Linus", "--last", "Torvalds", "--add-email", "fourth@example.org",
          "--note", "")
    proxy.log.clear()
    out, _ = a.sync()
    check("1 to the server" in out, out)
    check([e[0] for e in proxy.log].count("PUT") == 1, proxy.log)
    linus, _ = server_card(server, path, "Linus Torvalds")
    check("fourth@example.org" in linus and "third@example.net" in linus, linus)
    check("NOTE" not in linus and "ORG:Linux Foundation" in linus, linus)
    ada, _ = server_card(server, path, "Ada Lovelace")
    check("\nNOTE:engines\n" in ada, ada)
    a.sync()  # the ETag of the upload; its details hash was kept with it
    proxy.log.clear()
    out, _ = a.sync()
    check(out == "Synced: 0 to the server, 0 from the server, 0 deleted, 0 conflicts.\n", out)
    check(len(proxy.log) == 1, proxy.log)

    # A second machine joins and gets every detail; its change comes back to the first.
    b = Machine("b", a.url)
    b.sync()
    def lines(card):
        return sorted(line for line in card.splitlines() if not line.startswith("REV:"))

    check(lines(show(b, "Linus", "Torvalds")) == lines(show(a, "Linus", "Torvalds")),
          show(b, "Linus", "Torvalds"))
    check("ORG:Analytical" in show(b, "Ada", "Lovelace"), show(b, "Ada", "Lovelace"))
    b.run("edit", "--first", "Ada", "--last", "Lovelace", "--title", "Countess")
    b.sync()
    a.sync()
    check("TITLE:Countess" in show(a, "Ada", "Lovelace"), show(a, "Ada", "Lovelace"))
    check("NOTE:engines" in show(a, "Ada", "Lovelace"), show(a, "Ada", "Lovelace"))

    # A card of the fields alone, put there by another client, joins a contact with details:
    # the details go to the card.
    put_card(server, path + "grace.vcf", "BEGIN:VCARD\nVERSION:3.0\nUID:grace-1\n"
             "FN:Grace Hopper\nN:Hopper;Grace;;;\nEND:VCARD\n")
    c = Machine("c", a.url)
    c.add("Grace", "Hopper")
    c.run("edit", "--first", "Grace", "--last", "Hopper", "--note", "COBOL")
    c.sync()
    check("NOTE:COBOL" in show(c, "Grace", "Hopper"), show(c, "Grace", "Hopper"))
    grace, _ = server_card(server, path, "Grace Hopper")
    check("\nNOTE:COBOL\n" in grace, grace)


def details_changed_on_two_machines(server):
    """Details two machines change between syncs merge property by property: an e-mail added on
    one and a phone on the other both reach every book and the server; a NOTE each changes its
    own way is a conflict, the server's version kept and the book's beside it."""
    path = server.new_book()
    url = f"http://127.0.0.1:{server.port}{path}"
    a, b = Machine("a", url), Machine("b", url)
    a.add("Linus", "Torvalds", email="linus@example.org")
    a.run("edit", "--first", "Linus", "--last", "Torvalds", "--note", "kernel")
    a.sync()
    b.sync()

    def show(machine):
        out, _ = machine.run("show", "--first", "Linus", "--last", "Torvalds", "--format", "vcard")
        return out.replace("\r\n ", "").replace("\r\n", "\n")

    a.run("edit", "--first", "Linus", "--last", "Torvalds", "--add-email", "lt@example.com")
    b.run("edit", "--first", "Linus", "--last", "Torvalds", "--add-phone", "+1 555 0100")
    a.sync()
    out, _ = b.sync()
    check(out == "Synced: 1 to the server, 1 from the server, 0 deleted, 0 conflicts.\n", out)
    a.sync()
    for machine in (a, b):
        card = show(machine)
        check("lt@example.com" in card and "+1 555 0100" in card and "NOTE:kernel" in card, card)
    linus, _ = server_card(server, path, "Linus Torvalds")
    check("lt@example.com" in linus and "+1 555 0100" in linus, linus)

    a.run("edit", "--first", "Linus", "--last", "Torvalds", "--note", "git")
    b.run("edit", "--first", "Linus", "--last", "Torvalds", "--note", "linux", "--title", "Mr")
    a.sync()
    out, _ = b.sync()
    copy = os.path.join(b.folder, "contacts.db.conflicts")
    check(out.startswith("Conflict: Linus Torvalds: the server's version kept, the book's is in "
                         + copy), out)
    check(out.endswith("0 deleted, 1 conflicts.\n"), out)
    kept = [name for name in os.listdir(copy)]
    check(len(kept) == 1, kept)
    with open(os.path.join(copy, kept[0]), encoding="utf-8") as f:
        check("NOTE:linux" in f.read(), kept)
    a.sync()
    for machine in (a, b):
        card = show(machine)
        check("NOTE:git" in card and "TITLE:Mr" in card and "NOTE:linux" not in card, card)
    out, _ = b.sync()
    check(out == "Synced: 0 to the server, 0 from the server, 0 deleted, 0 conflicts.\n", out)


def server_without_sync_collection(server):
    proxy = Proxy(server)
    proxy.refuse_sync_collection = True
    path = server.new_book()
    url = f"http://127.0.0.1:{proxy.port}{path}"
    a, b = Machine("a", url), Machine("b", url)
    a.add("Linus", "Torvalds", city="Portland")
    b.add("Grace", "Hopper")
    for m in (a, b, a):
        m.sync()
    b.edit("Linus", "Torvalds", phone="555-0100")
    a.run("remove", "--first", "Grace", "--last", "Hopper")
    for m in (a, b, a):
        m.sync()
    book = same_everywhere(server, path, [a, b])
    check(book == [tuple(["Linus", "Torvalds", "", "Portland", "", "", "555-0100", ""])], book)
    check(("PROPFIND", path) in proxy.log, proxy.log)


def sync_collection_cut_short(server):
    """A server that gives only part of the changes (a 507 for the collection): the members are
    listed whole instead, so no card is missed and nothing is taken for deleted."""
    proxy = Proxy(server)
    path = server.new_book()
    url = f"http://127.0.0.1:{proxy.port}{path}"
    a, b = Machine("a", url), Machine("b", url)
    for first in ("Ann", "Bob", "Cy"):
        a.add(first, "Lee")
    a.sync()
    proxy.truncate_sync_collection = True
    b.sync()
    a.edit("Ann", "Lee", city="Rome")
    a.edit("Bob", "Lee", city="Oslo")
    a.sync()
    b.sync()
    book = same_everywhere(server, path, [a, b])
    check(len(book) == 3 and field(book, "Bob", "city") == "Oslo", book)


def killed_at_every_request(server):
    """The sync killed right after the server carried out each of its requests in turn: the next
    sync finishes it, and a second machine then holds the same people, each once."""
    for k in range(1, 40):
        proxy = Proxy(server)
        path = server.new_book()
        a = Machine("a", f"http://127.0.0.1:{proxy.port}{path}")
        b = Machine("b", a.url)
        a.add("Linus", "Torvalds", city="Portland")
        a.add("Ada", "Lovelace")
        b.add("Ada", "Lovelace", phone="555-0100")
        b.add("Grace", "Hopper")
        b.sync()
        victim = []

        def kill_at(number, k=k, victim=victim):
            if number == k and victim:
                os.kill(victim[0], signal.SIGKILL)
                return True
            return False

        proxy.after = kill_at
        a.sync(expect=None, victim=victim)
        killed = len(proxy.log) >= k
        proxy.after = None
        a.sync()
        b.sync()
        a.sync()
        book = same_everywhere(server, path, [a, b])
        check(len(book) == 3, f"killed at request {k}: {book}")
        proxy.shutdown()
        if not killed:
            return  # k went past the last request of the sync
    raise Failure("the sync made more requests than the cases cover")


def refusals_in_one_line(server):
    """A card the server refuses leaves the book as it was and goes at the next sync; a redirect
    to another server and a missing address book end the sync, each in one line."""
    proxy = Proxy(server)
    path = server.new_book()
    a = Machine("a", f"http://127.0.0.1:{proxy.port}{path}")
    a.add("Linus", "Torvalds", city="Portland")
    a.add("Ada", "Lovelace")
    a.sync()
    a.edit("Linus", "Torvalds", city="Berlin")
    a.add("Grace", "Hopper")
    full = (507, b"Quota of alice exceeded\n", [("Content-Type", "text/plain")])
    proxy.before = lambda method, href, headers: full if method == "PUT" else None
    out, err = a.sync(expect=1)
    check(err.count("\n") == 2 and err.count("507 Insufficient Storage") == 2 and
          "Quota of alice exceeded" in err, err)
    check("Synced: 0 to the server" in out, out)
    check(field(a.contacts(), "Linus", "city") == "Berlin", a.contacts())
    proxy.before = None
    out, _ = a.sync()
    check("Synced: 2 to the server" in out, out)
    b = Machine("b", a.url)
    b.sync()
    book = same_everywhere(server, path, [a, b])
    check(field(book, "Linus", "city") == "Berlin" and len(book) == 3, book)

    away = (301, b"", [("Location", "http://127.0.0.2:9/elsewhere/")])
    proxy.before = lambda method, href, headers: away
    c = Machine("c", f"http://127.0.0.1:{proxy.port}/")
    _, err = c.sync(expect=2)
    check(err == f"namewell: http://127.0.0.1:{proxy.port}/: redirected to another server "
          "(http://127.0.0.2:9/elsewhere/); not followed\n", err)
    # Within the same server a redirect is followed, and the address book is where it led.
    moved = lambda method, href, headers: (
        (307, b"", [("Location", f"http://127.0.0.1:{proxy.port}{path}{href[7:]}")])
        if href.startswith("/moved/") else None)
    proxy.before = moved
    c.url = f"http://127.0.0.1:{proxy.port}/moved/"
    out, _ = c.sync()
    check("3 from the server" in out, out)
    proxy.before = None
    c.url = f"http://127.0.0.1:{proxy.port}/{USER}/nothing-here/"
    _, err = c.sync(expect=2)
    check(err.count("\n") == 1 and "404" in err, err)
    check(len(c.contacts()) == 3, c.contacts())


def refused_upload_keeps_one_conflict_copy(server):
    """A conflict whose upload the server refuses is met again at every sync until the upload
    goes; it keeps its one copy, named again in each report, never a second one beside it."""
    proxy = Proxy(server)
    path = server.new_book()
    a = Machine("a", f"http://127.0.0.1:{proxy.port}{path}")
    b = Machine("b", a.url)
    a.add("Linus", "Torvalds", city="Portland")
    a.sync()
    b.sync()
    a.edit("Linus", "Torvalds", city="Berlin")
    a.sync()
    b.edit("Linus", "Torvalds", city="Rome", phone="555")
    for refusal in (403, 507, 403):
        proxy.before = lambda method, href, headers, refusal=refusal: (
            (refusal, b"", []) if method == "PUT" else None)
        out, err = b.sync("--prefer", "book", expect=1)
        check(str(refusal) in err and "Conflict: Linus Torvalds" in out, out + err)
        check(len(os.listdir(b.book + ".conflicts")) == 1, os.listdir(b.book + ".conflicts"))
    proxy.before = None
    out, _ = b.sync("--prefer", "book")
    copies = os.listdir(b.book + ".conflicts")
    check(len(copies) == 1 and copies[0] in out and "1 to the server" in out, (out, copies))
    check("Berlin" in open(os.path.join(b.book + ".conflicts", copies[0])).read(), copies)
    a.sync()
    book = same_everywhere(server, path, [a, b])
    check(field(book, "Linus", "city") == "Rome" and field(book, "Linus", "phone") == "555",
          book)


def silent_socket():
    """A socket on 127.0.0.1 that takes connections and never answers; its port and a close."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    held = []
    stop = threading.Event()

    def accept():
        while not stop.is_set():
            try:
                held.append(listener.accept()[0])
            except OSError:
                return
    threading.Thread(target=accept, daemon=True).start()

    def close():
        stop.set()
        listener.close()
        for connection in held:
            connection.close()
    return listener.getsockname()[1], close


def silent_servers_end_the_sync(server):
    """A server that never answers, or stops in the middle of an answer or of the uploads, ends
    the sync within the timeout with one line naming the server and the timeout, status 2, and
    the book recording only what the server confirmed; the next sync finishes without doubles."""
    port, close = silent_socket()
    try:
        a = Machine("a", f"http://127.0.0.1:{port}/book/")
        a.add("Linus", "Torvalds")
        _, err = a.sync("--timeout", "1", expect=2)
        check(err == f"namewell: http://127.0.0.1:{port}/book/: no answer within the timeout of "
              "1 second\n", err)
        # The account's timeout, from the configuration file.
        os.makedirs(os.path.join(a.folder, ".config", "namewell"))
        with open(os.path.join(a.folder, ".config", "namewell", "config"), "w") as config:
            config.write(f'[carddav.mute]\nurl = "{a.url}"\ntimeout = 1\n')
        _, err = a.run("sync", "--carddav", "mute", expect=2)
        check("no answer within the timeout of 1 second" in err, err)
        for words in (["--timeout", "0"], ["--timeout", "1.5"], ["--timeout", "3601"]):
            _, err = a.sync(*words, expect=2)
            check("--timeout takes a whole number of seconds" in err, err)
    finally:
        close()

    proxy = Proxy(server)
    path = server.new_book()
    a = Machine("a", f"http://127.0.0.1:{proxy.port}{path}")
    b = Machine("b", a.url)
    for first in ("Linus", "Ada", "Grace"):
        a.add(first, "X", city="Portland")
    a.sync()
    a.edit("Linus", "X", city="Berlin")
    # The cards' answer stops halfway: nothing of it is taken.
    proxy.stall = lambda method, href: method == "REPORT"
    _, err = b.sync("--timeout", "1", expect=2)
    check(err.count("\n") == 1 and f"127.0.0.1:{proxy.port}" in err and
          "no answer within the timeout of 1 second" in err, err)
    check(b.contacts() == [], b.contacts())
    # The server stops answering after the first upload it took.
    for first in ("Alan", "Edsger", "Barbara"):
        a.add(first, "Y")
    puts = []

    def second_put_on(method, href):
        if method == "PUT":
            puts.append(href)
        return len(puts) >= 2
    proxy.stall = second_put_on
    _, err = a.sync("--timeout", "1", expect=2)
    check(err.count("\n") == 1 and "no answer within the timeout of 1 second" in err and
          "the sync stopped there, 3 changes not confirmed" in err, err)
    proxy.stall = None
    proxy.released.set()
    a.sync()
    b.sync()
    book = same_everywhere(server, path, [a, b])
    check(len(book) == 6 and field(book, "Linus", "city") == "Berlin", book)


def certificates_checked(server):
    """HTTPS with a certificate no authority signed: refused with the reason, taken only with
    --insecure."""
    proxy = Proxy(server)
    folder = tempfile.mkdtemp(dir=WORK, prefix="tls-")
    key, cert = os.path.join(folder, "key.pem"), os.path.join(folder, "cert.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                    "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1"], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    proxy.socket = context.wrap_socket(proxy.socket, server_side=True)
    path = server.new_book()
    a = Machine("a", f"https://127.0.0.1:{proxy.port}{path}")
    a.add("Linus", "Torvalds")
    _, err = a.sync(expect=2)
    check(err.count("\n") == 1 and "certificate" in err, err)
    out, _ = a.sync("--insecure")
    check("1 to the server" in out, out)


def basic_authentication(server):
    path = server.new_book()
    a = Machine("a", f"http://127.0.0.1:{server.port}{path}")
    a.add("Linus", "Torvalds")
    # A wrong password: one line with the server's answer, nothing changed.
    a.sync_words = ["--user", USER, "--password-command", "echo wrong"]
    _, err = a.sync(expect=2)
    check(err.count("\n") == 1 and "401" in err and "wrong" not in err, err)
    # The password from ~/.netrc.
    with open(os.path.join(a.folder, ".netrc"), "w") as netrc:
        netrc.write(f'machine 127.0.0.1 login {USER} password "{PASSWORD}"\n')
    os.chmod(os.path.join(a.folder, ".netrc"), 0o600)
    a.sync_words = []
    out, _ = a.sync()
    check("1 to the server" in out, out)
    # Never a password on the command line.
    _, err = a.run("sync", "--carddav", f"http://{USER}:{PASSWORD}@127.0.0.1:{server.port}/",
                   expect=2)
    check("without a user or password in it" in err and PASSWORD not in err, err)
    # An account of the configuration file, by its name.
    os.makedirs(os.path.join(a.folder, ".config", "namewell"))
    with open(os.path.join(a.folder, ".config", "namewell", "config"), "w") as config:
        config.write(f'[carddav.home]\nurl = "{a.url}"\nuser = "{USER}"\n'
                     f"password_command = 'echo \"{PASSWORD}\"'\n")
    a.add("Ada", "Lovelace")
    out, _ = a.run("sync", "--carddav", "home")
    check("1 to the server" in out, out)
    _, err = a.run("sync", "--carddav", "work", expect=2)
    check("the name of a [carddav.NAME] account" in err, err)
    # A password command that fails.
    a.sync_words = ["--user", USER, "--password-command", "exit 3"]
    _, err = a.sync(expect=2)
    check("the password command gave no password" in err, err)


def digest_authentication(server):
    proxy = Proxy(server)
    proxy.digest = True
    path = server.new_book()
    a = Machine("a", f"http://127.0.0.1:{proxy.port}/")
    b = Machine("b", f"http://127.0.0.1:{proxy.port}{path}")
    a.add("Linus", "Torvalds", city="Portland")
    listed, _ = a.sync("--list")
    check(path in listed, listed)
    a.url = b.url
    a.sync()
    b.sync()
    same_everywhere(server, path, [a, b])
    b.sync_words = ["--user", USER, "--password-command", "echo wrong"]
    _, err = b.sync(expect=2)
    check("401" in err, err)


def windows_build_in_step(server):
    """The Windows build (WinHTTP, XmlLite) keeps two books in step through a real server: the
    password from a password command or from the _netrc of the user's profile, edits both ways,
    a conflict kept beside the book, and a silent server ended by the timeout."""
    path = server.new_book()
    a = Machine("a", f"http://127.0.0.1:{server.port}{path}")
    b = Machine("b", a.url)
    a.add("Linus", "Torvalds", city="Portland")
    a.add("Ada", "Lovelace", phone="+44 1")
    a.sync()
    profile = subprocess.run(["winepath", "-u", subprocess.run(
        ["wine", "cmd", "/c", "echo %USERPROFILE%"], capture_output=True, stdin=subprocess.DEVNULL,
        text=True, timeout=60).stdout.strip()], capture_output=True, text=True,
        timeout=60).stdout.strip()
    netrc = os.path.join(profile, "_netrc")
    check(not os.path.exists(netrc), f"{netrc} is there already")
    try:
        with open(netrc, "w") as out:
            out.write(f'machine 127.0.0.1 login {USER} password "{PASSWORD}"\n')
        b.sync_words = []
        out, _ = b.sync()
        check("2 from the server" in out, out)
    finally:
        os.remove(netrc)
    b.sync_words = a.sync_words
    b.edit("Linus", "Torvalds", city="Berlin")
    b.sync()
    a.edit("Ada", "Lovelace", phone="+44 2")
    a.sync()
    b.sync()
    book = same_everywhere(server, path, [a, b])
    check(field(book, "Linus", "city") == "Berlin" and field(book, "Ada", "phone") == "+44 2", book)
    a.edit("Linus", "Torvalds", city="Oslo")
    b.edit("Linus", "Torvalds", city="Rome")
    a.sync()
    out, _ = b.sync()
    check("Conflict: Linus Torvalds" in out and len(os.listdir(b.book + ".conflicts")) == 1, out)
    a.sync()
    same_everywhere(server, path, [a, b])
    port, close = silent_socket()
    try:
        a.url = f"http://127.0.0.1:{port}/book/"
        _, err = a.sync("--timeout", "1", expect=2)
        check(err == f"namewell: http://127.0.0.1:{port}/book/: no answer within the timeout of "
              "1 second\n", err)
    finally:
        close()


# Digest is left out: Wine's WinHTTP answers no Digest challenge (it sends no Authorization).
WINDOWS_CASES = [(Radicale, [windows_build_in_step])]

CASES = [
    (Radicale, [three_machines_join_edit_delete_and_conflict, two_machines_at_once,
                nothing_changed_is_one_request, whole_cards_both_ways,
                changed_between_listing_and_upload, server_without_sync_collection,
                sync_collection_cut_short,
                killed_at_every_request, refusals_in_one_line,
                refused_upload_keeps_one_conflict_copy, silent_servers_end_the_sync,
                certificates_checked, basic_authentication, details_changed_on_two_machines]),
    (Xandikos, [three_machines_join_edit_delete_and_conflict, two_machines_at_once,
                nothing_changed_is_one_request, whole_cards_both_ways,
                changed_between_listing_and_upload, killed_at_every_request,
                digest_authentication]),
]


def main():
    failures = 0
    try:
        for kind, cases in WINDOWS_CASES if WINDOWS else CASES:
            server = kind()
            for case in cases:
                if sys.argv[2:] and case.__name__ not in sys.argv[2:]:
                    continue
                try:
                    case(server)
                    print(f"ok   {kind.name}: {case.__name__}")
                except Exception:
                    failures += 1
                    print(f"FAIL {kind.name}: {case.__name__}\n{traceback.format_exc()}")
    finally:
        for process in STARTED:
            process.terminate()
            process.wait()
        shutil.rmtree(WORK, ignore_errors=True)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
