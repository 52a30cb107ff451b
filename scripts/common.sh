# shellcheck shell=bash
# Sourced by the other scripts: messages, the shared cache, and apt with lists of its own.

shopt -s inherit_errexit
scripts=$(dirname "$(realpath "${BASH_SOURCE[0]}")")
cache=${KELOZIPTO_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kelozipto}

say() { echo "-- $*" >&2; }

die() {
  echo "error: $*" >&2
  exit 1
}

# cached NAME MAKER <RECIPE: prints the folder that `MAKER FOLDER` fills, and fills it if nobody
# has. The folder is named after its recipe, so a changed recipe disturbs no user of the old one.
cached() {
  local name=$1 maker=$2 folder
  mkdir -p "$cache"
  folder=$(realpath "$cache")/$name-$(sha256sum | cut -c1-12)
  if [[ ! -e $folder/ready ]]; then fill_folder 9>"$folder.lock"; fi
  echo "$folder"
}

# No caller may test the result: a function under `if` or `||` would lose `set -e`.
fill_folder() {
  flock 9
  if [[ -e $folder/ready ]]; then return; fi
  say "Preparing $name, once, in $folder"
  rm -rf "$folder"
  mkdir "$folder"
  "$maker" "$folder" >"$folder.log" 2>&1 </dev/null 9>&- &
  if ! wait $!; then
    tail -n 30 "$folder.log" >&2
    die "could not prepare $name; see $folder.log"
  fi
  touch "$folder/ready"
}

# Prints "URI SUITE" for each Debian 12 archive among this machine's apt sources.
debian_archives() {
  # shellcheck disable=SC2016
  apt-get indextargets --no-release-info --format '$(REPO_URI) $(RELEASE)' \
    'Identifier: Packages' 'Component: main' |
    grep -E ' (bookworm|(old)*stable)(-updates|-security)?$' | sort -u
}

# private_apt deb|deb-src ARGUMENT... <ARCHIVES: runs apt-get in the current folder against the
# given "URI SUITE" lines. It needs no root and leaves the machine's own lists alone.
private_apt() {
  local type=$1 state=$PWD/apt
  shift
  mkdir -p "$state"/{parts,cache,lists/partial}
  sed "s|.*|$type [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] & main|" >"$state/list"
  local options=(-q -o "Dir::Etc::sourcelist=$state/list" -o "Dir::Etc::sourceparts=$state/parts"
    -o "Dir::State::lists=$state/lists" -o "Dir::Cache=$state/cache" -o Acquire::Retries=3
    -o Acquire::Languages=none -o "APT::Sandbox::User=$(id -un)")
  # Somebody else's archive for the same suite fails Debian's key; the rest are enough.
  apt-get "${options[@]}" update || true
  apt-get "${options[@]}" "$@"
  rm -r "$state"
}
