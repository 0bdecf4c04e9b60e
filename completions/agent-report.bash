# bash completion for agent-report: every option, the words --color takes, files for operands.
# It needs nothing from the bash-completion package.

_agent_report() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]:-} i
  local options='--dump -r --recursive -j --jobs= --no-progress --summary --json --heat --color
                 --color= --html -h --help --version --'
  # After "--" every argument is an operand.
  for ((i = 1; i < COMP_CWORD; i++)); do
    if [[ ${COMP_WORDS[i]} == -- ]]; then
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return
    fi
  done
  # --color=WHEN: bash cuts the word at "=" when COMP_WORDBREAKS holds it, as it does by default.
  if [[ $cur == = && $prev == --color ]]; then
    mapfile -t COMPREPLY < <(compgen -W 'auto always never')
    return
  fi
  if [[ $prev == = && ${COMP_WORDS[COMP_CWORD - 2]:-} == --color ]]; then
    mapfile -t COMPREPLY < <(compgen -W 'auto always never' -- "$cur")
    return
  fi
  if [[ $cur == --color=* ]]; then
    mapfile -t COMPREPLY < <(compgen -P --color= -W 'auto always never' -- "${cur#--color=}")
    return
  fi
  # A number of jobs: nothing to offer.
  if [[ $prev == -j || $prev == --jobs || ($prev == = && ${COMP_WORDS[COMP_CWORD - 2]:-} == --jobs) ||
        ($cur == = && $prev == --jobs) || $cur == --jobs=* ]]; then
    COMPREPLY=()
    return
  fi
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    # An option that takes its word after "=" goes on without a space.
    [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
    return
  fi
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}
complete -F _agent_report agent-report
