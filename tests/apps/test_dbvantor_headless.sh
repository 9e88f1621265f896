#!/usr/bin/env bash
# Without a display the main program renders its main window to a PNG, says where, exits 0.
# An older sample folder (customers without the newer fields) is upgraded keeping what a person
# changed in it.
#   test_dbvantor_headless.sh DBVANTOR_EXECUTABLE DBV_EXECUTABLE
set -uo pipefail
exe=${1:?usage: test_dbvantor_headless.sh DBVANTOR_EXECUTABLE DBV_EXECUTABLE}
dbv=${2:?usage: test_dbvantor_headless.sh DBVANTOR_EXECUTABLE DBV_EXECUTABLE}
work=$(mktemp -d)
# The sample tables are written into a home of the test's own.
export DBVANTOR_HOME="$work/home"
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$exe" 2>"$work/err.txt")
rc=$?
[ "$rc" = 0 ] || { echo "FAIL: exit status $rc"; cat "$work/err.txt"; exit 1; }
[ "$out" = "dbvantor: no display; rendered the main window to $work/dbvantor.png" ] ||
  { echo "FAIL: printed '$out'"; exit 1; }
size=$(identify -format '%wx%h' "$work/dbvantor.png") || { echo "FAIL: no PNG"; exit 1; }
[ "$size" = 800x560 ] || { echo "FAIL: PNG is $size, expected 800x560"; exit 1; }
# The caption bar of the active main window.
[ "$(convert "$work/dbvantor.png" -format '%[hex:p{400,12}]' info: | cut -c1-6)" = 000080 ] ||
  { echo "FAIL: no caption bar in the PNG"; exit 1; }
# The sample tables are real dBase files: an independent reader sees their records, memos and
# the customers' logos (BMP images in a binary memo), credit marks and the country list.
counts=$(/usr/bin/python3 - "$DBVANTOR_HOME/samples" <<'PY'
import sys, dbfread
d = sys.argv[1]
parts = list(dbfread.DBF(d + "/PARTS.DBF"))
customers = list(dbfread.DBF(d + "/CUSTOMER.DBF"))
print(len(customers), len(list(dbfread.DBF(d + "/ORDERS.DBF"))), len(parts), parts[0]["NOTES"],
      len(list(dbfread.DBF(d + "/COUNTRY.DBF"))), "".join(c["CREDIT"] or "-" for c in customers[:5]),
      all(c["LOGO"][:2] == b"BM" for c in customers))
PY
) || { echo "FAIL: the sample tables do not read"; exit 1; }
[ "$counts" = "8 5 4 Two seats, with a rudder. 9 OKOKNOOK- True" ] ||
  { echo "FAIL: sample tables read as '$counts'"; exit 1; }

# An older customer table, written by hand: one record renamed, one added, one deleted.
old="$work/old"
mkdir -p "$old/samples" && cd "$old/samples" || exit 1
"$dbv" create CUSTOMER.DBF CUSTNO:N:6 COMPANY:C:30 CITY:C:20 COUNTRY:C:16 SINCE:D ACTIVE:L NOTES:M --level 4 >/dev/null &&
  printf '%s\n' "CUSTNO,COMPANY,CITY,COUNTRY,SINCE,ACTIVE,NOTES" \
    "1221,Kauai Dive Shop (renamed),Kapaa Kauai,US,1988-04-14,T,Edited note" \
    "1231,Unisco,Freeport,Bahamas,1990-02-03,T," "9001,Added By Hand,Oslo,Norway,2001-01-01,F,Mine" >c.csv &&
  "$dbv" import-csv CUSTOMER.DBF c.csv >/dev/null && "$dbv" delete CUSTOMER.DBF --recno 2 >/dev/null && rm c.csv ||
  { echo "FAIL: could not write the older table"; exit 1; }
cd "$work" || exit 1
DBVANTOR_HOME=$old "$exe" --png "$work/upgraded.png" >/dev/null 2>"$work/err.txt" ||
  { echo "FAIL: the upgrade run failed"; cat "$work/err.txt"; exit 1; }
upgraded=$(/usr/bin/python3 - "$old/samples" <<'PY'
import sys, dbfread
d = sys.argv[1]
t = dbfread.DBF(d + "/CUSTOMER.DBF", load=True)
print([(r["CUSTNO"], r["COMPANY"], r["CREDIT"], (r["LOGO"] or b"")[:2], r["NOTES"]) for r in t.records],
      [r["COMPANY"] for r in t.deleted], len(list(dbfread.DBF(d + "/before-upgrade/CUSTOMER.DBF"))))
PY
) || { echo "FAIL: the upgraded table does not read"; exit 1; }
want="[(1221, 'Kauai Dive Shop (renamed)', 'OK', b'BM', 'Edited note'), (9001, 'Added By Hand', '', b'', 'Mine')] ['Unisco'] 2"
[ "$upgraded" = "$want" ] || { echo "FAIL: the upgraded table reads as $upgraded"; exit 1; }

# An older table the new structure cannot hold (a company name too long for it) stays as it was,
# and the half-built copy is removed.
bad="$work/bad"
mkdir -p "$bad/samples" && cd "$bad/samples" || exit 1
"$dbv" create CUSTOMER.DBF CUSTNO:N:6 COMPANY:C:40 --level 4 >/dev/null &&
  printf '%s\n' "CUSTNO,COMPANY" "7,A company name far too long for thirty" >c.csv &&
  "$dbv" import-csv CUSTOMER.DBF c.csv >/dev/null && rm c.csv || { echo "FAIL: could not write the table"; exit 1; }
cd "$work" || exit 1
DBVANTOR_HOME=$bad "$exe" --png "$work/bad.png" >/dev/null 2>"$work/err.txt" ||
  { echo "FAIL: a failed upgrade stopped the program"; cat "$work/err.txt"; exit 1; }
kept=$("$dbv" export-csv "$bad/samples/CUSTOMER.DBF" | tail -n 1)
[ "$kept" = "7,A company name far too long for thirty" ] || { echo "FAIL: the table reads as '$kept'"; exit 1; }
leftovers=$(ls -A "$bad/samples" | grep -E '^\.upgrade|^before-upgrade')
[ -z "$leftovers" ] || { echo "FAIL: left behind: $leftovers"; exit 1; }
echo "dbvantor without a display: PNG written, sample tables readable, an older sample upgraded"
