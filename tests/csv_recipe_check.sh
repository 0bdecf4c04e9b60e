#!/usr/bin/env bash
# csv_recipe_check.sh BINARY README [PYTHON3]: runs the README's CSV recipe, as written, from the
# source tree and holds its output byte for byte to the rows the README shows under it; then
# runs it over a copy of the sample whose name holds a comma, quotes and a space, and checks
# that a CSV reader reads the same rows with the whole name as the first field.
set -euo pipefail
binary=$1
readme=$2
python3=${3:-python3}

block=$(awk '/<!-- csv-recipe/ {found = 1; next}
             found && /^```$/ {if (inside) exit; inside = 1; next}
             inside {print}' "$readme")
# The command: the line after the prompt and the indented lines that go on with it; the rest
# is what it prints.
command=
shown=
while IFS= read -r line; do
  if [[ -z $command && $line == '$ '* ]]; then
    command=${line#'$ '}
  elif [[ -z $shown && $line == ' '* ]]; then
    command+=$'\n'$line
  else
    shown+=$line$'\n'
  fi
done <<<"$block"
if [[ $command != *'--json'* || $command != *'jq -r'* || $command != *'@csv'* || -z $shown ]]; then
  printf 'the README recipe is not as this test expects it:\n%s\n' "$block"
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
PATH=$(cd "$(dirname "$binary")" && pwd):$PATH
export TZ=UTC LC_ALL=C.UTF-8

cd "$(dirname "$readme")"
bash -c "$command" >"$work/out" 2>"$work/err"
if ! cmp -s "$work/out" <(printf '%s' "$shown") || [[ -s $work/err ]]; then
  echo "the recipe prints:"
  cat "$work/out" "$work/err"
  printf 'where the README shows:\n%s' "$shown"
  exit 1
fi

odd_name='a "b", c.log'
cp samples/device.log "$work/$odd_name"
bash -c "${command//samples\/device.log/\'$work/$odd_name\'}" >"$work/odd" 2>"$work/err"
"$python3" - "$work/out" "$work/odd" "$work/$odd_name" <<'PY'
import csv, sys
plain, odd, name = sys.argv[1:]
rows = list(csv.reader(open(plain, newline="")))
odd_rows = list(csv.reader(open(odd, newline="")))
expected = [[name] + row[1:] for row in rows]
if odd_rows != expected:
    sys.exit(f"read back as {odd_rows!r}, not {expected!r}")
print(f"{len(rows)} rows as the README shows them; the odd name stays one field")
PY
