#!/usr/bin/env bash
# Times cerca on a real site, the Italian GIMP manual as Debian ships it (685 UTF-8 pages, used
# as they are), at one, ten and a hundred times its pages, side by side with swish-e -i (an
# indexer), grep -rlw and rg -lw (one word) and the floor of just opening and reading the
# pages; cerca on its default threads and on one and two cores, each against the floor on as
# many threads and cores, and cerca with -t and -t -ias, each also with -r (the ranked answers,
# whose pages keep more), and with -t -u; measures how much of the visible text -t and -t -u
# index (bench/copertura.py);
# then times single queries, one-word and ranked ones with their excerpts, pages of words of one
# byte sum against pages of random words, and each stage of the page pipeline alone on the
# manual's pages in memory (cerca_stadi), and checks the performance targets.
#
#   bash bench/corpus.sh [WORK_FOLDER]        (default /tmp/cerca-corpus)
#
# Environment:
#   CERCA_SCALE    the scales to run (default "1 10 100");
#   CERCA_CORSE    timed runs per scale, medians are taken (default "7 7 7");
#   CERCA_CORSE_SWISH  timed runs of swish-e at most, at each scale (default 3);
#   CERCA_FILI     threads of the open-and-read floor (default: as many as cerca uses, the
#                  cores, at most `massimo_fili` of src/sistema/memoria.h);
#   CERCA_PAROLA   the word of grep, rg and cerca's one query (default "livello");
#   CERCA_RARA, CERCA_COMUNE  the query words timed alone (default: picked from the words
#                  cerca indexes: one on exactly one page, and the one on the most pages);
#   CERCA_K_RARA, CERCA_K_COMUNE  how many times each is asked (default 1000 and 200);
#   CERCA_K_CLASSIFICATE  how many times each ranked query is asked: the rare word, immagine,
#                  livello immagine, "livello di", the prefix immag*, salvare OR esportare
#                  png, and pennelo, which no page holds and gets "Forse cercavi"
#                  (default "1000 200 100 20 200 200 1000");
#   CERCA_CAMPIONE how many words are sampled for the ranked queries through --json (1000);
#   CERCA_PAGINA_MB  the size of the page of tiny words whose peak memory is measured, in MB of
#                  10^6 bytes (default 105);
#   CERCA_SECCHIO_PAGINE  the pages of 2,000 words of one byte sum, and of random words, timed
#                  against each other (default 1000).
# Prints a Markdown table and the targets as PASS/FAIL lines, and writes risultati.csv (and,
# with gnuplot, risultati.png) in the work folder. A FAIL is reported, not an error.
set -euo pipefail

inizio_corsa=$SECONDS
radice=$(cd "$(dirname "$0")/.." && pwd)
lavoro=${1:-/tmp/cerca-corpus}
costruzione=$radice/build-bench
parola=${CERCA_PAROLA:-livello}
read -r -a scale <<<"${CERCA_SCALE:-1 10 100}"
read -r -a corse <<<"${CERCA_CORSE:-7 7 7}"
# swish-e takes a hundred times cerca's time: its median needs fewer rounds.
corse_swish=${CERCA_CORSE_SWISH:-3}
core=$(nproc)
massimo=$(sed -n 's/.*massimo_fili = \([0-9]*\);.*/\1/p' "$radice/src/sistema/memoria.h")
fili=${CERCA_FILI:-$((core < massimo ? core : massimo))}
# The last one and two cores this script may run on, for the runs on one and two cores: core 0
# takes the machine's interrupts, and ran up to twice as slow.
mapfile -t core_ammessi < <(taskset -cp $$ | sed 's/.*: //' | tr ',' '\n' |
  awk -F- '{ if (NF == 2) for (c = $1; c <= $2; c++) print c; else print $1 }')
un_core=${core_ammessi[-1]}
due_core=${core_ammessi[-2]:+${core_ammessi[-2]},}$un_core
k_rara=${CERCA_K_RARA:-1000}
k_comune=${CERCA_K_COMUNE:-200}
# Numbers and sorting in the C locale; the tools keep the user's character set.
if [ -n "${LC_ALL:-}" ]; then
  export LC_CTYPE=$LC_ALL
  unset LC_ALL
fi
export LC_NUMERIC=C LC_COLLATE=C

# --- What the comparison needs ------------------------------------------------------------
installato() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
mancanti=()
for p in gimp-help-it swish-e ripgrep time cmake ninja-build g++ libbenchmark-dev libutf8proc-dev \
  libstemmer-dev gnuplot-nox; do
  installato "$p" || mancanti+=("$p")
done
if [ "${#mancanti[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q </dev/null >/dev/null
  for p in "${mancanti[@]}"; do
    if ! apt-get install -y -q --no-install-recommends "$p" </dev/null >/dev/null; then
      [ "$p" = gnuplot-nox ] || { echo "non riesco a installare $p" >&2; exit 1; }
      echo "gnuplot non installato: niente grafico" >&2
    fi
  done
fi

# --- The programs, built as a user builds them (the default preset's build type) -------------
cmake -S "$radice" -B "$costruzione" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCERCA_TESTS=OFF \
  -DCERCA_BENCH=ON >/dev/null
cmake --build "$costruzione" --parallel "$((core < 8 ? core : 8))" \
  --target cerca cerca_pavimento >/dev/null
cerca=$costruzione/cerca
pavimento=$costruzione/bench/cerca_pavimento
cerca_parole=""
if cmake --build "$costruzione" --target cerca_parole >/dev/null 2>&1; then
  cerca_parole=$costruzione/bench/cerca_parole
fi
cerca_stadi=""
if cmake --build "$costruzione" --target cerca_stadi >/dev/null 2>&1; then
  cerca_stadi=$costruzione/bench/cerca_stadi
fi

# --- The corpus -----------------------------------------------------------------------------
# c000 holds the manual's pages, byte for byte; c001… are hard-linked copies of it, so every
# tool reads the same files. swish-e skips a file whose inode it has already indexed, so it
# alone gets real copies beside c000: s001…
mkdir -p "$lavoro"
cd "$lavoro"
rm -rf c[0-9][0-9][0-9] s[0-9][0-9][0-9] tmp elenco.txt sito.txt
mkdir -p tmp c000
mapfile -t sorgenti < <(dpkg -L gimp-help-it | grep -E '/help/it/[^/]*\.html$' | sort)
cp -- "${sorgenti[@]}" c000/
n_pagine=${#sorgenti[@]}
byte_pagine=$(cat c000/*.html | wc -c)
versione_manuale=$(dpkg-query -W -f='${Version}' gimp-help-it)

massima=1
for n in "${scale[@]}"; do [ "$n" -gt "$massima" ] && massima=$n; done
cartella() { printf '%s%03d' "$1" "$2"; }
for ((k = 1; k < massima; k++)); do
  cp -al c000 "$(cartella c "$k")"
  cp -a c000 "$(cartella s "$k")"
done
(cd c000 && ls -- *.html) >tmp/nomi.txt
for n in 1 "${scale[@]}"; do
  for ((k = 0; k < n; k++)); do sed "s|^|$(cartella c "$k")/|" tmp/nomi.txt; done >"tmp/elenco-x$n.txt"
done

if [ -f "$radice/examples/sito/dizionario.txt" ]; then
  cp "$radice/examples/sito/dizionario.txt" dizionario.txt
else
  cp "$radice/bench/dizionario.txt" dizionario.txt
fi

# CERCA_SOLO_SERVIZIO=1: only the server's section, the last one, on the corpus laid out above.
if [ -n "${CERCA_SOLO_SERVIZIO:-}" ]; then
  # shellcheck source=/dev/null
  source <(sed -n '/^# --- The server (cerca --serve) ---/,$p' "$radice/bench/corpus.sh")
  exit 0
fi

# --- Timing ---------------------------------------------------------------------------------
# Runs a command once, its standard input from a file and its output thrown away, and sets
# `durata` (microseconds, wall clock) and `picco` (peak RSS, KiB). grep and rg may end with 1
# (no match), and so may cerca while `nessuna_pagina` is set (a query that no page holds); any
# other failure stops the script.
nessuna_pagina=""
misura() {
  local ingresso=$1
  shift
  local prima dopo stato=0
  prima=${EPOCHREALTIME//[.,]/}
  /usr/bin/time -f '%M' -o tmp/tempo.txt "$@" <"$ingresso" >/dev/null 2>tmp/errori.txt ||
    stato=$?
  dopo=${EPOCHREALTIME//[.,]/}
  if [ "$stato" -ne 0 ] && ! { [ "$stato" -eq 1 ] && [[ $1 == grep || $1 == rg || -n $nessuna_pagina ]]; }; then
    echo "fallito (stato $stato): $*" >&2
    cat tmp/errori.txt tmp/tempo.txt >&2
    exit 1
  fi
  durata=$((dopo - prima))
  picco=$(tail -n 1 tmp/tempo.txt)
}

# The median of the numbers given (the upper one of the middle two, for an even count).
mediana() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int(NR / 2) + 1] }'; }

# The queries a run answers: the word `$1`, `$2` times, then the menu answer that ends the run.
domande() {
  for ((i = 1; i < $2; i++)); do printf '%s\n1\n' "$1"; done
  printf '%s\n2\n' "$1"
}

# How many answer lines each word gets from cerca, on the list in elenco.txt, as "word count".
risposte() {
  "$cerca" <"$1" | awk '/^Nella pagina .* compare la parola "/ {
      w = $0; sub(/^.* compare la parola "/, "", w); sub(/"$/, "", w); n[w]++ }
    END { for (w in n) print w, n[w] }'
}

# --- Query words ----------------------------------------------------------------------------
# Picked from the words each page really gives to the index, when cerca_parole builds; else
# from a fixed list of candidates. Either way cerca's own answers on the manual decide.
cp tmp/elenco-x1.txt elenco.txt
if [ -n "$cerca_parole" ] && "$cerca_parole" dizionario.txt <elenco.txt >tmp/parole.txt; then
  origine_parole="scelte fra le parole indicizzate (cerca_parole)"
  sort tmp/parole.txt | uniq -c | awk '$2 ~ /^[A-Za-z]+$/' | sort -k1,1nr -k2,2 >tmp/frequenze.txt
  candidate_rare=$(awk '$1 == 1 && length($2) >= 6 && n++ < 20 { print $2 }' tmp/frequenze.txt)
  candidate_comuni=$(awk 'NR == 1 { print $2 }' tmp/frequenze.txt)
else
  origine_parole="da un elenco fisso (cerca_parole non si costruisce)"
  candidate_rare="allargate arrotondano avanzamento backgrounds"
  candidate_comuni="immagine Opzioni Esempio menu"
fi
candidate_rare=${CERCA_RARA:-$candidate_rare}
candidate_comuni=${CERCA_COMUNE:-$candidate_comuni}
# One run asks them all, and ends with its input.
for w in $parola $candidate_rare $candidate_comuni; do printf '%s\n1\n' "$w"; done >tmp/candidate.txt
risposte tmp/candidate.txt >tmp/conteggi.txt
pagine_di() { awk -v w="$1" '$1 == w { print $2; t = 1 } END { if (!t) print 0 }' tmp/conteggi.txt; }
rara="" comune="" pagine_comune=0
for w in $candidate_rare; do
  if [ "$(pagine_di "$w")" = 1 ]; then
    rara=$w
    break
  fi
done
for w in $candidate_comuni; do
  if [ "$(pagine_di "$w")" -gt "$pagine_comune" ]; then
    comune=$w
    pagine_comune=$(pagine_di "$w")
  fi
done
# cerca_parole and cerca should agree on which pages hold a word.
if [ -f tmp/frequenze.txt ] && [ -z "${CERCA_RARA:-}${CERCA_COMUNE:-}" ]; then
  for w in $candidate_rare $candidate_comuni; do
    attese=$(awk -v w="$w" '$2 == w { print $1 }' tmp/frequenze.txt)
    if [ "$(pagine_di "$w")" != "$attese" ]; then
      echo "attenzione: \"$w\" in $attese pagine per cerca_parole, in $(pagine_di "$w") per cerca" >&2
    fi
  done
fi
pagine_parola=$(pagine_di "$parola")
if [ -z "$rara" ] || [ -z "$comune" ] || [ "$pagine_parola" = 0 ]; then
  echo "cerca non trova le parole di prova: \"$parola\" in $pagine_parola pagine," \
    "rare provate: $candidate_rare; comuni provate: $candidate_comuni" >&2
  echo "scegline altre con CERCA_PAROLA, CERCA_RARA o CERCA_COMUNE" >&2
  exit 1
fi

# --- Every tool at every scale ----------------------------------------------------------------
strumenti=(cerca cerca-2-core cerca-1-core cerca-t cerca-tias cerca-tu cerca-r cerca-tias-r swish-e
  grep rg pavimento pavimento-2 pavimento-1)
# Runs tool `$1` at scale `$2` once, through `misura`.
esegui() {
  local cartelle=() k
  for ((k = 0; k < $2; k++)); do cartelle+=("$(cartella c "$k")"); done
  case $1 in
    cerca) misura tmp/una-query.txt "$cerca" ;;
    cerca-2-core) misura tmp/una-query.txt taskset -c "$due_core" "$cerca" ;;
    cerca-1-core) misura tmp/una-query.txt taskset -c "$un_core" "$cerca" ;;
    cerca-t) misura tmp/una-query.txt "$cerca" -t ;;
    cerca-tias) misura tmp/una-query.txt "$cerca" -t -ias ;;
    cerca-tu) misura tmp/una-query.txt "$cerca" -t -u ;;
    # The same dialogue in ranked mode: one query, answered with its 10 excerpts (a few ms of
    # the run), and the menu answer that ends it.
    cerca-r) misura tmp/una-query.txt "$cerca" -r ;;
    cerca-tias-r) misura tmp/una-query.txt "$cerca" -t -ias -r ;;
    swish-e)
      local copie=(c000)
      for ((k = 1; k < $2; k++)); do copie+=("$(cartella s "$k")"); done
      misura /dev/null swish-e -v 0 -i "${copie[@]}" -f tmp/indice.swish
      ;;
    grep) misura /dev/null grep -rlw -- "$parola" "${cartelle[@]}" ;;
    rg) misura /dev/null rg -lw -- "$parola" "${cartelle[@]}" ;;
    pavimento) misura /dev/null "$pavimento" "$fili" elenco.txt ;;
    pavimento-2) misura /dev/null taskset -c "$due_core" "$pavimento" 2 elenco.txt ;;
    pavimento-1) misura /dev/null taskset -c "$un_core" "$pavimento" 1 elenco.txt ;;
  esac
}

domande "$parola" 1 >tmp/una-query.txt
csv=risultati.csv
echo "scala,strumento,pagine,secondi,rss_mb,corse,nota" >"$csv"
declare -A sec rss
for idx in "${!scale[@]}"; do
  n=${scale[$idx]}
  r=${corse[$idx]:-1}
  cp "tmp/elenco-x$n.txt" elenco.txt
  # One untimed run of each, for a warm cache; then the timed runs take turns, so that a change
  # in the machine's load falls on every tool alike.
  for s in "${strumenti[@]}"; do esegui "$s" "$n"; done
  declare -A tempi=() memorie=()
  for ((i = 0; i < r; i++)); do
    for s in "${strumenti[@]}"; do
      [ "$s" = swish-e ] && [ "$i" -ge "$corse_swish" ] && continue
      esegui "$s" "$n"
      tempi[$s]+=" $durata"
      memorie[$s]+=" $picco"
    done
  done
  for s in "${strumenti[@]}"; do
    # shellcheck disable=SC2086  # the lists are numbers separated by spaces
    sec[$s,$n]=$(mediana ${tempi[$s]} | awk '{ printf "%.4f", $1 / 1e6 }')
    # shellcheck disable=SC2086
    rss[$s,$n]=$(mediana ${memorie[$s]} | awk '{ printf "%.1f", $1 * 1024 / 1e6 }')
    echo "$n,$s,$((n_pagine * n)),${sec[$s,$n]},${rss[$s,$n]},$r," >>"$csv"
  done
  indicizzati=$(swish-e -f tmp/indice.swish -T index_header | awk '/^# Total Files:/ { print $4 }')
  if [ "$indicizzati" != $((n_pagine * n)) ]; then
    echo "attenzione: a x$n swish-e ha indicizzato $indicizzati file su $((n_pagine * n))" >&2
  fi
  rm -f tmp/indice.swish*
done

# --- Single queries -------------------------------------------------------------------------
# A query's cost, end to end: a run answering K queries against a run answering one, the
# difference divided by K - 1; the median over paired runs, at the largest scale.
q=$massima
cp "tmp/elenco-x$q.txt" elenco.txt
r_query=${corse[-1]:-1}
for idx in "${!scale[@]}"; do [ "${scale[$idx]}" = "$q" ] && r_query=${corse[$idx]:-1}; done
domande "$rara" 1 >tmp/rara-1.txt
domande "$rara" "$k_rara" >tmp/rara-k.txt
domande "$comune" 1 >tmp/comune-1.txt
domande "$comune" "$k_comune" >tmp/comune-k.txt
righe_rara=$("$cerca" <tmp/rara-1.txt | grep -c '^Nella pagina ' || true)
righe_comune=$("$cerca" <tmp/comune-1.txt | grep -c '^Nella pagina ' || true)
scarti_rara=() scarti_comune=()
for ((i = 0; i < r_query; i++)); do
  misura tmp/rara-1.txt "$cerca"
  uno=$durata
  misura tmp/rara-k.txt "$cerca"
  scarti_rara+=("$((durata - uno))")
  misura tmp/comune-1.txt "$cerca"
  uno=$durata
  misura tmp/comune-k.txt "$cerca"
  scarti_comune+=("$((durata - uno))")
done
t_rara=$(mediana "${scarti_rara[@]}" | awk -v k="$k_rara" '{ printf "%.6f", $1 / 1e6 / (k - 1) }')
t_comune=$(mediana "${scarti_comune[@]}" |
  awk -v k="$k_comune" '{ printf "%.6f", $1 / 1e6 / (k - 1) }')
echo "$q,query-rara,$((n_pagine * q)),$t_rara,,$r_query,$rara: $righe_rara righe" >>"$csv"
echo "$q,query-comune,$((n_pagine * q)),$t_comune,,$r_query,$comune: $righe_comune righe" >>"$csv"
# The common word at x1 too, asked 100 times as often, so that the cost of one of its lines can
# be compared between the scales: a step that grew faster than the lines would show here.
t_comune_1=""
if [ "$q" != 1 ] && [ -f tmp/elenco-x1.txt ]; then
  cp tmp/elenco-x1.txt elenco.txt
  domande "$comune" "$((100 * k_comune))" >tmp/comune-k1.txt
  righe_comune_1=$("$cerca" <tmp/comune-1.txt | grep -c '^Nella pagina ' || true)
  scarti_comune_1=()
  for ((i = 0; i < r_query; i++)); do
    misura tmp/comune-1.txt "$cerca"
    uno=$durata
    misura tmp/comune-k1.txt "$cerca"
    scarti_comune_1+=("$((durata - uno))")
  done
  t_comune_1=$(mediana "${scarti_comune_1[@]}" |
    awk -v k="$((100 * k_comune))" '{ printf "%.8f", $1 / 1e6 / (k - 1) }')
  echo "1,query-comune,$n_pagine,$t_comune_1,,$r_query,$comune: $righe_comune_1 righe" >>"$csv"
  cp "tmp/elenco-x$q.txt" elenco.txt
fi

# --- Ranked queries -------------------------------------------------------------------------
# Each query through --json on standard input, so that every answer is ranked and carries its
# excerpts (up to 10 pages, each read again, checked and cut) and is printed. Timed as the
# single queries are: a run asking it K times against a run asking it once, the difference
# divided by K - 1, the median over paired runs, at the largest scale. That is what one more
# query costs end to end: reading its line, cutting it into terms, ranking, reading the pages
# shown again, cutting their excerpts and printing the line of JSON, with no indexing in it.
# cerca keeps no answer from one query to the next; the pages a repeated query reads again are
# in the page cache, as they are for a reader's next query after the run read them all.
# The sample: CERCA_CAMPIONE words drawn with a fixed seed from the words the manual's pages
# give to the index (cerca_parole), one line per page and word, so that a word is drawn as often
# as pages hold it and words on many pages, the dearer answers, weigh as much as they do in the
# pages. Its time is that of the run asking them all less that of the run asking the first one
# alone, scaled by n / (n - 1).
read -r -a k_classificate <<<"${CERCA_K_CLASSIFICATE:-1000 200 100 20 200 200 1000}"
domande_classificate=("$rara" immagine "livello immagine" '"livello di"' 'immag*'
  "salvare OR esportare png" pennelo)
limiti_classificate=(1 5 20 100 5 5 5) # ms
# The query that no page holds, timed for its other spelling: the first query of a run makes
# the pages' vocabulary, which the repeated ones read.
senza_pagine=pennelo
n_campione=${CERCA_CAMPIONE:-1000}
# The query `$1`, `$2` times, one a line.
ripeti() { for ((i = 0; i < $2; i++)); do printf '%s\n' "$1"; done; }
# The matching pages ("total") of the answer to the query `$1`.
totale_di() {
  "$cerca" --json -- "$1" | grep -o '"total":[0-9]*' | head -n 1 | cut -d: -f2 || true
}
declare -A t_cl pagine_cl
for j in "${!domande_classificate[@]}"; do
  d=${domande_classificate[$j]}
  k=${k_classificate[$j]:-20}
  ripeti "$d" 1 >"tmp/cl-$j-1.txt"
  ripeti "$d" "$k" >"tmp/cl-$j-k.txt"
  pagine_cl[$j]=$(totale_di "$d")
  if [ "${pagine_cl[$j]:-0}" = 0 ] && [ "$d" != "$senza_pagine" ]; then
    echo "attenzione: nessuna pagina per $d: query classificata non misurata" >&2
    continue
  fi
  scarti=()
  [ "$d" = "$senza_pagine" ] && nessuna_pagina=si
  for ((c = 0; c < r_query; c++)); do
    misura "tmp/cl-$j-1.txt" "$cerca" --json
    uno=$durata
    misura "tmp/cl-$j-k.txt" "$cerca" --json
    scarti+=("$((durata - uno))")
  done
  nessuna_pagina=""
  t_cl[$j]=$(mediana "${scarti[@]}" | awk -v k="$k" '{ printf "%.6f", $1 / 1e6 / (k - 1) }')
  # The note quoted as CSV quotes a field: the phrase's quotes doubled.
  echo "$q,classificata,$((n_pagine * q)),${t_cl[$j]},,$r_query,\"${d//\"/\"\"}: ${pagine_cl[$j]} pagine; $k query\"" >>"$csv"
done
t_campione="" righe_campione=0
if [ -f tmp/parole.txt ] && [ "$n_campione" -gt 1 ]; then
  shuf -n "$n_campione" --random-source=<(yes cerca) tmp/parole.txt >tmp/campione.txt
  head -n 1 tmp/campione.txt >tmp/campione-1.txt
  righe_campione=$("$cerca" --json <tmp/campione.txt | grep -c '"total":[1-9]' || true)
  scarti=()
  for ((c = 0; c < r_query; c++)); do
    misura tmp/campione-1.txt "$cerca" --json
    uno=$durata
    misura tmp/campione.txt "$cerca" --json
    scarti+=("$((durata - uno))")
  done
  t_campione=$(mediana "${scarti[@]}" |
    awk -v n="$(wc -l <tmp/campione.txt)" '{ printf "%.4f", $1 / 1e6 * n / (n - 1) }')
  echo "$q,campione-json,$((n_pagine * q)),$t_campione,,$r_query,$(wc -l <tmp/campione.txt) parole; $righe_campione con pagine" >>"$csv"
fi

# --- One page of tiny words -------------------------------------------------------------------
# A paragraph of one short word repeated, `a a a …`: the page's memory, its text, its words and
# the index together, against its size.
mb_piccole=${CERCA_PAGINA_MB:-105}
{
  printf '<p class=x>'
  # yes ends at the closed pipe: outside the pipeline, so that its status does not count.
  head -c $((mb_piccole * 1000000)) < <(yes a | tr '\n' ' ')
  printf '</p>\n'
} >tmp/piccole.htm
byte_piccole=$(stat -c %s tmp/piccole.htm)
echo tmp/piccole.htm >elenco.txt
domande a 1 >tmp/piccole-query.txt
misura tmp/piccole-query.txt "$cerca"
rss_piccole=$(awk -v k="$picco" 'BEGIN { printf "%.1f", k * 1024 / 1e6 }')
per_byte_piccole=$(awk -v k="$picco" -v b="$byte_piccole" 'BEGIN { printf "%.2f", k * 1024 / b }')
echo "1,pagina-piccole,1,$(awk -v d="$durata" 'BEGIN { printf "%.4f", d / 1e6 }'),$rss_piccole,1,$byte_piccole byte" >>"$csv"
rm -f tmp/piccole.htm

# A paragraph of every word of one to four letters, a to zzzz, each once: 475,254 distinct words,
# so that what each distinct word costs (its entry, its table slot, its list of pages) is what
# the page's memory is made of, against its size, without and with -i.
awk 'BEGIN {
  printf "<p>"
  for (a = 97; a <= 122; a++) {
    x = sprintf("%c", a); printf "%s ", x
    for (b = 97; b <= 122; b++) {
      y = x sprintf("%c", b); printf "%s ", y
      for (c = 97; c <= 122; c++) {
        z = y sprintf("%c", c); printf "%s ", z
        for (d = 97; d <= 122; d++) printf "%s%c ", z, d
      }
    }
  }
  printf "</p>\n" }' >tmp/distinte.htm
byte_distinte=$(stat -c %s tmp/distinte.htm)
# What the page itself takes is the peak less that of the same run on a page of one word: the
# program's own (its libraries, the stemmer, the stop words) is not the page's.
echo '<p>zzzz</p>' >tmp/una.htm
domande zzzz 1 >tmp/distinte-query.txt
declare -A per_byte_distinte proprio_distinte
for opzione in "" -i "-t -ias" -r; do
  nome=${opzione:-nessuna}
  echo tmp/una.htm >elenco.txt
  misura tmp/distinte-query.txt "$cerca" $opzione
  picco_vuoto=$picco
  echo tmp/distinte.htm >elenco.txt
  misura tmp/distinte-query.txt "$cerca" $opzione
  per_byte_distinte[$nome]=$(awk -v k="$picco" -v b="$byte_distinte" 'BEGIN { printf "%.1f", k * 1024 / b }')
  proprio_distinte[$nome]=$(awk -v k="$picco" -v v="$picco_vuoto" -v b="$byte_distinte" 'BEGIN { printf "%.1f", (k - v) * 1024 / b }')
  echo "1,pagina-distinte${opzione// /},1,$(awk -v d="$durata" 'BEGIN { printf "%.4f", d / 1e6 }'),$(awk -v k="$picco" 'BEGIN { printf "%.1f", k * 1024 / 1e6 }'),1,$byte_distinte byte" >>"$csv"
done
rm -f tmp/distinte.htm tmp/una.htm

# --- Words of one byte sum --------------------------------------------------------------------
# Pages of distinct ten-letter words that all have one byte sum, each made from the one before
# by moving a letter up and another down as much, against pages of as many random ten-letter
# words: on the default threads, words that a byte-sum hash would put together should cost
# what any words cost.
parole_di_un_secchio() { # $1: somma or comuni; $2 pages of $3 words, in tmp/$1/
  rm -rf "tmp/$1"
  mkdir -p "tmp/$1"
  awk -v tipo="$1" -v pagine="$2" -v per="$3" -v cartella="tmp/$1" 'BEGIN {
    srand(7)
    for (k = 1; k <= 10; k++) w[k] = 109
    for (p = 0; p < pagine; p++) {
      f = cartella "/p" p ".htm"
      printf "<p class=x>" >f
      for (n = 0; n < per; n++) {
        s = ""
        if (tipo == "somma") {
          do {
            i = int(rand() * 10) + 1; j = int(rand() * 10) + 1; d = int(rand() * 5) + 1
          } while (i == j || w[i] + d > 122 || w[j] - d < 97)
          w[i] += d; w[j] -= d
          for (k = 1; k <= 10; k++) s = s sprintf("%c", w[k])
        } else {
          for (k = 1; k <= 10; k++) s = s sprintf("%c", 97 + int(rand() * 26))
        }
        printf "%s ", s >f
      }
      printf "</p>\n" >f
      close(f)
      print f
    }
  }' >"tmp/elenco-$1.txt"
}
pagine_secchio=${CERCA_SECCHIO_PAGINE:-1000}
declare -A sec_secchio
for tipo in somma comuni; do
  parole_di_un_secchio "$tipo" "$pagine_secchio" 2000
done
declare -A tempi_secchio=()
for ((i = 0; i < ${corse[0]:-3}; i++)); do
  for tipo in somma comuni; do
    cp "tmp/elenco-$tipo.txt" elenco.txt
    misura tmp/una-query.txt "$cerca"
    tempi_secchio[$tipo]+=" $durata"
  done
done
for tipo in somma comuni; do
  # shellcheck disable=SC2086  # the lists are numbers separated by spaces
  sec_secchio[$tipo]=$(mediana ${tempi_secchio[$tipo]} | awk '{ printf "%.4f", $1 / 1e6 }')
  echo "1,secchio-$tipo,$pagine_secchio,${sec_secchio[$tipo]},,${corse[0]:-3},$((pagine_secchio * 2000)) parole" >>"$csv"
done
rm -rf tmp/somma tmp/comuni

rm -f elenco.txt sito.txt tmp/indice.swish*
rm -rf s[0-9][0-9][0-9] # real copies for swish-e, some 780 MB at x100: made again next time

# --- Report ---------------------------------------------------------------------------------
migliaia() { awk -v n="$1" 'BEGIN { s = n ""; r = ""
  while (length(s) > 3) { r = "," substr(s, length(s) - 2) r; s = substr(s, 1, length(s) - 3) }
  print s r }'; }
rapporto() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
echo
echo "Corpus: $n_pagine pagine del manuale di GIMP in italiano (gimp-help-it $versione_manuale)," \
  "$byte_pagine byte, UTF-8 come le distribuisce Debian"
echo "Macchina: $core core. cerca: fili predefiniti ($fili), e su 2 e 1 core (taskset -c" \
  "$due_core e $un_core); il pavimento su altrettanti fili e core." \
  "Secondi: mediane di ${corse[*]} corse per scala."
echo "Parola di grep, rg e della query di cerca: \"$parola\" ($pagine_parola pagine su $n_pagine)"
echo
echo "| pages | cores | cerca | floor | cerca / floor | grep -rlw | rg -lw | swish-e -i |" \
  "cerca RSS | swish-e RSS |"
echo "|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
for n in "${scale[@]}"; do
  for v in "$fili:cerca:pavimento" "2:cerca-2-core:pavimento-2" "1:cerca-1-core:pavimento-1"; do
    IFS=: read -r quanti c p <<<"$v"
    if [ "$quanti" = "$fili" ]; then
      printf '| %s | %s | %.3f s | %.3f s | %.2f | %.3f s | %.3f s | %.3f s | %.1f MB | %.1f MB |\n' \
        "$(migliaia $((n_pagine * n)))" "$fili" "${sec[$c,$n]}" "${sec[$p,$n]}" \
        "$(rapporto "${sec[$c,$n]}" "${sec[$p,$n]}")" "${sec[grep,$n]}" "${sec[rg,$n]}" \
        "${sec[swish-e,$n]}" "${rss[$c,$n]}" "${rss[swish-e,$n]}"
    else
      printf '| | %s | %.3f s | %.3f s | %.2f | | | | %.1f MB | |\n' "$quanti" "${sec[$c,$n]}" \
        "${sec[$p,$n]}" "$(rapporto "${sec[$c,$n]}" "${sec[$p,$n]}")" "${rss[$c,$n]}"
    fi
  done
done
echo
echo "Con le opzioni (tutto il testo visibile; maiuscole, accenti e radici):"
echo
echo "| pages | cerca | cerca -t | cerca -t -ias | cerca -t -u | -t / cerca | -t -ias / cerca |" \
  "-t -u / -t | RSS | RSS -t -ias |"
echo "|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
for n in "${scale[@]}"; do
  printf '| %s | %.3f s | %.3f s | %.3f s | %.3f s | %.2f | %.2f | %.2f | %.1f MB | %.1f MB |\n' \
    "$(migliaia $((n_pagine * n)))" "${sec[cerca,$n]}" "${sec[cerca-t,$n]}" "${sec[cerca-tias,$n]}" \
    "${sec[cerca-tu,$n]}" "$(rapporto "${sec[cerca-t,$n]}" "${sec[cerca,$n]}")" \
    "$(rapporto "${sec[cerca-tias,$n]}" "${sec[cerca,$n]}")" \
    "$(rapporto "${sec[cerca-tu,$n]}" "${sec[cerca-t,$n]}")" "${rss[cerca,$n]}" "${rss[cerca-tias,$n]}"
done
echo
echo "Con -r (risposte classificate), contro la corsa senza -r della stessa build:"
echo
echo "| pages | cerca | cerca -r | -r / cerca | RSS | RSS -r | RSS -r / RSS |" \
  "cerca -t -ias | cerca -t -ias -r | -r / -t -ias | RSS -t -ias | RSS -t -ias -r | RSS -r / RSS |"
echo "|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
for n in "${scale[@]}"; do
  printf '| %s | %.3f s | %.3f s | %.2f | %.1f MB | %.1f MB | %.2f | %.3f s | %.3f s | %.2f | %.1f MB | %.1f MB | %.2f |\n' \
    "$(migliaia $((n_pagine * n)))" "${sec[cerca,$n]}" "${sec[cerca-r,$n]}" \
    "$(rapporto "${sec[cerca-r,$n]}" "${sec[cerca,$n]}")" "${rss[cerca,$n]}" "${rss[cerca-r,$n]}" \
    "$(rapporto "${rss[cerca-r,$n]}" "${rss[cerca,$n]}")" "${sec[cerca-tias,$n]}" \
    "${sec[cerca-tias-r,$n]}" "$(rapporto "${sec[cerca-tias-r,$n]}" "${sec[cerca-tias,$n]}")" \
    "${rss[cerca-tias,$n]}" "${rss[cerca-tias-r,$n]}" \
    "$(rapporto "${rss[cerca-tias-r,$n]}" "${rss[cerca-tias,$n]}")"
done
echo
echo "Query classificate a x$q ($(migliaia $((n_pagine * q))) pagine), con --json e i brani:" \
  "ciascuna chiesta K volte contro una, mediana di $r_query coppie di corse"
echo
echo "| query | pages | K | per query | target |"
echo "|---|---:|---:|---:|---:|"
for j in "${!domande_classificate[@]}"; do
  if [ -n "${t_cl[$j]:-}" ]; then
    # shellcheck disable=SC2016  # the backquotes are Markdown
    printf '| `%s` | %s | %s | %.3f ms | < %s ms |\n' "${domande_classificate[$j]}" \
      "$(migliaia "${pagine_cl[$j]}")" "${k_classificate[$j]:-20}" \
      "$(awk -v t="${t_cl[$j]}" 'BEGIN { print t * 1e3 }')" "${limiti_classificate[$j]}"
  fi
done
if [ -n "$t_campione" ]; then
  printf '| %s parole campionate, una riga ciascuna (%s con pagine) | | 1 | %.3f s in tutto | < 2 s |\n' \
    "$(wc -l <tmp/campione.txt)" "$righe_campione" "$t_campione"
fi
copertura=""
copertura_u=""
if [ -n "$cerca_parole" ]; then
  copertura=$(python3 "$radice/bench/copertura.py" "$cerca_parole" dizionario.txt c000/*.html)
  echo
  echo "Testo visibile di x1 (html.parser di Python) indicizzato da cerca -t:"
  echo "$copertura"
  copertura_u=$(python3 "$radice/bench/copertura.py" -u "$cerca_parole" dizionario.txt c000/*.html)
  echo
  echo "Lo stesso testo diviso in parole Unicode, indicizzato da cerca -t -u:"
  echo "$copertura_u"
fi
echo
awk -v q="$q" -v p="$(migliaia $((n_pagine * q)))" -v rara="$rara" -v tr="$t_rara" \
  -v lr="$righe_rara" -v kr="$k_rara" -v comune="$comune" -v tc="$t_comune" -v lc="$righe_comune" \
  -v kc="$k_comune" -v pc="$pagine_comune" -v n="$n_pagine" -v o="$origine_parole" 'BEGIN {
    printf "Query a x%d (%s pagine); parole %s:\n", q, p, o
    printf "  \"%s\" (1 pagina su %d, %d righe a x%d): %.3f ms a query (%d query)\n",
           rara, n, lr, q, tr * 1e3, kr
    printf "  \"%s\" (%d pagine su %d, %d righe a x%d): %.4f s a query (%d query)\n",
           comune, pc, n, lc, q, tc, kc }'

echo
echo "Parole di una sola somma di byte, $pagine_secchio pagine di 2000 parole di dieci lettere, su $fili fili:" \
  "${sec_secchio[somma]} s, contro ${sec_secchio[comuni]} s per parole a caso" \
  "(rapporto $(rapporto "${sec_secchio[somma]}" "${sec_secchio[comuni]}"))"

# --- Stages -------------------------------------------------------------------------------
# Each stage alone, on one thread, over the manual's 685 pages held in memory: the time of one
# pass over all of them (×100 is a hundred of these).
if [ -n "$cerca_stadi" ]; then
  echo
  echo "Stadi, ciascuno da solo su un filo, sulle 685 pagine in memoria (una passata):"
  "$cerca_stadi" --benchmark_min_time=0.5 tmp/elenco-x1.txt dizionario.txt 2>/dev/null |
    awk '$2 ~ /^[0-9.]+$/ && $3 == "ns" { printf "  %-30s %8.3f ms\n", $1, $2 / 1e6 }'
fi

# --- Targets --------------------------------------------------------------------------------
echo
echo "Obiettivi:"
# Prints PASS or FAIL for "value <= limit" (or "<" with `stretto`), then the text.
obiettivo() {
  awk -v v="$1" -v l="$2" -v s="$3" -v t="$4" 'BEGIN {
    ok = (s == "stretto") ? (v < l) : (v <= l); printf "%s %s\n", ok ? "PASS" : "FAIL", t }'
}
assente() { echo "n/d  $1: scala x$2 non misurata"; }
c1=${sec[cerca,1]:-} c10=${sec[cerca,10]:-} c100=${sec[cerca,100]:-}
if [ -n "$c1" ]; then
  obiettivo "$c1" "$(awk -v s="${sec[swish-e,1]}" 'BEGIN { print 0.10 * s }')" largo \
    "1. x1: cerca $c1 s <= 0.10 x swish-e -i ${sec[swish-e,1]} s (rapporto $(rapporto "$c1" "${sec[swish-e,1]}"))"
else
  assente "1." 1
fi
# The x100 run against the floor and grep: `$1` the target's number, `$2` the limit against the
# floor on all threads, `$3` against grep, `$4` and `$5` against the floor on one and two cores.
contro_pavimento() {
  local g=${sec[grep,100]} f=${sec[pavimento,100]} v quanti limite c
  obiettivo "$c100" "$(awk -v f="$f" -v l="$2" 'BEGIN { print l * f }')" largo \
    "$1 x100: cerca $c100 s <= $2 x il pavimento su $fili fili $f s (rapporto $(rapporto "$c100" "$f"))"
  obiettivo "$c100" "$(awk -v g="$g" -v l="$3" 'BEGIN { print l * g }')" largo \
    "$1 x100: cerca $c100 s <= $3 x grep -rlw $g s (rapporto $(rapporto "$c100" "$g"))"
  for v in "1:$4" "2:$5"; do
    IFS=: read -r quanti limite <<<"$v"
    c=${sec[cerca-$quanti-core,100]} f=${sec[pavimento-$quanti,100]}
    obiettivo "$c" "$(awk -v f="$f" -v l="$limite" 'BEGIN { print l * f }')" largo \
      "$1 x100 su $quanti core: cerca $c s <= $limite x il pavimento su $quanti fili $f s (rapporto $(rapporto "$c" "$f"))"
  done
}
if [ -n "$c100" ]; then
  contro_pavimento 2. 2.0 0.4 3.5 4.0
else
  assente "2." 100
fi
if [ -n "$c1" ] && [ -n "$c10" ]; then
  obiettivo "$c10" "$(awk -v a="$c1" 'BEGIN { print 11 * a }')" largo \
    "3. crescita: cerca x10 $c10 s <= 11 x cerca x1 $c1 s (rapporto $(rapporto "$c10" "$c1"))"
else
  assente "3." "$([ -n "$c1" ] && echo 10 || echo 1)"
fi
if [ -n "$c100" ]; then
  obiettivo "${rss[cerca,100]}" 300 largo "4. x100: RSS di picco di cerca ${rss[cerca,100]} MB <= 300 MB"
else
  assente "4." 100
fi
if [ "$q" = 100 ]; then
  obiettivo "$t_rara" 0.001 stretto \
    "5. x100: query rara \"$rara\" ($righe_rara righe) $(awk -v t="$t_rara" 'BEGIN { printf "%.3f", t * 1e3 }') ms < 1 ms"
  # The manual has no word on all of its pages: the time is scaled to a line for every page.
  tutte=$((n_pagine * q))
  t_tutte=$(awk -v t="$t_comune" -v l="$righe_comune" -v p="$tutte" 'BEGIN { printf "%.4f", t * p / l }')
  obiettivo "$t_tutte" 0.1 stretto \
    "5. x100: query comune \"$comune\" $t_comune s per $righe_comune righe, $t_tutte s per $tutte righe < 0.1 s"
else
  assente "5." 100
fi

obiettivo "$per_byte_piccole" 4 largo \
  "6. una pagina di $byte_piccole byte di parole minime (a a a …): RSS di picco $rss_piccole MB, $per_byte_piccole x la pagina <= 4 x"
if [ -n "$c100" ]; then
  obiettivo "${sec[cerca-t,100]}" "$(awk -v c="$c100" 'BEGIN { print 1.25 * c }')" largo \
    "7. x100: cerca -t ${sec[cerca-t,100]} s <= 1.25 x cerca $c100 s (rapporto $(rapporto "${sec[cerca-t,100]}" "$c100"))"
  obiettivo "${sec[cerca-tias,100]}" "$(awk -v c="$c100" 'BEGIN { print 1.5 * c }')" largo \
    "7. x100: cerca -t -ias ${sec[cerca-tias,100]} s <= 1.5 x cerca $c100 s (rapporto $(rapporto "${sec[cerca-tias,100]}" "$c100"))"
  obiettivo "${rss[cerca-tias,100]}" "$(awk -v m="${rss[cerca,100]}" 'BEGIN { print 1.5 * m }')" largo \
    "7. x100: RSS di cerca -t -ias ${rss[cerca-tias,100]} MB <= 1.5 x ${rss[cerca,100]} MB"
  obiettivo "${sec[cerca-tu,100]}" "$(awk -v c="${sec[cerca-t,100]}" 'BEGIN { print 1.1 * c }')" largo \
    "7. x100: cerca -t -u ${sec[cerca-tu,100]} s <= 1.1 x cerca -t ${sec[cerca-t,100]} s (rapporto $(rapporto "${sec[cerca-tu,100]}" "${sec[cerca-t,100]}"))"
else
  assente "7." 100
fi
if [ -n "$copertura" ]; then
  quota=$(sed -n 's/^indicizzate da cerca -t: [0-9]* (\([0-9.]*\)%)$/\1/p' <<<"$copertura")
  obiettivo "98" "$quota" largo "8. x1: cerca -t indicizza il $quota% delle coppie (pagina, parola) visibili >= 98%"
fi
if [ -n "$copertura_u" ]; then
  quota=$(sed -n 's/^indicizzate da cerca -t -u: [0-9]* (\([0-9.]*\)%)$/\1/p' <<<"$copertura_u")
  extra=$(sed -n "s/^in piu' in cerca -t -u: \([0-9]*\)$/\1/p" <<<"$copertura_u")
  obiettivo "99" "$quota" largo "8. x1: cerca -t -u indicizza il $quota% delle coppie (pagina, parola Unicode) >= 99%"
  obiettivo "$extra" 0 largo "8. x1: cerca -t -u, coppie in piu' $extra <= 0"
fi

if [ -n "$c100" ]; then
  for v in "cerca:cerca" "cerca -t -ias:cerca-tias"; do
    IFS=: read -r nome s <<<"$v"
    obiettivo "${sec[$s-r,100]}" "$(awk -v c="${sec[$s,100]}" 'BEGIN { print 1.3 * c }')" largo \
      "9. x100: $nome -r ${sec[$s-r,100]} s <= 1.3 x $nome ${sec[$s,100]} s (rapporto $(rapporto "${sec[$s-r,100]}" "${sec[$s,100]}"))"
    obiettivo "${rss[$s-r,100]}" "$(awk -v m="${rss[$s,100]}" 'BEGIN { print 2 * m }')" largo \
      "9. x100: RSS di $nome -r ${rss[$s-r,100]} MB <= 2 x ${rss[$s,100]} MB (rapporto $(rapporto "${rss[$s-r,100]}" "${rss[$s,100]}"))"
  done
else
  assente "9." 100
fi
if [ "$q" = 100 ]; then
  for j in "${!domande_classificate[@]}"; do
    if [ -n "${t_cl[$j]:-}" ]; then
      obiettivo "${t_cl[$j]}" "$(awk -v l="${limiti_classificate[$j]}" 'BEGIN { print l / 1e3 }')" stretto \
        "10. x100: query classificata ${domande_classificate[$j]} (${pagine_cl[$j]} pagine) $(awk -v t="${t_cl[$j]}" 'BEGIN { printf "%.3f", t * 1e3 }') ms < ${limiti_classificate[$j]} ms"
    else
      echo "n/d  10. query classificata ${domande_classificate[$j]}: nessuna pagina"
    fi
  done
  if [ -n "$t_campione" ]; then
    obiettivo "$t_campione" 2 stretto \
      "10. x100: $(wc -l <tmp/campione.txt) parole campionate con --json dallo standard input $t_campione s < 2 s"
  else
    echo "n/d  10. parole campionate: cerca_parole non si costruisce"
  fi
else
  assente "10." 100
fi

# The index at ripgrep's speed, in less memory.
if [ -n "$c100" ]; then
  r100=${sec[rg,100]}
  obiettivo "$c100" "$r100" largo \
    "11. x100: cerca $c100 s <= 1.0 x rg -lw $r100 s (rapporto $(rapporto "$c100" "$r100"))"
  contro_pavimento 11. 1.8 0.3 3.5 3.0
  for v in "cerca:90" "cerca-r:150" "cerca-tias-r:200"; do
    IFS=: read -r s limite <<<"$v"
    obiettivo "${rss[$s,100]}" "$limite" largo "11. x100: RSS di picco di $s ${rss[$s,100]} MB <= $limite MB"
  done
else
  assente "11." 100
fi
if [ -n "$c1" ]; then
  obiettivo "$c1" "${sec[rg,1]}" largo \
    "11. x1: cerca $c1 s <= 1.0 x rg -lw ${sec[rg,1]} s (rapporto $(rapporto "$c1" "${sec[rg,1]}"))"
fi
if [ "$q" = 100 ]; then
  obiettivo "$t_comune" 0.003 largo \
    "11. x100: \"$comune\" ($righe_comune righe) $(awk -v t="$t_comune" 'BEGIN { printf "%.2f", t * 1e3 }') ms <= 3 ms"
  if [ -n "$t_comune_1" ]; then
    read -r riga_1 riga_q crescita < <(awk -v a="$t_comune_1" -v la="$righe_comune_1" \
      -v b="$t_comune" -v lb="$righe_comune" \
      'BEGIN { printf "%.1f %.1f %.2f\n", a / la * 1e9, b / lb * 1e9, (b / lb) / (a / la) }')
    obiettivo "$crescita" 2 largo \
      "11. \"$comune\": $riga_1 ns a riga a x1, $riga_q ns a x$q (rapporto $crescita) <= 2"
  fi
  if [ -n "${t_cl[1]:-}" ]; then
    obiettivo "${t_cl[1]}" 0.002 largo \
      "11. x100: -r ${domande_classificate[1]} con 10 brani $(awk -v t="${t_cl[1]}" 'BEGIN { printf "%.2f", t * 1e3 }') ms <= 2 ms"
  fi
fi
for opzione in nessuna -i "-t -ias" -r; do
  obiettivo "${proprio_distinte[$opzione]}" 10 largo \
    "12. una pagina di $byte_distinte byte di tutte le parole di 1-4 lettere (opzioni: $opzione): la sua memoria ${proprio_distinte[$opzione]} x la pagina <= 10 x (il picco intero ${per_byte_distinte[$opzione]} x)"
done

# --- Plot -----------------------------------------------------------------------------------
etichetta() {
  case $1 in
    cerca-2-core) echo "cerca, 2 core" ;;
    cerca-1-core) echo "cerca, 1 core" ;;
    cerca-t) echo "cerca -t" ;;
    cerca-tias) echo "cerca -t -ias" ;;
    cerca-r) echo "cerca -r" ;;
    cerca-tias-r) echo "cerca -t -ias -r" ;;
    swish-e) echo "swish-e -i" ;;
    grep) echo "grep -rlw" ;;
    rg) echo "rg -lw" ;;
    pavimento) echo "pavimento, $fili fili" ;;
    pavimento-2) echo "pavimento, 2 fili" ;;
    pavimento-1) echo "pavimento, 1 filo" ;;
    *) echo "$1" ;;
  esac
}
if command -v gnuplot >/dev/null; then
  linee=()
  for s in "${strumenti[@]}"; do
    awk -F, -v s="$s" '$2 == s { print $3, $4 }' "$csv" >"tmp/$s.dat"
    linee+=("'tmp/$s.dat' using 1:2 with linespoints title '$(etichetta "$s")'")
  done
  {
    echo "set terminal pngcairo size 900,600 noenhanced"
    echo "set output 'risultati.png'"
    echo "set logscale xy"
    echo "set grid"
    echo "set key top left"
    echo "set xlabel 'pagine'"
    echo "set ylabel 'secondi (mediana)'"
    echo "set title 'Manuale di GIMP in italiano: tempo per numero di pagine'"
    printf 'plot %s\n' "$(IFS=,; echo "${linee[*]}")"
  } | gnuplot
  echo
  echo "Grafico: $lavoro/risultati.png"
fi
echo "Tabella: $lavoro/$csv"
echo "Durata: $((SECONDS - inizio_corsa)) s"

# --- The server (cerca --serve) -------------------------------------------------------------
# `cerca --serve --quiet` over the largest scale's pages, loaded by wrk on loopback: 8
# connections for 10 s (CERCA_WRK_CONNESSIONI, CERCA_WRK_SECONDI) asking /api for sampled words
# in turn, each thread of wrk from a place of its own in the list. The sample is drawn as the
# ranked queries' is: CERCA_CAMPIONE_SERVIZIO lines (default 1000) of the page-and-word lines
# that cerca_parole gives, with a fixed seed. Prints answers per second, the median and p99
# latency, and the server's resident memory before and after the load, with the targets; then
# the same for a second load, which tells the first load's warming up from a leak.
# CERCA_SOLO_SERVIZIO=1 runs this section alone, once the corpus is laid out.
inizio_servizio=$SECONDS
connessioni_wrk=${CERCA_WRK_CONNESSIONI:-8}
secondi_wrk=${CERCA_WRK_SECONDI:-10}
n_servizio=${CERCA_CAMPIONE_SERVIZIO:-1000}
servizio_scala=$massima
echo
echo "Il server (cerca --serve --quiet) a x$servizio_scala" \
  "($((n_pagine * servizio_scala)) pagine): /api per parole campionate, wrk con" \
  "$connessioni_wrk connessioni per $secondi_wrk s su 127.0.0.1"
# 1234567 as 1,234,567.
migliaia_servizio() { awk -v n="$1" 'BEGIN { s = n ""; r = ""
  while (length(s) > 3) { r = "," substr(s, length(s) - 2) r; s = substr(s, 1, length(s) - 3) }
  print s r }'; }
# Prints PASS or FAIL for "value < limit" (">= limit" with `almeno`), then the text.
obiettivo_servizio() {
  awk -v v="$1" -v l="$2" -v t="$3" -v m="${4:-}" 'BEGIN {
    ok = (m == "almeno") ? (v >= l) : (v < l); printf "%s %s\n", ok ? "PASS" : "FAIL", t }'
}
if ! command -v wrk >/dev/null; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y -q --no-install-recommends wrk </dev/null >/dev/null 2>&1 || true
fi
if ! command -v wrk >/dev/null || [ -z "$cerca_parole" ]; then
  echo "n/d  server: servono wrk e cerca_parole"
else
  # The sampled words, percent-encoded, as the paths of a Lua table.
  [ -s tmp/parole.txt ] || "$cerca_parole" dizionario.txt <tmp/elenco-x1.txt >tmp/parole.txt
  shuf -n "$n_servizio" --random-source=<(yes cerca) tmp/parole.txt |
    python3 -c 'import sys, urllib.parse
for w in sys.stdin.read().split():
    print("  \"/api?q=%s\"," % urllib.parse.quote(w, safe=""))' >tmp/servizio-percorsi.txt
  {
    echo "-- The paths asked in turn; each thread of wrk starts at a place of its own."
    echo "local percorsi = {"
    cat tmp/servizio-percorsi.txt
    echo "}"
    cat <<'LUA'
local fili = 0
function setup(thread)
  fili = fili + 1
  thread:set("numero", fili)
end
function init(args)
  i = ((numero or 1) * 7919) % #percorsi
end
function request()
  i = i % #percorsi + 1
  return wrk.format("GET", percorsi[i])
end
function done(summary, latency, requests)
  local e = summary.errors
  io.write(string.format("risposte %d\ndurata_us %d\nmediana_us %d\np99_us %d\n",
    summary.requests, summary.duration, latency:percentile(50), latency:percentile(99)))
  io.write(string.format("errori %d\n", e.connect + e.read + e.write + e.status + e.timeout))
end
LUA
  } >tmp/servizio.lua
  cp "tmp/elenco-x$servizio_scala.txt" elenco.txt
  "$cerca" --serve=127.0.0.1:0 --quiet </dev/null >tmp/servizio.out 2>tmp/servizio.err &
  pid_servizio=$!
  indirizzo_servizio=""
  for ((i = 0; i < 1200; i++)); do
    indirizzo_servizio=$(sed -n '1s|^In ascolto su \(http://127\.0\.0\.1:[0-9]*/\)$|\1|p' tmp/servizio.out)
    [ -n "$indirizzo_servizio" ] && break
    kill -0 "$pid_servizio" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$indirizzo_servizio" ]; then
    echo "il server non è partito:" >&2
    cat tmp/servizio.err >&2
    kill "$pid_servizio" 2>/dev/null || true
    exit 1
  fi
  rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$pid_servizio/status"; }
  rss_prima=$(rss_kib)
  wrk -t 2 -c "$connessioni_wrk" -d "${secondi_wrk}s" -s tmp/servizio.lua \
    "$indirizzo_servizio" >tmp/servizio-wrk.txt
  rss_dopo=$(rss_kib)
  # The same load once more: what memory the first one left to a second, a leak's measure
  # apart from the first load's warming up (a reader and an allocator arena per thread).
  wrk -t 2 -c "$connessioni_wrk" -d "${secondi_wrk}s" -s tmp/servizio.lua \
    "$indirizzo_servizio" >tmp/servizio-wrk-2.txt
  rss_ancora=$(rss_kib)
  kill -TERM "$pid_servizio"
  stato_servizio=0
  wait "$pid_servizio" || stato_servizio=$?
  rm -f elenco.txt
  # The measures of wrk's run `$1` (1 or 2): answers, errors, answers a second, median, p99.
  misure_wrk() {
    local f=tmp/servizio-wrk.txt
    [ "$1" = 1 ] || f=tmp/servizio-wrk-$1.txt
    awk '{ v[$1] = $2 } END {
      printf "%d %d %.0f %.3f %.3f\n", v["risposte"], v["errori"],
        v["risposte"] / (v["durata_us"] / 1e6), v["mediana_us"] / 1e3, v["p99_us"] / 1e3 }' "$f"
  }
  read -r risposte_wrk errori_wrk al_secondo mediana_ms p99_ms < <(misure_wrk 1)
  read -r risposte_2 errori_2 al_secondo_2 mediana_ms_2 p99_ms_2 < <(misure_wrk 2)
  mb_prima=$(awk -v k="$rss_prima" 'BEGIN { printf "%.1f", k * 1024 / 1e6 }')
  mb_dopo=$(awk -v k="$rss_dopo" 'BEGIN { printf "%.1f", k * 1024 / 1e6 }')
  mb_ancora_dopo=$(awk -v k="$rss_ancora" 'BEGIN { printf "%.1f", k * 1024 / 1e6 }')
  mb_crescita=$(awk -v a="$rss_prima" -v b="$rss_dopo" 'BEGIN { printf "%.1f", (b - a) * 1024 / 1e6 }')
  mb_ancora=$(awk -v a="$rss_dopo" -v b="$rss_ancora" 'BEGIN { printf "%.1f", (b - a) * 1024 / 1e6 }')
  echo
  echo "| measure | the load | a second load | target (the load) |"
  echo "|---|---:|---:|---:|"
  printf '| answers per second | %s | %s | >= 2,000 |\n' "$(migliaia_servizio "$al_secondo")" \
    "$(migliaia_servizio "$al_secondo_2")"
  printf '| answers in %s s (errors, non-2xx included) | %s (%s) | %s (%s) | 0 errors |\n' \
    "$secondi_wrk" "$(migliaia_servizio "$risposte_wrk")" "$errori_wrk" \
    "$(migliaia_servizio "$risposte_2")" "$errori_2"
  printf '| median latency | %s ms | %s ms | < 5 ms |\n' "$mediana_ms" "$mediana_ms_2"
  printf '| p99 latency | %s ms | %s ms | < 20 ms |\n' "$p99_ms" "$p99_ms_2"
  printf '| server RSS before / after | %s MB / %s MB | %s MB / %s MB | |\n' "$mb_prima" \
    "$mb_dopo" "$mb_dopo" "$mb_ancora_dopo"
  printf '| RSS growth | %s MB | %s MB | < 10 MB |\n' "$mb_crescita" "$mb_ancora"
  printf '| status after SIGTERM | %s | | 0 |\n' "$stato_servizio"
  [ -n "${CERCA_SOLO_SERVIZIO:-}" ] ||
    echo "$servizio_scala,servizio,$((n_pagine * servizio_scala)),$secondi_wrk,$mb_dopo,1,$al_secondo risposte/s; mediana $mediana_ms ms; p99 $p99_ms ms; RSS prima $mb_prima MB" >>risultati.csv
  echo
  obiettivo_servizio "$al_secondo" 2000 "server: $al_secondo risposte al secondo >= 2000" almeno
  obiettivo_servizio "$errori_wrk" 1 "server: $errori_wrk errori su $risposte_wrk risposte"
  obiettivo_servizio "$mediana_ms" 5 "server: latenza mediana $mediana_ms ms < 5 ms"
  obiettivo_servizio "$p99_ms" 20 "server: latenza p99 $p99_ms ms < 20 ms"
  obiettivo_servizio "$mb_crescita" 10 "server: RSS da $mb_prima MB a $mb_dopo MB, $mb_crescita MB in più < 10 MB"
  obiettivo_servizio "$stato_servizio" 1 "server: stato $stato_servizio dopo SIGTERM"
fi
echo "Durata del server: $((SECONDS - inizio_servizio)) s"
