# bash completion for agent-report: every option, the words --color, --record and --by take, files
# for operands.
# It needs nothing from the bash-completion package.

_agent_report() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]:-} i
  local options='--dump -r --recursive -j --jobs= --no-progress --summary --json --heat --color
                 --color= --html --weak --weak= --failing --record= --by= -h --help --version --'
  # After "--" every argument is an operand.
  for ((i = 1; i < COMP_CWORD; i++)); do
    if [[ ${COMP_WORDS[i]} == -- ]]; then
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return
    fi
  done
  # OPTION=WORD. By default bash cuts it at "=" (COMP_WORDBREAKS holds it), into OPTION, "="
  # and WORD; without that cut it is one word, and each completion keeps the OPTION= before it.
  local option= word= kept=
  if [[ $cur == = ]]; then
    option=$prev
  elif [[ $prev == = ]]; then
    option=${COMP_WORDS[COMP_CWORD - 2]:-} word=$cur
  elif [[ $cur == --*=* ]]; then
    option=${cur%%=*} word=${cur#*=} kept=${cur%%=*}=
  fi
  if [[ -n $option ]]; then
    case $option in
      --color) mapfile -t COMPREPLY < <(compgen -P "$kept" -W 'auto always never' -- "$word") ;;
      --record) mapfile -t COMPREPLY < <(compgen -P "$kept" -W 'log margin' -- "$word") ;;
      --by) mapfile -t COMPREPLY < <(compgen -P "$kept" -W 'input host' -- "$word") ;;
      *) COMPREPLY=() ;;  # --jobs=N, --weak=DB: a number, nothing to offer
    esac
    return
  fi
  case $prev in
    -j | --jobs)  # the number of jobs follows
      COMPREPLY=()
      return
      ;;
  esac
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
