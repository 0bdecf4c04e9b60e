# fish completion for agent-report: every option, the words --color and --record take, files
# for operands.

complete -c agent-report -l dump -d 'Decode every line of each FILE (standard input without one)'
complete -c agent-report -s r -l recursive -d 'With --dump: every regular file under a directory'
complete -c agent-report -s j -l jobs -x -d 'With --dump: decode up to N inputs at once'
complete -c agent-report -l no-progress -d 'With --dump: show no progress line'
complete -c agent-report -l summary -d 'With --dump: a line of counts per input'
complete -c agent-report -l json -d 'Each decoded line as one JSON object (JSON Lines)'
complete -c agent-report -l heat -d 'Draw each record for a terminal'
# --color alone means always; its word, if any, follows "=" in the same argument.
complete -c agent-report -l color -d 'With --heat: colour the picture (always)'
complete -c agent-report -n 'string match -q -- "--color=*" (commandline -ct)' -f \
  -a '--color=auto --color=always --color=never' -d 'With --heat: when to colour'
complete -c agent-report -l html -d 'One self-contained HTML page'
complete -c agent-report -l weak -d 'With --dump: only records with a margin at most DB dB (+6)'
complete -c agent-report -l failing -d 'With --dump: only Agent Logs with a failure window'
complete -c agent-report -n 'string match -q -- "--record*" (commandline -ct)' -f \
  -a '--record=log --record=margin' -d 'With --dump: only one kind of record'
complete -c agent-report -l record -x -d 'With --dump: only one kind of record'
complete -c agent-report -s h -l help -d 'Print the help and exit'
complete -c agent-report -l version -d 'Print the version and exit'
