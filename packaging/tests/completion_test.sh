#!/usr/bin/env bash
# emailextract's bash completion, run the way bash runs it on Tab:
#   completion_test.sh EMAILEXTRACT COMPLETION-SCRIPT
# The options it offers are exactly those `emailextract --help` lists, and
# the values of --type, --format and file names complete.
set -u
BIN=$1
SCRIPT=$2

# shellcheck disable=SC1091
source /usr/share/bash-completion/bash_completion || { echo "bash-completion is not installed" >&2; exit 1; }
# shellcheck disable=SC1090
source "$SCRIPT"
# compopt only works while bash itself completes.
compopt() { :; }

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# complete WORD...: the candidates for the last word, sorted, one a line.
complete() {
  COMP_WORDS=(emailextract "$@")
  COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _emailextract emailextract "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  if [ "${#COMPREPLY[@]}" -gt 0 ]; then printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort; fi
}

expect() {  # WANTED (space-separated) WORD...
  local want got
  want=$(printf '%s\n' $1 | LC_ALL=C sort)
  shift
  got=$(complete "$@")
  if [ "$got" != "$want" ]; then fail "emailextract $*<Tab>: want [$(echo $want)], got [$(echo $got)]"; fi
}

# Every option of --help is offered, and nothing else.
help_options=$("$BIN" --help | grep -oE '^ +(-[[:alnum:]], )?--[[:alnum:]-]+' | grep -oE -- '-{1,2}[[:alnum:]-]+' | LC_ALL=C sort -u)
[ -n "$help_options" ] || fail "no options found in emailextract --help"
offered=$(complete - | LC_ALL=C sort -u)
if [ "$offered" != "$help_options" ]; then
  fail "the options offered differ from --help:"
  diff <(echo "$help_options") <(echo "$offered") >&2
fi

expect "--files --files-from" --fil
expect "csv jsonl text" --format ""
expect "jsonl" -f j
expect "jsonl" --format=j
expect "txt,htm txt,html" -t txt,h
expect "htm html" --type h

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/mail" "$tmp/mbox"
touch "$tmp/mail.txt" "$tmp/notes.html"
cd "$tmp" || exit 1
expect "mail mail.txt mbox" m
expect "mail mail.txt mbox" -u -s m
expect "notes.html" -H n
# After an option that takes a value, the next word is that value.
expect "" -g n

if [ "$failures" -ne 0 ]; then exit 1; fi
echo "completion: ok"
