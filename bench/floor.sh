#!/usr/bin/env bash
# floor.sh OUTPUT_FILE PROGRAM: builds a static C program that writes exactly the bytes of
# OUTPUT_FILE with one write(2) and does nothing else: the least a process can cost for them.
set -euo pipefail
bytes=$(od -An -v -tu1 "$1" | tr -s ' \n' ',' | sed 's/^,//; s/,$//')
source=$(mktemp --suffix=.c)
trap 'rm -f "$source"' EXIT
cat > "$source" <<C
#include <unistd.h>
static const char text[] = {${bytes:-0}};
int main(void) { return write(1, text, sizeof text) != (long)sizeof text; }
C
gcc -O2 -static "$source" -o "$2"
