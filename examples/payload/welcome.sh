#!/bin/sh
# Started by the installer once every file is in place (it passes "/INIT").
here=$(cd "$(dirname "$0")" && pwd)
echo
echo "Welcome to the sfxkit demo!"
echo "The files were installed in: $here"
echo "Read docs/guide.txt to see what else an installer can do."
