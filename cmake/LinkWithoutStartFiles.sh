#!/bin/bash
# Link launcher of the Windows stub (RULE_LAUNCH_LINK): `LinkWithoutStartFiles.sh COMPILER ARGS...`
# with the link command CMake made. The stub is linked without the C runtime's start files and
# enters at StubStart (platform/win32/start.cpp). The link-time optimisation is done first, into
# one relocatable object of the program's own code, and the executable is then linked from that
# object alone: GNU ld 2.40 crashes when it links optimised objects holding global constructors
# into an image without the start files.
set -euo pipefail
compiler=$1
shift
program=()   # the objects and libraries of the program, and the compile options
final=()     # the options of the executable's own link and the system's import libraries
output=
while (($#)); do
  case $1 in
    -o) output=$2; shift ;;
    -l*|-s|-static|-mwindows|-Wl,*) final+=("$1") ;;
    *) program+=("$1") ;;
  esac
  shift
done
"$compiler" "${program[@]}" -r -nostdlib -flinker-output=nolto-rel -Wl,-u,StubStart -o "$output.program.o"
"$compiler" -nostartfiles -Wl,-e,StubStart "${final[@]}" "$output.program.o" -o "$output"
