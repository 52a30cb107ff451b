# shellcheck shell=bash
# Sourced with RIG SYSTEM PREFIX: exports Wine's environment, sets $wine and $wineserver.

# Without the debugger a crashing program ends instead of waiting for somebody.
export WINEDLLOVERRIDES='mscoree,mshtml,winedbg.exe='
export WINEPREFIX=$3 WINEDEBUG=${WINEDEBUG:--all} LC_ALL=C.UTF-8
unset DISPLAY WINEARCH
wineserver=$1/lib/wine/wineserver
if [[ $2 == *-64 ]]; then
  wine=("$1/lib/wine/wine64")
else
  export WINEARCH=win32
  wine=("$1/lib/wine/wine")
  if [[ -x $1/lib/wine/wine-preloader ]]; then wine=("$1/lib/wine/wine-preloader" "${wine[@]}"); fi
fi
