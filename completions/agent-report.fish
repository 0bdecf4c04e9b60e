# fish completion for agent-report: every option, the words --color, --record and --by take, files
# for operands.

complete -c agent-report -l dump -d 'Decode every line of each FILE (standard input without one)'
complete -c agent-report -s r -l recursive -d 'With --dump: every regular file under a directory'
complete -c agent-report -s j -l jobs -x -d 'With --dump: decode up to N inputs at once'
complete -c agent-report -l no-progress -d 'With --dump: show no progress line'
complete -c agent-report -l summary -d 'With --dump: a line of counts per input'
complete -c agent-report -l json -d 'Each decoded line as one JSON object (JSON Lines)'
complete -c agent-report -l heat -d 'Draw each record for a terminal'
# --color alone means always, and --weak alone +6 dB: their values, if any, follow "=" in the
# same argument; the words --color and --record take are offered there, and no file names.
complete -c agent-report -l color -f -d 'With --heat: colour the picture (always)'
complete -c agent-report -l color -f -n 'string match -q -- "--color=*" (commandline -ct)' \
  -a 'auto always never' -d 'With --heat: when to colour'
complete -c agent-report -l html -d 'One self-contained HTML page'
complete -c agent-report -l weak -f -d 'With --dump: only records with a margin at most DB dB (+6)'
complete -c agent-report -l failing -d 'With --dump: only Agent Logs with a failure window'
complete -c agent-report -l record -x -d 'With --dump: only one kind of record'
complete -c agent-report -l record -x -n 'string match -q -- "--record=*" (commandline -ct)' \
  -a 'log margin' -d 'With --dump: only one kind of record'
complete -c agent-report -l by -x -d 'With --summary or --html: what a device is, an input or a syslog host'
complete -c agent-report -l by -x -n 'string match -q -- "--by=*" (commandline -ct)' \
  -a 'input host' -d 'With --summary or --html: what a device is'
complete -c agent-report -s h -l help -d 'Print the help and exit'
complete -c agent-report -l version -d 'Print the version and exit'
