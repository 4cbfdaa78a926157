#!/bin/sh
# dpkg-shlibdeps over the package's programs without the stubs in lib/sfxkit/: the stubs are
# copied into installers that run on other machines, so their libraries are no dependency of
# the package. Every other argument is passed on as it is.
set -eu
for arg do
  shift
  case $arg in
    */lib/sfxkit/*) ;;
    *) set -- "$@" "$arg" ;;
  esac
done
exec dpkg-shlibdeps "$@"
