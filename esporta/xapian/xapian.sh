#!/usr/bin/env bash
# The pages of `cerca --export` searched by Xapian, its index split into shards, each served
# by a xapian-tcpsrv of its own, searched as one database through a stub file:
#
#   xapian.sh indicizza PAGINE.ndjson K CARTELLA   K shards of the export, by page number
#   xapian.sh servi CARTELLA                       a server for each shard on a free loopback
#                                                  port, and CARTELLA/stub naming them all
#   xapian.sh parola CARTELLA/stub CHIAVE          the pages holding a word keyed as cerca keys
#                                                  it, one name a line
#   xapian.sh ferma CARTELLA                       stops the servers
#
# Any other query goes to quest over the stub: quest -d CARTELLA/stub -b parola:XW QUERY, with
# exact words as parola:"CHIAVE" and free text ranked by Xapian's BM25 on titles and text.
# Needs jq (xapian.sh indicizza) and Debian's xapian-omega (scriptindex) and xapian-tools
# (xapian-tcpsrv, quest, xapian-delve).
set -euo pipefail

qui="$(cd "$(dirname "$0")" && pwd)"
script="$qui/cerca.script"

uso() {
  sed -n '2,16s/^# \{0,1\}//p' "$0" >&2
  exit 2
}

# The dump of the pages of shard $2 (from 0) of $3 in the export $1, in scriptindex's format:
# a record a page, "name=value" a line, each word a field "word" of its own. No string of the
# export holds a line break: its text and title have their whitespace made one space, and its
# words and names are cut at whitespace.
dump() {
  jq -r --argjson k "$3" --argjson s "$2" '
    select((.id - 1) % $k == $s)
    | "id=\(.id)\npage=\(.page)\ntitle=\(.title)\ntext=\(.text)\n"
      + (.words | map("word=" + . + "\n") | add // "")' "$1"
}

indicizza() {
  local pagine="$1" k="$2" cartella="$3"
  [[ "$k" =~ ^[1-9][0-9]*$ ]] || { echo "xapian.sh: K non valido: $k" >&2; exit 2; }
  mkdir -p "$cartella"
  for ((s = 0; s < k; s++)); do
    rm -rf "$cartella/shard-$s"
    dump "$pagine" "$s" "$k" | scriptindex --stemmer=italian "$cartella/shard-$s" "$script" >/dev/null
  done
}

# A TCP port free on the loopback address now.
porta_libera() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Starts a server for shard $2 of folder $1, on a free port, waiting until it listens; writes
# its pid and port beside the shard. A port taken meanwhile by another program is tried again.
avvia() {
  local cartella="$1" s="$2" porta pid prova
  for ((prova = 0; prova < 20; prova++)); do
    porta=$(porta_libera)
    # In a session of its own: a server that is told to stop signals its whole process group.
    setsid xapian-tcpsrv --interface 127.0.0.1 --port "$porta" "$cartella/shard-$s" \
      >"$cartella/server-$s.log" 2>&1 </dev/null &
    pid=$!
    echo "$pid" >"$cartella/server-$s.pid"
    for ((attesa = 0; attesa < 100; attesa++)); do
      if grep -q '^Listening' "$cartella/server-$s.log"; then
        echo "$porta" >"$cartella/server-$s.porta"
        return 0
      fi
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.05
    done
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    rm -f "$cartella/server-$s.pid"
  done
  echo "xapian.sh: il server della parte $s non parte: $(cat "$cartella/server-$s.log")" >&2
  return 1
}

servi() {
  local cartella="$1" s
  local parti=("$cartella"/shard-*)
  [ -d "${parti[0]}" ] || { echo "xapian.sh: nessuna parte in $cartella" >&2; exit 2; }
  : >"$cartella/stub.nuovo"
  for ((s = 0; s < ${#parti[@]}; s++)); do
    if ! avvia "$cartella" "$s"; then
      ferma "$cartella"
      exit 1
    fi
    echo "remote 127.0.0.1:$(cat "$cartella/server-$s.porta")" >>"$cartella/stub.nuovo"
  done
  mv "$cartella/stub.nuovo" "$cartella/stub"
  echo "$cartella/stub"
}

ferma() {
  local cartella="$1" f
  for f in "$cartella"/server-*.pid; do
    [ -e "$f" ] || continue
    kill "$(cat "$f")" 2>/dev/null || true
    rm -f "$f"
  done
}

# The value of the term under XW that scriptindex makes of the word $1, which it hashes when
# the word is too long: found in a database of one record made with the same index script.
valore_del_termine() {
  local parola="$1"
  if [ "$(printf '%s' "$parola" | wc -c)" -le 242 ]; then
    printf '%s' "$parola"
    return
  fi
  local tmp
  tmp=$(mktemp -d)
  printf 'id=1\nword=%s\n' "$parola" | scriptindex "$tmp/db" "$script" >/dev/null
  # The terms one a line; the boolean one is XW, then a colon when the value opens with a capital.
  xapian-delve -1 -a "$tmp/db" | sed -n 's/^XW//p' | sed 's/^:\([A-Z]\)/\1/'
  rm -rf "$tmp"
}

parola() {
  local stub="$1" valore
  valore=$(valore_del_termine "$2")
  # A quoted value: a quote inside it is doubled.
  quest -d "$stub" -m 1000000000 -b parola:XW "parola:\"${valore//\"/\"\"}\"" |
    sed -n 's/^page=//p'
}

case "${1:-}" in
  indicizza) [ $# -eq 4 ] || uso; indicizza "$2" "$3" "$4" ;;
  servi) [ $# -eq 2 ] || uso; servi "$2" ;;
  parola) [ $# -eq 3 ] || uso; parola "$2" "$3" ;;
  ferma) [ $# -eq 2 ] || uso; ferma "$2" ;;
  *) uso ;;
esac
