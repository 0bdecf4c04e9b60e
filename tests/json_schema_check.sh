#!/usr/bin/env bash
# json_schema_check.sh BINARY SCHEMA [PYTHON3 JQ]: runs agent-report --json over a broad set of lines and
# dumps (both records, unused entries, all 32 failure windows, set and unset clear times in
# several zones and under offsets RFC 3339 cannot write, every status, values too long and too
# short for both records, log chatter, prefixes that are long or not UTF-8, odd file names)
# and --summary over one input and several, one of them missing; then checks that jq parses
# every output, that every object it prints meets the schema with its members in the
# documented order, and that the schema turns away objects the tool never prints.
set -euo pipefail
binary=$1
schema=$2
python3=${3:-python3}  # the interpreters the build found, when it passes them
jq=${4:-jq}
sample=$(dirname "${BASH_SOURCE[0]}")/../samples/device.log
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

zeros=$(printf '0%.0s' {1..200})
all_failures=$(for _ in {1..10}; do printf '01000000F0F0FFFFFFFF'; done)
margin_used=$(for _ in {1..10}; do printf '0123456789ABCDEF0123456E'; done)
long_prefix=$(printf 'x%.0s' {1..300})
cut_prefix=$(printf 'x%.0s' {1..255})é  # its 256th byte is the first half of the é
lines=(
  'Agent Log = 05000000CD7A0500000000..'
  'Agent Margin = A9FF..'
  "Agent Log = ${all_failures}FFFFFFFF"
  "Agent Log = ${zeros}80510100"
  "Agent Log = ${zeros}01000000"
  'Agent Log = FFFFFFFF0000..'
  'Agent Log = 00000080FFFF..'
  "Agent Margin = ${margin_used}"
  'Agent Margin = FF..'
  'Agent Margin = g..'
  'nothing here'
  ''
  "Agent Log = ${zeros}000000000"
  "Agent Margin = ${margin_used}0"
  'Agent Log = 00'
  'Agent Log =   '
  'Agent Margin'
  'reading Agent Log from NVRAM...'
  $'Dec 14 10:00:01 \xff\xfe diag\x01: Agent Log = 00..'
  "$long_prefix Agent Margin = FF.."
  "$cut_prefix Agent Log = 12"
)
out=$work/objects.jsonl
for tz in UTC Australia/Sydney Asia/Kathmandu America/St_Johns Africa/Monrovia right/UTC XXX-10:00:30 XXX-24:30; do
  for line in "${lines[@]}"; do
    TZ=$tz "$binary" --json -- "$line" >>"$out" || true
  done
done
"$binary" --json >>"$out" || true

# Dumps, with names that need escaping: a quote, a backslash, a line feed, a control
# character, bytes that are not UTF-8, and UTF-8 that is. The lines above are all in each,
# chatter among them.
dump=$work/dump
printf '%s\n' "${lines[@]}" >"$dump"
names=("$work/plain.txt" "$work/quote\"back\\slash.txt" "$work/line
feed.txt" $'\x01control.txt' $'\xff\xfe-latin1-\xe9.txt' "$work/utf8-é-日本.txt")
names[3]=$work/${names[3]}
names[4]=$work/${names[4]}
for name in "${names[@]}"; do cp "$dump" "$name"; done
TZ=Australia/Sydney "$binary" --json --dump "${names[@]}" - <"$dump" >>"$out" || true
printf 'nothing\n' | "$binary" --json --dump >>"$out"
"$binary" --json --dump "$sample" >>"$out" || true

# A bundle's members, one named in bytes that are not UTF-8, one damaged, in reports and summaries.
mkdir -p "$work/tree/var/log"
cp "$dump" "$work/tree/var/log/agent.log"
cp "$dump" "$work/tree/var/log/"$'\xff-odd.log'
gzip -c "$dump" | head -c 200 >"$work/tree/var/log/cut.gz"
tar -C "$work/tree" -czf "$work/bundle.tar.gz" var
TZ=UTC "$binary" --json --dump "$work/bundle.tar.gz" >>"$out" 2>/dev/null || true
"$binary" --json --dump --summary "$work/bundle.tar.gz" >>"$out" 2>/dev/null || true

# Summaries: of one input, and of several with a missing one among them.
"$binary" --json --dump --summary "$sample" >>"$out" || true
"$binary" --json --dump --summary --weak --failing "$sample" "$sample" >>"$out" || true
"$binary" --json --dump --summary "${names[@]}" "$work/missing.txt" "$work/tree/var/log/cut.gz" - <"$dump" >>"$out" 2>/dev/null || true

# More entries in use than an input's summary tracks: some are left out, and counted.
"$python3" -c '
for line in range(830):
    print("Agent Log = " + "".join((line * 10 + i + 1).to_bytes(4, "little").hex().upper() + "FFFF00000000"
                                   for i in range(10)) + "00000000")' >"$work/many-handles.log"
"$binary" --json --dump --summary "$work/many-handles.log" >>"$out"
grep -q '"entries_left_out":' "$out"

# By host: a central syslog's hosts, a host over two inputs, one of them a bundle's member, and
# lines that name no host.
{
  printf 'Dec 14 07:30:00 sw1 agentd: %s\n' "${lines[@]}"
  printf '<34>1 2026-12-14T07:30:00Z sw"2\\x agentd - - - %s\n' "${lines[@]}"
  printf '%s\n' "${lines[@]}"
} >"$work/central.log"
"$binary" --json --dump --summary --by=host "$work/central.log" "$work/bundle.tar.gz" "$work/central.log" >>"$out" 2>/dev/null || true
"$binary" --json --dump --summary --by=host --failing "$work/central.log" >>"$out" || true
grep -q '"device":"sw1","inputs":2,' "$out"
grep -q '"last_failure_input":' "$out"
# Names that are not UTF-8 carry their exact bytes too.
grep -q '"file_bytes":' "$out"
grep -q '"member_bytes":' "$out"

"$jq" -e . "$out" >/dev/null
echo "jq parses all $(wc -l <"$out") objects"

"$python3" - "$schema" "$out" <<'PY'
import json, sys
import jsonschema

schema = json.load(open(sys.argv[1]))
jsonschema.Draft202012Validator.check_schema(schema)
validator = jsonschema.Draft202012Validator(schema)

# Every member in its place: each object's members follow one of these orders.
orders = [
    ["file", "file_bytes", "member", "member_bytes", "line", "status", "message", "record", "prefix", "time", "value_length",
     "expected_length", "entries", "last_clear_time"],
    ["file", "file_bytes", "member", "member_bytes", "device", "lines", "records", "kept", "too_short", "too_long", "entries",
     "entries_complete", "entries_left_out", "error"],
    ["record", "entry", "handle", "lowest_primary_margin_db", "lowest_primary_margin_line",
     "lowest_secondary_margin_db", "lowest_secondary_margin_line", "records_with_failures",
     "first_failure_line", "last_failure_line"],
    ["file", "file_bytes", "member", "member_bytes", "error"],
    ["device", "inputs", "records", "kept", "too_short", "too_long", "entries", "entries_complete", "entries_left_out"],
    ["record", "entry", "handle", "lowest_primary_margin_db", "lowest_primary_margin_line", "lowest_primary_margin_input",
     "lowest_secondary_margin_db", "lowest_secondary_margin_line", "lowest_secondary_margin_input", "records_with_failures",
     "first_failure_line", "first_failure_input", "last_failure_line", "last_failure_input"],
]

def kind(instance):
    if "device" in instance and "file" not in instance:
        return ("host", "kept" in instance)
    if "lines" in instance:
        return ("summary", "file" in instance, "member" in instance, "error" in instance)
    if "error" in instance:
        return ("input error", "member" in instance)
    return (instance["status"], instance.get("record"), "file" in instance, "member" in instance)

count = 0
seen = set()
with open(sys.argv[2], encoding="utf-8") as objects:
    for number, text in enumerate(objects, 1):
        pairs = json.loads(text, object_pairs_hook=lambda pairs: pairs)
        keys = [key for key, _ in pairs]
        if not any(keys == [key for key in order if key in keys] for order in orders):
            sys.exit(f"line {number}: members out of order: {keys}\n{text}")
        instance = json.loads(text)
        errors = sorted(validator.iter_errors(instance), key=str)
        if errors:
            sys.exit(f"line {number}: {errors[0].message}\n{text}")
        seen.add(kind(instance))
        count += 1
print(f"all {count} objects meet the schema; kinds seen: {sorted(seen, key=str)}")
for expected in [(0, "Agent Log", False, False), (0, "Agent Margin", False, False), (0, None, False, False),
                 (1, None, False, False), (2, "Agent Log", False, False), (2, "Agent Margin", False, False),
                 (3, "Agent Log", False, False), (3, "Agent Margin", False, False), (0, "Agent Log", True, False),
                 (0, "Agent Margin", True, False), (3, "Agent Log", True, False), (0, "Agent Log", True, True),
                 (3, "Agent Log", True, True), ("summary", True, False, False),
                 ("summary", False, False, False), ("summary", True, True, False), ("summary", True, True, True),
                 ("summary", True, False, True), ("input error", False), ("host", False), ("host", True)]:
    if expected not in seen:
        sys.exit(f"no object of kind {expected} was checked")

# What the tool never prints must fail the schema.
unused = [{"entry": n, "unused": True} for n in range(1, 11)]
counts = {"lines": 3, "records": {"Agent Log": 1, "Agent Margin": 0}, "too_short": 1, "too_long": 0}
for wrong in [
    {"status": 0},
    {"status": 3, "message": "Input line is too short"},
    {"status": 2, "message": "Input line is too short", "record": "Agent Log", "prefix": "",
     "value_length": 300, "expected_length": 208},
    {"status": 3, "message": "Input line is too short", "record": "Agent Margin", "prefix": "",
     "value_length": 0, "expected_length": 208},
    {"status": 0, "message": "Nothing found to process", "extra": 1},
    {"file": "-", "line": 1, "status": 0, "message": "Nothing found to process"},
    {"status": 0, "record": "Agent Margin", "entries": unused},
    {"status": 0, "record": "Agent Margin", "prefix": "", "entries": []},
    {"status": 0, "record": "Agent Log", "prefix": "", "entries": unused},
    {"status": 0, "record": "Agent Log", "prefix": "", "entries": unused, "last_clear_time":
     {"seconds": 1, "unix_time": 1009807201, "local": "2002-01-01T10:00:31+10:00:30"}},
    {"file": "dump.txt", **counts, "status": 3},
    {"file": "dump.txt", **counts, "records": {"Agent Log": 1}},
    {"file": "dump.txt", **counts, "too_long": -1},
    {"file": "dump.txt", "error": "No such file or directory", "lines": 0},
    {"status": 0, "record": "Agent Margin", "prefix": "", "time": "2026-03-29T02:15:00+00:00", "entries": unused},
    {"file": "-", "line": 1, "status": 0, "record": "Agent Margin", "prefix": "", "time": "2026-03-29T02:15:00Z",
     "entries": unused},
    {"file": "-", "line": 1, "status": 0, "record": "Agent Log", "prefix": "", "time": "2026-03-29T02:15:00+00:00",
     "entries": [{"entry": 1, "unused": False, "handle": 5, "primary_margin_db": 24, "primary_strength_db": -54,
                  "secondary_margin_db": 24, "secondary_strength_db": -54,
                  "failures": [{"from_minutes_ago": 0, "to_minutes_ago": 45,
                                "from_time": "2026-03-29T01:30:00+00:00"}]}] + unused[1:],
     "last_clear_time": None},
    {"member": "var/log/agent.log", "error": "unexpected end of gzip data"},
    {"member": "var/log/agent.log", **counts},
    {**counts, "error": "unexpected end of gzip data"},
    {"device": "sw1", "inputs": 1, **{k: v for k, v in counts.items() if k != "lines"}},
    {"device": "", "inputs": 1, "records": counts["records"], "too_short": 0, "too_long": 0, "entries": []},
    {"device": "sw1", "inputs": 1, "records": counts["records"], "kept": counts["records"], "too_short": 0,
     "too_long": 0, "entries": []},
    {"device": "sw1", "inputs": 1, "records": counts["records"], "too_short": 0, "too_long": 0,
     "entries": [{"record": "Agent Margin", "entry": 1, "lowest_primary_margin_db": 3, "lowest_primary_margin_line": 1,
                  "lowest_secondary_margin_db": 3, "lowest_secondary_margin_line": 1}]},
]:
    if validator.is_valid(wrong):
        sys.exit(f"the schema accepts {wrong}")
print("the schema turns away reports without a prefix, summaries with a wrong member, and other wrong objects")
PY
