#!/usr/bin/env bash
# html_validity_check.sh BINARY [PYTHON3 TIDY]: writes pages with agent-report --html (the sample
# dump's; one line of each record and each message; a dump with damaged lines, an unreadable
# input and a damaged bundle; names and prefixes with controls, bytes that are not UTF-8 and
# < & >; a page by host on jobs, with a bundle inside a bundle; a dump long enough for light
# sections and merged trend points; one with times in its prefixes, for failures and trends on
# the clock) and checks that each
# is valid HTML5: tidy reports neither an error nor a warning, html5lib's strict parser takes
# it, and it is valid UTF-8 without a control character besides the line feed.
set -euo pipefail
binary=$1
python3=${2:-python3}
tidy=${3:-tidy}
sample=$(dirname "${BASH_SOURCE[0]}")/../samples/device.log
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# html5lib is Debian's python3-html5lib: the build's interpreter may be another one.
for candidate in "$python3" /usr/bin/python3; do
  if "$candidate" -c 'import html5lib' 2>/dev/null; then
    python3=$candidate
    break
  fi
done

page() {  # page NAME ARGS...: the page of agent-report ARGS, whatever its status
  local name=$1
  shift
  TZ=UTC "$binary" --html "$@" >"$work/$name.html" 2>/dev/null || true
}

all_failures=$(for _ in {1..10}; do printf '01000000F0F0FFFFFFFF'; done)
margin_used=$(for _ in {1..10}; do printf '0123456789ABCDEF0123456E'; done)
lines=(
  "Agent Log = ${all_failures}80510100"
  "Agent Margin = ${margin_used}"
  'Agent Log = 05000000CD7A0500000000..'
  'Agent Margin = A9FF..'
  "Agent Log = $(printf '0%.0s' {1..209})"
  'Agent Margin = FF'
  'Agent Log'
  'nothing here'
  $'Dec 14 \x01\xff<&>"\xef\xbf\xbe: Agent Log = 00..'
)
page sample --dump "$sample"
for i in "${!lines[@]}"; do page "line$i" -- "${lines[$i]}"; done
page no-argument

# Damage: lines too short and too long, an input that is missing, a gzip cut short, a bundle
# damaged after a member.
dump=$work/dump.log
printf '%s\n' "${lines[@]}" >"$dump"
gzip -c "$dump" | head -c 200 >"$work/cut.gz"
mkdir -p "$work/tree"
cp "$dump" "$work/tree/member.log"
tar -C "$work/tree" -czf - member.log | head -c 300 >"$work/cut.tar.gz"
page damaged --dump "$dump" "$work/missing.log" "$work/cut.gz" "$work/cut.tar.gz"

# Names from outside: controls, bytes that are not UTF-8, a noncharacter, markup.
names=("$work/"$'line\nfeed' "$work/"$'\x01\x1b[31m' "$work/"$'\xff\xfe-\xe9' "$work/<b>&amp;\"q\"" \
       "$work/"$'\xef\xb7\x90\xc2\x85')
for name in "${names[@]}"; do cp "$dump" "$name"; done
mkdir -p "$work/odd"
cp "$dump" "$work/odd/"$'\xff<m>\x7f.log'
tar -C "$work/odd" -czf "$work/odd.tar.gz" .
page names --dump "${names[@]}" "$work/odd.tar.gz"

# By host and on jobs: a host named with markup, a bundle's members and a bundle inside one.
for line in "${lines[@]:0:4}"; do printf 'Dec 14 10:00:00 <sw&1> agentd: %s\n' "$line"; done >"$work/hosts.log"
tar -C "$work" -cf "$work/nested.tar" odd.tar.gz
page hosts --dump --by=host -j 4 "$work/hosts.log" "$work/nested.tar" "$dump" "$work/missing.log"

# Long: past the drawn records, and past the trend's points.
for _ in {1..130}; do printf '%s\n' "${lines[@]:0:4}"; done >"$work/long.log"
page long --dump "$work/long.log"

# On the clock: times in the prefixes, two hours apart, each record failing in its newest window
# (more stretches than an entry keeps), and Agent Margin records between them.
one_failure=$(for e in {1..10}; do printf '%02X00000090A001000000' "$e"; done)
for i in {0..99}; do
  printf '2026-12-%02dT%02d:00:00Z %s\n' $((1 + i / 12)) $((i % 12 * 2)) "Agent Log = ${one_failure}80510100"
  printf '2026-12-%02dT%02d:30:00Z %s\n' $((1 + i / 12)) $((i % 12 * 2)) "${lines[1]}"
done >"$work/clock.log"
page clock --dump "$work/clock.log"

status=0
for file in "$work"/*.html; do
  if ! report=$("$tidy" -q -e "$file" 2>&1) || [ -n "$report" ]; then
    echo "tidy: $(basename "$file"):"
    echo "$report"
    status=1
  fi
done
"$python3" - "$work"/*.html <<'PY' || status=1
import re, sys
import html5lib

failed = False
for path in sys.argv[1:]:
    data = open(path, "rb").read()
    try:
        text = data.decode("utf-8")
        if re.search("[\x00-\x09\x0b-\x1f\x7f-\x9f]", text):
            raise ValueError("a control character")
        html5lib.HTMLParser(strict=True).parse(data)
    except Exception as error:  # the parser's ParseError, a decoding error, the check above
        print(f"{path.rsplit('/', 1)[-1]}: {error}")
        failed = True
sys.exit(1 if failed else 0)
PY
if [ "$status" -eq 0 ]; then
  echo "$(ls "$work"/*.html | wc -l) pages: tidy reports nothing, html5lib's strict parser takes them, UTF-8 without controls"
fi
exit "$status"
