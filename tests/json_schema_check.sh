#!/usr/bin/env bash
# json_schema_check.sh BINARY SCHEMA: runs agent-report --json over a broad set of lines and
# dumps (both records, unused entries, all 32 failure windows, set and unset clear times in
# several zones, every status, odd file names), then checks that jq parses every output and
# that every object it prints meets the schema; and that the schema turns away objects the
# tool never prints.
set -euo pipefail
binary=$1
schema=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

zeros=$(printf '0%.0s' {1..200})
all_failures=$(for _ in {1..10}; do printf '01000000F0F0FFFFFFFF'; done)
margin_used=$(for _ in {1..10}; do printf '0123456789ABCDEF0123456E'; done)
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
  'Agent Log = 00'
  'Agent Margin'
)
out=$work/objects.jsonl
for tz in UTC Australia/Sydney Asia/Kathmandu America/St_Johns Africa/Monrovia right/UTC; do
  for line in "${lines[@]}"; do
    TZ=$tz "$binary" --json -- "$line" >>"$out" || true
  done
done
"$binary" --json >>"$out" || true

# Dumps, with names that need escaping: a quote, a backslash, a line feed, a control
# character, bytes that are not UTF-8, and UTF-8 that is.
dump=$work/dump
printf '%s\n' "${lines[@]}" >"$dump"
names=("$work/plain.txt" "$work/quote\"back\\slash.txt" "$work/line
feed.txt" $'\x01control.txt' $'\xff\xfe-latin1-\xe9.txt' "$work/utf8-é-日本.txt")
names[3]=$work/${names[3]}
names[4]=$work/${names[4]}
for name in "${names[@]}"; do cp "$dump" "$name"; done
TZ=Australia/Sydney "$binary" --json --dump "${names[@]}" - <"$dump" >>"$out" || true
printf 'nothing\n' | "$binary" --json --dump >>"$out"

jq -e . "$out" >/dev/null
echo "jq parses all $(wc -l <"$out") objects"

python3 - "$schema" "$out" <<'PY'
import json, sys
import jsonschema

schema = json.load(open(sys.argv[1]))
jsonschema.Draft202012Validator.check_schema(schema)
validator = jsonschema.Draft202012Validator(schema)
count = 0
seen = set()
with open(sys.argv[2], encoding="utf-8") as objects:
    for number, text in enumerate(objects, 1):
        instance = json.loads(text)
        errors = sorted(validator.iter_errors(instance), key=str)
        if errors:
            sys.exit(f"line {number}: {errors[0].message}\n{text}")
        seen.add((instance["status"], instance.get("record"), "file" in instance))
        count += 1
print(f"all {count} objects meet the schema; kinds seen: {sorted(seen, key=str)}")
for kind in [(0, "Agent Log", False), (0, "Agent Margin", False), (0, None, False), (1, None, False),
             (2, None, False), (3, None, False), (0, "Agent Log", True), (3, None, True)]:
    if kind not in seen:
        sys.exit(f"no object of kind {kind} was checked")

# What the tool never prints must fail the schema.
for wrong in [
    {"status": 0},
    {"status": 2, "message": "Input line is too short"},
    {"status": 0, "message": "Nothing found to process", "extra": 1},
    {"file": "-", "status": 3, "message": "Input line is too short"},
    {"status": 0, "record": "Agent Margin", "entries": []},
    {"status": 0, "record": "Agent Log", "entries": [{"entry": 1, "unused": True}] * 10},
]:
    if validator.is_valid(wrong):
        sys.exit(f"the schema accepts {wrong}")
print("the schema turns away objects with neither record nor message, and other wrong ones")
PY
