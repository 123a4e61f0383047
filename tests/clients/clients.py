"""Helpers of run.sh: generated contacts added through the real binary, and the checks of what
a client read against what the book holds.

The book's side is always `namewell list --format json`: the eight fields as the exchange rule
gives them (UTF-8), which is what every export carries. Each check exits non-zero with a message
naming the contact and the field that differ.
"""

import json
import os
import random
import subprocess
import sys

import vobject
from ruamel.yaml import YAML

FIELDS = ["first_name", "last_name", "street", "city", "state", "zip_code", "phone", "email"]
ADDRESS = ["street", "city", "state", "zip_code"]


def fail(message):
    sys.exit("client test: " + message)


def load_book(path):
    with open(path, encoding="utf-8") as stream:
        return [tuple(contact[f] for f in FIELDS) for contact in json.load(stream)]


def formatted_name(contact):
    """FN as namewell writes it: the two names, else the first field that is not empty."""
    c = dict(zip(FIELDS, contact))
    name = (c["first_name"] + " " + c["last_name"]).strip(" ")
    if name:
        return name
    for field in ["email", "phone", "street", "city", "state", "zip_code"]:
        if c[field]:
            return c[field]
    return ""


def compare(what, expected, actual):
    """Both lists of eight-field tuples, in any order: the same contacts."""
    missing = sorted(set(expected) - set(actual))
    extra = sorted(set(actual) - set(expected))
    if missing or extra or len(expected) != len(actual):
        lines = [f"{what}: {len(actual)} contacts, {len(expected)} expected"]
        lines += ["  expected, not seen: " + repr(dict(zip(FIELDS, c))) for c in missing[:5]]
        lines += ["  seen, not expected: " + repr(dict(zip(FIELDS, c))) for c in extra[:5]]
        fail("\n".join(lines))


# ---------------------------------------------------------------------------------------------
# Generated contacts: every byte the dialogue stores (32..126 and 128..255), valid UTF-8 text
# of several scripts, and the characters vCard and CSV must escape, in fields long enough to fold.

PUNCTUATION = b",;\\:\"' ="
SCRIPTS = [(0xA0, 0x24F), (0x370, 0x3FF), (0x400, 0x4FF), (0x4E00, 0x4FFF), (0x1F300, 0x1F5FF)]


TRICKY = [b"tel:", b"mailto:", b"END:VCARD", b"\\n", b"=41", b"  ", b"a;b,c\\"]


def random_piece(rng):
    kind = rng.randrange(5)
    if kind == 4:  # text that looks like vCard syntax
        return rng.choice(TRICKY)
    length = rng.randrange(1, 12)
    if kind == 0:  # printable ASCII, often the escaped characters
        return bytes(rng.choice(PUNCTUATION) if rng.random() < 0.3
                     else rng.randrange(32, 127) for _ in range(length))
    if kind == 1:  # valid UTF-8 text
        low, high = rng.choice(SCRIPTS)
        return "".join(chr(rng.randrange(low, high)) for _ in range(length)).encode()
    if kind == 2:  # legacy single-byte text: bytes 128..255 among letters
        return bytes(rng.randrange(128, 256) if rng.random() < 0.5 else rng.randrange(97, 123)
                     for _ in range(length))
    return b"A" * rng.randrange(60, 130)  # long enough to fold


def random_field(rng, empty_chance):
    if rng.random() < empty_chance:
        return b""
    return b"".join(random_piece(rng) for _ in range(rng.randrange(1, 4)))


def fill(namewell, book, count):
    rng = random.Random(14)
    names = ["first", "last", "street", "city", "state", "zip", "phone", "email"]
    added = 0
    while added < count:
        fields = [random_field(rng, 0.05 if i < 2 else 0.2) for i in range(8)]
        words = [namewell.encode(), b"-f", book.encode(), b"add"]
        words += [b"--" + n.encode() + b"=" + f for n, f in zip(names, fields)]
        run = subprocess.run(words, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                             stdin=subprocess.DEVNULL, timeout=30)
        if run.returncode == 1:  # the name pair came up twice
            continue
        if run.returncode != 0:
            fail("namewell add failed: " + run.stderr.decode(errors="replace"))
        added += 1


# ---------------------------------------------------------------------------------------------
# python3-vobject: every card of the files parses, and gives back N, FN, ADR, TEL and EMAIL.

def vobject_values(card, where):
    try:
        n = card.n.value
        contact = {"first_name": n.given, "last_name": n.family}
        fn = card.fn.value
        for field in ADDRESS + ["phone", "email"]:
            contact[field] = ""
        if hasattr(card, "adr"):
            a = card.adr.value
            contact.update(street=a.street, city=a.city, state=a.region, zip_code=a.code)
            if not any(contact[f] for f in ADDRESS):
                fail(f"{where}: an ADR with every part empty")
        if hasattr(card, "tel"):
            contact["phone"] = card.tel.value
        if hasattr(card, "email"):
            contact["email"] = card.email.value
    except AttributeError as error:
        fail(f"{where}: vobject finds no {error}")
    for key, value in contact.items():
        if not isinstance(value, str):
            fail(f"{where}: vobject read {key} as {value!r}, not one text")
    result = tuple(contact[f] for f in FIELDS)
    if fn != formatted_name(result):
        fail(f"{where}: FN is {fn!r}, not {formatted_name(result)!r}")
    return result


def check_vobject(expected_path, paths):
    expected = load_book(expected_path)
    seen = []
    for path in paths:
        with open(path, encoding="utf-8", newline="") as stream:
            text = stream.read()
        try:
            cards = list(vobject.readComponents(text, validate=True))
        except Exception as error:  # vobject raises several kinds of ParseError
            fail(f"vobject cannot parse {path}: {error}")
        for number, card in enumerate(cards, 1):
            seen.append(vobject_values(card, f"{path}, card {number}"))
    compare("vobject on " + (paths[0] if len(paths) == 1 else os.path.dirname(paths[0])),
            expected, seen)
    print(f"vobject: {len(seen)} cards in {len(paths)} file(s) parsed, N FN ADR TEL EMAIL intact")


# ---------------------------------------------------------------------------------------------
# khard: `khard list --parsable` names every card; `khard show --format yaml` per UID shows
# the eight fields.

def only_value(mapping, what, where):
    """khard shows TEL, EMAIL and ADR under their type labels (empty ones for a contact that
    has none); we write at most one of each."""
    if mapping is None:
        return None
    mapping = {label: value for label, value in mapping.items() if value is not None}
    if not mapping:
        return None
    if len(mapping) != 1:
        fail(f"{where}: khard shows {len(mapping)} {what} entries: {dict(mapping)!r}")
    return next(iter(mapping.values()))


def text(value):
    return "" if value is None else str(value)


def check_khard(expected_path, listing_path, shown_folder, vdir):
    expected = load_book(expected_path)
    with open(listing_path, encoding="utf-8") as stream:
        listing = [line.rstrip("\n").split("\t") for line in stream if line.strip()]
    uids = sorted(row[0] for row in listing)
    files = sorted(name[:-4] for name in os.listdir(vdir) if name.endswith(".vcf"))
    if uids != files:
        fail(f"khard list shows UIDs {uids}, the vdir holds {files}")
    yaml = YAML(typ="safe")
    seen = []
    for uid, name, *_ in listing:
        where = f"khard show uid:{uid}"
        with open(os.path.join(shown_folder, uid + ".yaml"), encoding="utf-8") as stream:
            shown = yaml.load(stream)
        contact = {"first_name": text(shown.get("First name")),
                   "last_name": text(shown.get("Last name"))}
        address = only_value(shown.get("Address"), "address", where) or {}
        for field, key in zip(ADDRESS, ["Street", "City", "Region", "Code"]):
            contact[field] = text(address.get(key))
        contact["phone"] = text(only_value(shown.get("Phone"), "phone", where))
        contact["email"] = text(only_value(shown.get("Email"), "email", where))
        result = tuple(contact[f] for f in FIELDS)
        if name != formatted_name(result):
            fail(f"khard list names {uid} {name!r}, not {formatted_name(result)!r}")
        seen.append(result)
    compare("khard show", expected, seen)
    print(f"khard: {len(seen)} contacts listed and shown with every field intact")


# ---------------------------------------------------------------------------------------------
# abook: its own file format, sections of key=value lines.

def check_abook(expected_path, abook_path):
    expected = load_book(expected_path)
    seen = []
    entry = None
    with open(abook_path, encoding="utf-8") as stream:
        for line in stream:
            line = line.rstrip("\n")
            if line.startswith("[") and line[1:-1].isdigit():
                entry = {}
                seen.append(entry)
            elif entry is not None and "=" in line:
                key, value = line.split("=", 1)
                entry[key] = value
    keys = {"street": "address", "city": "city", "state": "state", "zip_code": "zip",
            "phone": "phone", "email": "email"}
    by_name = {}
    for entry in seen:
        by_name[entry.get("name", "")] = tuple(entry.get(keys[f], "") for f in FIELDS[2:])
    wanted = {formatted_name(c): c[2:] for c in expected}
    if by_name != wanted or len(seen) != len(expected):
        fail(f"abook's file holds {by_name!r}, expected {wanted!r}")
    print(f"abook: {len(seen)} contacts converted to its own format with every field intact")


# LDIF as Thunderbird keeps an address book: the attributes namewell writes and reads.
LDIF_ATTRIBUTES = ["givenName", "sn", "mozillaHomeStreet", "mozillaHomeLocalityName",
                   "mozillaHomeState", "mozillaHomePostalCode", "homePhone", "mail"]


def check_ldif(expected_path, ldif_path):
    """python3-ldap's parser reads every record namewell wrote, each field intact."""
    import ldif

    with open(ldif_path, "rb") as stream:
        records = ldif.LDIFRecordList(stream)
        records.parse()
    seen = []
    for dn, entry in records.all_records:
        if not dn.startswith("cn="):
            fail(f"LDIF record {dn!r} has no cn in its dn")
        seen.append(tuple(entry.get(a, [b""])[0].decode("utf-8") for a in LDIF_ATTRIBUTES))
    compare("python3-ldap's reading of namewell's LDIF", load_book(expected_path), seen)
    print(f"python3-ldap: {len(seen)} LDIF records with every field intact")


def write_ldif(expected_path, ldif_path):
    """The book's contacts as python3-ldap's writer writes them, in Thunderbird's attributes."""
    import ldif

    with open(ldif_path, "w", encoding="ascii") as stream:
        writer = ldif.LDIFWriter(stream)
        for contact in load_book(expected_path):
            c = dict(zip(FIELDS, contact))
            entry = {"objectclass": [b"top", b"person", b"inetOrgPerson"],
                     "cn": [formatted_name(contact).encode("utf-8")]}
            for attribute, value in zip(LDIF_ATTRIBUTES, contact):
                if value:
                    entry[attribute] = [value.encode("utf-8")]
            writer.unparse(f"cn={formatted_name(contact)},mail={c['email']}", entry)


def main():
    command, arguments = sys.argv[1], sys.argv[2:]
    if command == "fill":
        fill(arguments[0], arguments[1], int(arguments[2]))
    elif command == "vobject":
        check_vobject(arguments[0], arguments[1:])
    elif command == "khard":
        check_khard(*arguments)
    elif command == "abook":
        check_abook(*arguments)
    elif command == "ldif-read":
        check_ldif(*arguments)
    elif command == "ldif-write":
        write_ldif(*arguments)
    else:
        fail("unknown helper command " + command)


if __name__ == "__main__":
    main()
