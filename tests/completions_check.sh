#!/usr/bin/env bash
# completions_check.sh BINARY COMPLETIONS: every option the tool's --help lists appears in each
# shell's completion file, so that a new option without its completion fails here; then, in each
# shell installed here, the completion is loaded once and completes an option's prefix and a
# --color word. zsh or fish missing is skipped with a message, unless CI is set (.ci/run
# installs both).
set -euo pipefail
binary=$1
dir=$2

# The options column of the help: the lines that start with an option, up to the description.
mapfile -t options < <("$binary" --help | sed -n 's/^  \(-[^ ,]*\(, -[^ ,]*\)*\) .*/\1/p' |
                         grep -oE -- '--?[a-z][a-z-]*' | sort -u)
if ((${#options[@]} < 12)); then
  printf 'the help lists fewer options than it should: %s\n' "${options[*]}"
  exit 1
fi

failed=0
fail() {
  echo "$*"
  failed=1
}
# An option as a whole word, outside comments, followed by what `after` allows; fish writes -s j
# and -l jobs.
appears() {
  local file=$1 pattern=$2 after=${3:-'[^A-Za-z0-9-]|$'}
  grep -v '^ *#' "$file" | grep -qE -- "(^|[^A-Za-z0-9-])$pattern($after)"
}
for option in "${options[@]}"; do
  appears "$dir/agent-report.bash" "$option" || fail "agent-report.bash does not complete $option"
  # An option's own entry in the zsh file, not a name in another's exclusion list: --dump[, -j+, --jobs=, {-r,--recursive}.
  appears "$dir/_agent-report" "$option" '[]=+,}[]' || fail "_agent-report does not complete $option"
  if [[ $option == --* ]]; then
    appears "$dir/agent-report.fish" "-l ${option#--}" || fail "agent-report.fish does not complete $option"
  else
    appears "$dir/agent-report.fish" "-s ${option#-}" || fail "agent-report.fish does not complete $option"
  fi
done
echo "${#options[@]} options of --help in each completion file: ${options[*]}"

# bash, as it calls the function: the words so far, the cursor's word last. By default bash
# cuts "--color=al" at "=", into "--color" "=" "al".
bash_completes() {
  local expected=$1
  shift
  local got
  got=$(bash --norc --noprofile -c 'source "$1"; shift
                                    COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
                                    _agent_report; printf "%s\n" "${COMPREPLY[@]}"' \
          bash "$dir/agent-report.bash" agent-report "$@")
  [[ $got == "$expected" ]] || fail "bash completes '$*' as '$got', not '$expected'"
}
bash_completes --summary --summ
bash_completes $'--jobs=\n--json' --j
bash_completes always --color = al
bash_completes $'auto\nalways\nnever' --heat --color =
bash_completes --color=never --color=n
bash_completes $'log\nmargin' --dump --record =
bash_completes --record=margin --record=m
bash_completes host --summary --by = h
bash_completes '' --dump -j ''
bash_completes '' --dump --jobs = ''
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
touch "$work/device.log" "$work/--summary.log"
bash_completes "$work/device.log" --dump "$work/dev"
bash_completes "$work/--summary.log" --dump -- "$work/--su"
((failed)) || echo "bash: completed options, --color words and files"

if command -v zsh >/dev/null; then
  # An interactive zsh on a pseudo-terminal, given a line and a tab: the line comes back completed.
  # The timeout only keeps a completion that never comes from hanging the suite.
  if ! timeout 30 zsh -f -c '
      zmodload zsh/zpty
      zpty z zsh -f -i
      zpty -w z "PS1=\"> \"; fpath=($1 \$fpath); autoload -Uz compinit; compinit -u -D; print loaded-\$_comps[agent-report]"
      zpty -r -m z out "*loaded-_agent-report*"
      zpty -w -n z $'"'"'agent-report --summ\t'"'"'
      zpty -r -m z out "*--summary*"
      zpty -w -n z $'"'"'\C-u'"'"'
      zpty -w -n z $'"'"'agent-report --heat --color=al\t'"'"'
      zpty -r -m z out "*--color=always*"
      zpty -d z' zsh "$dir"; then
    fail "zsh does not load _agent-report, or does not complete --summ and --color=al with it"
  else
    echo "zsh: completed --summ and --color=al"
  fi
elif [[ -n ${CI-} ]]; then
  fail "zsh is not installed, and CI wants its completion tested"
else
  echo "zsh is not installed: its completion is not tried"
fi

if command -v fish >/dev/null; then
  # The values after "=" are offered, never file names: the scratch directory holds one.
  got=$(cd "$(mktemp -d)" && touch a-file &&
        fish --no-config -c 'source $argv[1]; for word in $argv[2..]; complete -C"agent-report $word"; end' \
          "$dir/agent-report.fish" --summ --color=al --record= --weak= | cut -f1)
  if [[ $got != $'--summary\n--color=always\n--record=log\n--record=margin' ]]; then
    fail "fish completes --summ, --color=al, --record= and --weak= as '$got'"
  else
    echo "fish: completed --summ, --color=al, --record= and --weak="
  fi
elif [[ -n ${CI-} ]]; then
  fail "fish is not installed, and CI wants its completion tested"
else
  echo "fish is not installed: its completion is not tried"
fi
exit $failed
