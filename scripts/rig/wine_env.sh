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
# Every Windows process needs the page at 0x7ffe0000, which Windows shares with all of them. Wine's
# loaders lie just below it, at 0x7d000000, and Debian's Wine has no preloader to keep that page
# free, while Linux starts a 64-bit program's heap anywhere in the 1 GiB above the program. So about
# one start in 5000 of a 64-bit program of ours had its heap across the page and ended during its
# start ("failed to map the shared user data"), which CreateProcess reports as an internal error.
# Without address randomisation the heap starts right after the loader; the processes that Wine
# starts inherit that from the first.
wine=(setarch --addr-no-randomize "${wine[@]}")
