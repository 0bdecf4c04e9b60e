#!/usr/bin/env bash
# parallel_recipe_check.sh BINARY README: runs the README's GNU parallel recipe over small trees
# of logs and holds its standard output, standard error and exit status, byte for byte, to those
# of one `agent-report --dump -r` run over the same tree: in text, and in the other outputs as
# the README says to change it. Its jobs go to this machine and to two stand-in remote machines,
# reached through a fake ssh that runs the command here as a login would: in the home directory,
# in a fresh environment. Skipped (77) without GNU parallel, unless CI is set.
set -euo pipefail
binary=$1
readme=$2

if ! parallel --version 2>/dev/null | grep -q '^GNU parallel'; then
  if [[ -n ${CI-} ]]; then
    echo "GNU parallel is not installed, and CI wants the recipe tested"
    exit 1
  fi
  echo "GNU parallel is not installed: skipped"
  exit 77
fi

work=$(mktemp -d)
trap 'chmod -R u+rwX "$work"; rm -rf "$work"' EXIT
# The jobs find the tool on the PATH, here and on the stand-in machines alike.
PATH=$(cd "$(dirname "$binary")" && pwd):$PATH
# A zone the stand-ins' fresh environment would lose without --env TZ; grep meets bytes that are
# not UTF-8 as a UTF-8 locale has it.
export TZ=Australia/Sydney LC_ALL=C.UTF-8

cat >"$work/ssh" <<'EOF'
#!/usr/bin/env bash
# ssh HOST -- COMMAND, run here: options and the host dropped, no environment but a login's.
set -euo pipefail
while [[ $1 == -* && $1 != -- ]]; do shift; done
shift
[[ ${1-} == -- ]] && shift
cd "$HOME"
exec env -i HOME="$HOME" PATH="$PATH" SHELL="$BASH" "$BASH" -c "$*"
EOF
chmod +x "$work/ssh"

recipe=$(awk '/<!-- parallel-recipe/ {found = 1; next}
              found && /^```$/ {if (inside) exit; inside = 1; next}
              inside {print}' "$readme")
hosts="--sshlogin alpha,beta,:"
if [[ $recipe != *"$hosts"* || $recipe != *'--dump {}'* || $recipe != *'Nothing found to process'* ]]; then
  printf 'the README recipe is not as this test expects it:\n%s\n' "$recipe"
  exit 1
fi
recipe=${recipe/"$hosts"/"--sshlogin '$work/ssh alpha,$work/ssh beta,:'"}

# The recipe with OPTION after --dump and, unless empty, FILTER for its grep line.
variant() {
  local option=$1 filter=$2 line
  while IFS= read -r line; do
    [[ -n $filter && $line == *'Nothing found to process'* ]] && line="  $filter"
    printf '%s\n' "${line/'--dump {}'/"--dump$option {}"}"
  done <<<"$recipe"
}

# Trees, each under its own directory as logs/, and the status one run has over each.
zeros() { printf '0%.0s' $(seq "$1"); }
full=$work/full/logs
mkdir -p "$full/a" "$full/sub/deep" "$work/members"
printf 'boot\nreading Agent Log from NVRAM...\nAgent Margin = A9FF..\n' >"$full/a.log"
printf 'Agent Log = 00\n' >"$full/a/x.log"  # too short, before a too long one and a good one
printf 'no record here\n' >"$full/a-b"
printf 'Agent Log = %s80510100\n' "$(zeros 200)" >"$full/B.log"  # cleared a day after 2002 began
printf 'Agent Log = 05000000CD7A0500000000..\n' >"$full/with space.log"
printf 'Agent Margin = %s\r\n' "$(zeros 242)" >"$full/long.log"
printf 'Agent Log = 05000000CD7A0500000000..\n' >"$full/nl
name"
printf 'x\nAgent Margin = FF..\n' >"$full/caf"$'\351'".log"
printf 'Agent Log = 00..\n' | gzip >"$full/sub/deep/z.log.gz"
printf 'Agent Margin = FF..\n' >"$work/members/m1"
printf 'boot\nAgent Log = 00..\n' >"$work/members/m2"
tar -cf "$full/sub/bundle.tar" -C "$work/members" m1 m2
ln -s a.log "$full/link"
mkfifo "$full/fifo"

# Given as a link, as -r follows one.
quiet=$work/quiet-tree
mkdir -p "$quiet/deep" "$work/quiet"
ln -s ../quiet-tree "$work/quiet/logs"
printf 'reading Agent Log from NVRAM...\n' >"$quiet/chatter.log"
: >"$quiet/deep/empty.log"
printf 'Agent Log = 05000000CD7A0500000000..\n' | gzip >"$work/whole.gz"
head -c 20 "$work/whole.gz" >"$quiet/cut.log.gz"  # fails whoever reads it
printf 'boot\n' >"$quiet/locked.log"
chmod 000 "$quiet/locked.log"  # fails too, unless the test runs as root

mkdir -p "$work/empty/logs"

declare -A expected_status=([full]=3 [quiet]=5 [empty]=0)

# Each output: the option after --dump, the README's replacement for the grep line (none for
# text), and what both runs' standard output go through before they are compared.
outputs=(
  "text|||cat"
  "json| --json|cat|cat"
  "heat| --heat --color=always||cat"
  "summary| --summary|grep -av '^total: '|grep -av '^total: '"
)

failures=0
for tree in full quiet empty; do
  for output in "${outputs[@]}"; do
    IFS='|' read -r name option filter compared <<<"$output"
    cd "$work/$tree"
    status=0
    # shellcheck disable=SC2086  # the option is one word or two
    agent-report --dump $option -r logs >one.raw 2>one.err || status=$?
    recipe_status=0
    bash -c "$(variant "$option" "$filter")" >recipe.raw 2>recipe.err || recipe_status=$?
    bash -c "$compared" <one.raw >one.out || true
    bash -c "$compared" <recipe.raw >recipe.out || true
    if ! cmp one.out recipe.out || ! cmp one.err recipe.err || ((status != recipe_status)); then
      echo "FAIL $tree, $name: status $recipe_status, one run's $status"
      diff one.out recipe.out | head -20 || true
      diff one.err recipe.err || true
      failures=$((failures + 1))
    elif ((status != expected_status[$tree])); then
      echo "FAIL $tree, $name: one run's status is $status, not ${expected_status[$tree]}"
      failures=$((failures + 1))
    else
      echo "ok $tree, $name: status $status, $(wc -l <one.out) lines alike"
    fi
  done
done
exit $((failures > 0))
