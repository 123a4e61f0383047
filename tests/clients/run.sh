#!/usr/bin/env bash
# The address book against the console clients its users keep beside it, as Debian ships them
# (khard, abook, python3-vobject; .ci/run installs them): they read what `namewell export`
# writes, and `namewell import` takes in exactly what they write. Runs with no terminal and no
# standard input, in a temporary HOME removed at the end; every program run is bounded in time.
#
#   bash tests/clients/run.sh PATH/TO/namewell
set -euo pipefail

namewell="$(realpath "${1:?usage: run.sh PATH/TO/namewell}")"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
exec </dev/null
# Debian's python3 (the one with vobject and khard's YAML library), a UTF-8 locale, no editor.
export HOME="$work/home" PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 LC_ALL=C.UTF-8
unset DISPLAY EDITOR VISUAL PYTHONPATH PYTHONHOME
mkdir "$HOME"
cd "$work"

fail() {
  echo "client test: $*" >&2
  exit 1
}
bounded() { timeout 120 "$@"; }
nw() { bounded "$namewell" "$@"; }
helper() { bounded python3 "$here/clients.py" "$@"; }
passed=0
pass() {
  echo "ok: $*"
  passed=$((passed + 1))
}
# The book's contacts as namewell lists them (the eight fields, without the key), for comparing
# with what came back.
tsv_of() { nw -f "$1" list --format tsv | cut -f1-8; }
json_of() { nw -f "$1" list --format json >"$2"; }
expect_same() { # WHAT EXPECTED-FILE ACTUAL-FILE
  diff -u "$2" "$3" >&2 || fail "$1: the rows above differ (- expected, + found)"
}
add() { # BOOK FIRST LAST STREET CITY STATE ZIP PHONE EMAIL
  nw -f "$1" add --first="$2" --last="$3" --street="$4" --city="$5" --state="$6" --zip="$7" \
    --phone="$8" --email="$9" >/dev/null
}
legacy() { printf '%b' "$1"; } # bytes as a Windows-1252 console stored them

# Contacts that test the vCard writer: escaped characters, long folded lines (one folded inside
# a three-byte character), non-ASCII names, legacy bytes (exported as UTF-8), empty fields.
long_street="1 Long Street with a very long name that goes on and on, past seventy-five octets"
add hard.edb "Jürgen" "Müller, Sr.; x\\y" "$long_street" "Köln" "NRW" "50667" "+49 221 1234" \
  "jurgen@example.de"
add hard.edb "Zoë" "Ångström" "Storgatan 1; lgh 1102" "Malmö" "Skåne" "211 34" "+46 40 12 34 56" \
  "zoe@example.se"
add hard.edb "小龍" "李" "九龍彌敦道一二三號，旺角中心第一期，二十樓，二零零一室" "香港" "九龍" "999077" \
  "+852 2123 4567" "lee@example.hk"
add hard.edb "$(legacy 'Fran\xe7ois')" "$(legacy 'Lef\xe8vre')" "$(legacy "3 rue de l'\xc9glise")" \
  "Paris" "" "75001" "+33 1 23 45 67 89" "francois@example.fr"
add hard.edb "Ann" "Lee" "" "" "" "" "" "ann@example.org"
add hard.edb 'Back\slash' 'Semi;colon, Comma' 'a\b,c;d' 'x,y' 'p;q' '1\2' '+1 (555) 0100, ext. 7' \
  'odd;one,@example.org'
add hard.edb "Mary Ann" "van der Berg" "Kerkstraat 2" "Utrecht" "" "3511 LX" "" ""
json_of hard.edb hard.json

# Contacts that abook 0.6.1 can take: no ',' ';' '\' (its vCard reader keeps their escapes in
# the value, and crashes on some of them) and no line longer than 75 octets (it drops the
# continuation of a folded line).
add plain.edb "Ann" "Lee" "12 Elm St" "Springfield" "IL" "62701" "555-0100" "ann@example.org"
add plain.edb "Zoë" "Ångström" "Storgatan 1" "Malmö" "Skåne" "211 34" "+46 40 12 34" \
  "zoe@example.se"
add plain.edb "小龍" "李" "彌敦道" "香港" "九龍" "999077" "+852 2123 4567" "lee@example.hk"
add plain.edb "$(legacy 'Fran\xe7ois')" "$(legacy 'Lef\xe8vre')" "2 rue Neuve" "Paris" "IDF" \
  "75001" "+33 1 23 45 67" "francois@example.fr"
add plain.edb "Mary Ann" "Ray" "" "" "" "" "" "mary@example.org"
json_of plain.edb plain.json

# ---------------------------------------------------------------------------------------------
echo "== python3-vobject parses every card namewell writes"
helper fill "$namewell" generated.edb 300
json_of generated.edb generated.json
for book in hard generated; do
  for version in 3.0 4.0; do
    nw -f "$book.edb" export --vcard-version "$version" -o "$book-$version.vcf"
    helper vobject "$book.json" "$book-$version.vcf"
    nw -f "$book.edb" export --vcard-version "$version" --vdir "$book-$version.vdir"
    helper vobject "$book.json" "$book-$version.vdir"/*.vcf
    pass "vobject reads $book contacts as vCard $version, one file and a vdir"
  done
done
[ "$(grep -c '^ ' generated-3.0.vcf)" -gt 100 ] || fail "too few folded lines in generated-3.0.vcf"

# ---------------------------------------------------------------------------------------------
echo "== khard lists and shows a vdir namewell exports"
khard_config() { # CONFIG-FILE then NAME=FOLDER pairs
  local config="$1"
  shift
  {
    echo "[addressbooks]"
    for book in "$@"; do printf '[[%s]]\npath = %s\n' "${book%%=*}" "${book#*=}"; done
    printf '[general]\ndefault_action = list\n'
  } >"$config"
}
for version in 3.0 4.0; do
  khard_config "khard-$version.conf" "nw=$work/hard-$version.vdir"
  bounded khard -c "khard-$version.conf" list --parsable >"khard-$version.list" ||
    fail "khard list failed on the vCard $version vdir"
  mkdir "khard-$version.shown"
  while IFS=$'\t' read -r uid _; do
    bounded khard -c "khard-$version.conf" show --format yaml "uid:$uid" \
      >"khard-$version.shown/$uid.yaml" || fail "khard show uid:$uid failed (vCard $version)"
  done <"khard-$version.list"
  helper khard hard.json "khard-$version.list" "khard-$version.shown" "hard-$version.vdir"
  pass "khard lists and shows every field of a vCard $version vdir"
done

# ---------------------------------------------------------------------------------------------
echo "== abook converts namewell's vCards to its own format"
nw -f plain.edb export -o plain.vcf
bounded abook --convert --informat vcard --infile plain.vcf --outformat abook \
  --outfile plain.abook || fail "abook could not convert plain.vcf"
helper abook plain.json plain.abook
pass "abook keeps the eight fields of namewell's vCards"

# ---------------------------------------------------------------------------------------------
echo "== namewell imports what khard writes"
# khard new writes one card per contact into its vdir, from its YAML template.
mkdir made
khard_config made.conf "made=$work/made"
khard_new() { # VERSION, the template on standard input
  bounded khard -c made.conf new -a made --vcard-version "$1" >/dev/null 2>khard-new.err ||
    fail "khard new failed: $(cat khard-new.err)"
}
khard_new 4.0 <<'EOF'
First name: Zoë
Last name: Ångström-Öberg
Address:
    home:
        Street: Storgatan 1, lgh 1102; Box 12 \ back
        City: Malmö
        Region: Skåne
        Code: "211 34"
Phone:
    cell: +46 70 123 45 67
Email:
    home: zoe@example.se
EOF
khard_new 3.0 <<'EOF'
First name: 小龍
Last name: 李
Address:
    work:
        Street: 九龍彌敦道一二三號，旺角中心第一期，二十樓，二零零一室 and a long way on past the fold
        City: 香港
        Region: 九龍
        Code: "999077"
Phone:
    work: +852 2123 4567
Email:
    work: lee@example.hk
    home: second@example.hk
Note: a note does not fit the eight fields
EOF
khard_new 3.0 <<'EOF'
First name: Mary Ann
Last name: van der Berg
Email:
    home: mary@example.nl
EOF
cat >khard.tsv <<'EOF'
first_name	last_name	street	city	state	zip_code	phone	email
Mary Ann	van der Berg						mary@example.nl
Zoë	Ångström-Öberg	Storgatan 1, lgh 1102; Box 12 \\ back	Malmö	Skåne	211 34	+46 70 123 45 67	zoe@example.se
小龍	李	九龍彌敦道一二三號，旺角中心第一期，二十樓，二零零一室 and a long way on past the fold	香港	九龍	999077	+852 2123 4567	lee@example.hk
EOF
nw -f from-khard.edb import made 2>import.out
[ "$(head -n 1 import.out)" = "Imported 3 contacts, skipped 0 already present, left out 2 values that the book has no field for (NOTE 1, a second EMAIL 1)." ] ||
  fail "import of khard's vdir said: $(cat import.out)"
tsv_of from-khard.edb | sort >found.tsv
expect_same "khard's vdir imported" <(sort khard.tsv) found.tsv
# The same cards as khard prints them, through standard input.
while IFS=$'\t' read -r uid _; do
  bounded khard -c made.conf show --format vcard "uid:$uid"
done < <(bounded khard -c made.conf list --parsable) >khard-shown.vcf
nw -f from-khard-show.edb import - <khard-shown.vcf >/dev/null
tsv_of from-khard-show.edb | sort >found.tsv
expect_same "khard show --format vcard imported" <(sort khard.tsv) found.tsv
pass "namewell imports khard's vCards 3.0 and 4.0 exactly, from its vdir and from khard show"

# ---------------------------------------------------------------------------------------------
echo "== namewell imports what abook writes"
tsv_of plain.edb >plain.tsv
abook_convert() { # FORMAT OUTPUT
  bounded abook --convert --informat abook --infile plain.abook --outformat "$1" --outfile "$2" ||
    fail "abook could not write $1"
}
abook_convert vcard abook.vcf
nw -f from-abook-vcard.edb import abook.vcf >/dev/null
tsv_of from-abook-vcard.edb >found.tsv
expect_same "abook's vCard imported" plain.tsv found.tsv
pass "namewell imports abook's vCards exactly"

# abook writes CSV without a header row; read as CSV (without --format abook-csv), it has no
# known column: import refuses the file at its first line without touching the book.
abook_convert palmcsv abook-palm.csv
abook_convert csv abook.csv
cp plain.edb refused.edb
set +e
nw -f refused.edb import abook-palm.csv >/dev/null 2>refused.err
status=$?
set -e
[ "$status" != 0 ] || fail "abook's CSV without a header row was imported"
grep -q "^namewell: abook-palm.csv:1: " refused.err || fail "the refusal said: $(cat refused.err)"
cmp -s plain.edb refused.edb || fail "the refused import changed the book"
# With the header naming abook's columns, every field comes in.
{
  echo "Last Name,First Name,Title,Company,Work Phone,Home Phone,Fax,Other,E-mail,Address,City,State,Zip,Country,Custom 1,Custom 2,Custom 3,Custom 4,Note,Private,Category"
  cat abook-palm.csv
} >abook-palm-headed.csv
nw -f from-abook-palm.edb import abook-palm-headed.csv >/dev/null
tsv_of from-abook-palm.edb >found.tsv
# abook keeps one name; its vCard splits it at the last blank, its palmcsv at the first.
sed 's/^Mary Ann\tRay\t/Mary\tAnn Ray\t/' plain.tsv >expected.tsv
expect_same "abook's palmcsv imported" expected.tsv found.tsv
# Its plain csv holds the name, the e-mail and the phone only.
{
  echo "Name,E-mail,Phone,Work Phone,Mobile"
  cat abook.csv
} >abook-headed.csv
nw -f from-abook-csv.edb import abook-headed.csv >/dev/null
tsv_of from-abook-csv.edb >found.tsv
awk -F'\t' -v OFS='\t' 'NR > 1 { $3 = $4 = $5 = $6 = "" } { print }' plain.tsv >expected.tsv
expect_same "abook's csv imported" expected.tsv found.tsv
pass "namewell imports abook's CSV exactly once a header row names its columns"

# ---------------------------------------------------------------------------------------------
echo "== abook's own file, its CSV exports, mutt aliases and LDIF, both ways"
# abook's file, made by abook from namewell's vCards, imports as the book was.
nw -f from-abook-file.edb import plain.abook >/dev/null
tsv_of from-abook-file.edb >found.tsv
expect_same "abook's file imported" plain.tsv found.tsv
# namewell's abook file: abook reads it and writes it as a vCard that imports as the book was.
nw -f plain.edb export --format abook -o namewell.abook
bounded abook --convert --informat abook --infile namewell.abook --outformat vcard \
  --outfile namewell-abook.vcf || fail "abook could not read namewell's abook file"
nw -f via-abook-file.edb import namewell-abook.vcf >/dev/null
tsv_of via-abook-file.edb >found.tsv
expect_same "namewell's abook file through abook" plain.tsv found.tsv
pass "abook's file imports exactly, and abook reads namewell's"
# Its CSV exports without a header row, read as what they are.
nw -f from-abook-palm-raw.edb import --format abook-csv abook-palm.csv >/dev/null
tsv_of from-abook-palm-raw.edb >found.tsv
sed 's/^Mary Ann\tRay\t/Mary\tAnn Ray\t/' plain.tsv >expected.tsv
expect_same "abook's palmcsv imported without a header" expected.tsv found.tsv
nw -f from-abook-csv-raw.edb import --format abook-csv abook.csv >/dev/null
tsv_of from-abook-csv-raw.edb >found.tsv
awk -F'\t' -v OFS='\t' 'NR > 1 { $3 = $4 = $5 = $6 = "" } { print }' plain.tsv >expected.tsv
expect_same "abook's csv imported without a header" expected.tsv found.tsv
pass "namewell imports abook's CSV and palmcsv as abook writes them"
# mutt aliases: abook reads namewell's, namewell reads abook's; names and addresses are kept.
names_and_mail() { awk -F'\t' -v OFS='\t' '$8 != "" { print $1, $2, $8 }' "$1"; }
names_and_mail plain.tsv >expected.tsv
nw -f plain.edb export --format mutt -o namewell.aliases
bounded abook --convert --informat mutt --infile namewell.aliases --outformat vcard \
  --outfile namewell-aliases.vcf || fail "abook could not read namewell's aliases"
nw -f via-aliases.edb import namewell-aliases.vcf >/dev/null
tsv_of via-aliases.edb >found.tsv
names_and_mail found.tsv >found-names.tsv
expect_same "namewell's aliases through abook" expected.tsv found-names.tsv
abook_convert mutt abook.aliases
nw -f from-aliases.edb import abook.aliases >/dev/null
tsv_of from-aliases.edb >found.tsv
names_and_mail found.tsv >found-names.tsv
expect_same "abook's aliases imported" expected.tsv found-names.tsv
pass "mutt aliases keep every name and address both ways"
# LDIF: python3-ldap's parser reads namewell's; namewell reads python3-ldap's and abook's.
nw -f plain.edb export --format ldif -o namewell.ldif
nw -f hard.edb export --format ldif -o hard.ldif
helper ldif-read plain.json namewell.ldif
helper ldif-read hard.json hard.ldif
helper ldif-write plain.json python-ldap.ldif
nw -f from-python-ldap.edb import python-ldap.ldif >/dev/null
tsv_of from-python-ldap.edb >found.tsv
expect_same "python3-ldap's LDIF imported" plain.tsv found.tsv
abook_convert ldif abook.ldif
nw -f from-abook-ldif.edb import abook.ldif >/dev/null
tsv_of from-abook-ldif.edb >found.tsv
expect_same "abook's LDIF imported" plain.tsv found.tsv
nw -f from-namewell-ldif.edb import hard.ldif >/dev/null
tsv_of hard.edb >expected.tsv
tsv_of from-namewell-ldif.edb >found.tsv
expect_same "namewell's LDIF imported back" expected.tsv found.tsv
pass "LDIF round-trips through python3-ldap and abook"

# ---------------------------------------------------------------------------------------------
echo "== namewell list --format json is JSON"
for book in hard generated; do
  python3 -c 'import json, sys; json.load(sys.stdin)' <"$book.json" ||
    fail "list --format json of $book.edb is not JSON"
done
pass "list --format json parses as JSON"

echo "clients: $passed passed, 0 failed"
