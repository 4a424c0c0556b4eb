#!/usr/bin/env bash
# Times cerca on a real site, the Italian GIMP manual, side by side with swish-e (an indexer)
# and grep -rlw (one word), at one, ten and a hundred times the manual's pages.
#
#   bash bench/corpus.sh [WORK_FOLDER]        (default /tmp/cerca-corpus)
#
# Environment: CERCA_PAROLA, the query word (default "livello"); CERCA_SCALE, the scales to
# run (default "1 10 100"); CERCA_CORSE, the runs per scale (default "5 3 1").
# Prints a table, and writes risultati.csv (and, with gnuplot, risultati.png) in the folder.
set -euo pipefail

radice=$(cd "$(dirname "$0")/.." && pwd)
lavoro=${1:-/tmp/cerca-corpus}
costruzione=$radice/build-bench
parola=${CERCA_PAROLA:-livello}
read -r -a scale <<<"${CERCA_SCALE:-1 10 100}"
read -r -a corse <<<"${CERCA_CORSE:-5 3 1}"

# --- What the comparison needs ------------------------------------------------------------
installato() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
mancanti=()
for p in gimp-help-it swish-e time cmake ninja-build g++ libbenchmark-dev; do
  installato "$p" || mancanti+=("$p")
done
installato gnuplot-nox || mancanti+=(gnuplot-nox)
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

# --- The program, in Release ----------------------------------------------------------------
cmake -S "$radice" -B "$costruzione" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCERCA_TESTS=OFF \
  -DCERCA_BENCH=ON >/dev/null
cmake --build "$costruzione" --target cerca cerca_parole >/dev/null
cerca=$costruzione/cerca
cerca_parole=$costruzione/bench/cerca_parole

# --- The corpus -----------------------------------------------------------------------------
mkdir -p "$lavoro"
cd "$lavoro"
rm -rf pagine copie tmp
mkdir -p pagine tmp
mapfile -t sorgenti < <(dpkg -L gimp-help-it | grep -E '/help/it/[^/]*\.html$' | sort)
for s in "${sorgenti[@]}"; do
  # Characters that Windows-1252 lacks are transliterated or dropped, and the pages say which
  # encoding they are in, so that swish-e's HTML parser reads them as they are.
  iconv -c -f UTF-8 -t WINDOWS-1252//TRANSLIT "$s" |
    sed -e 's/charset=UTF-8/charset=windows-1252/' -e 's/encoding="UTF-8"/encoding="windows-1252"/' \
      >"pagine/$(basename "$s")" || true
done
n_pagine=${#sorgenti[@]}
byte_pagine=$(cat pagine/*.html | wc -c)

if [ -f "$radice/examples/sito/dizionario.txt" ]; then
  cp "$radice/examples/sito/dizionario.txt" dizionario.txt
else
  cp "$radice/bench/dizionario.txt" dizionario.txt
fi

# cerca reads the same pages named again and again. swish-e skips a name, and a hard link, that
# it has already indexed, so the peers get N folders of copies of the same pages.
ls pagine/*.html >tmp/elenco.txt
for n in "${scale[@]}"; do
  for ((k = 0; k < n; k++)); do cat tmp/elenco.txt; done >"elenco-x$n.txt"
  mkdir -p "copie/x$n"
  for ((k = 1; k <= n; k++)); do
    mkdir -p "copie/x$n/$k"
    cp pagine/*.html "copie/x$n/$k/"
  done
done

# The words each page really gives to the index.
"$cerca_parole" dizionario.txt <tmp/elenco.txt >tmp/parole.txt
if ! grep -qxF -- "$parola" tmp/parole.txt; then
  echo "la parola \"$parola\" non è fra quelle indicizzate: scegline un'altra con CERCA_PAROLA" >&2
  exit 1
fi
sort tmp/parole.txt | uniq -c | sort -k1,1nr -k2 >tmp/frequenze.txt
read -r pagine_ovunque ovunque < <(head -n 1 tmp/frequenze.txt)
sort -u tmp/parole.txt | shuf -n 1000 --random-source=<(yes) >tmp/campione.txt

# --- Timing ---------------------------------------------------------------------------------
# Runs a command once with the given standard input; prints nanoseconds and peak RSS (KiB).
misura() {
  local ingresso=$1
  shift
  local inizio fine
  inizio=$(date +%s%N)
  /usr/bin/time -v -o tmp/tempo.txt "$@" <"$ingresso" >/dev/null 2>tmp/errori.txt || {
    [ "$1" = grep ] || { cat tmp/errori.txt tmp/tempo.txt >&2; exit 1; }
  }
  fine=$(date +%s%N)
  echo "$((fine - inizio)) $(awk -F': ' '/Maximum resident set size/ {print $2}' tmp/tempo.txt)"
}

# Runs a command R times; prints the median seconds and the median peak RSS in MiB.
mediana() {
  local r=$1
  shift
  local tempi=() memorie=() t m
  for ((i = 0; i < r; i++)); do
    local riga
    riga=$(misura "$@")
    tempi+=("${riga% *}")
    memorie+=("${riga#* }")
  done
  t=$(printf '%s\n' "${tempi[@]}" | sort -n | sed -n "$(((r + 1) / 2))p")
  m=$(printf '%s\n' "${memorie[@]}" | sort -n | sed -n "$(((r + 1) / 2))p")
  awk -v t="$t" -v m="$m" 'BEGIN { printf "%.4f %.1f\n", t / 1e9, m / 1024 }'
}

printf '%s\n2\n' "$parola" >tmp/una-query.txt
# The word on the most pages, asked ten times, so that its cost stands out of the run's noise.
{ for ((i = 1; i < 10; i++)); do printf '%s\n1\n' "$ovunque"; done; printf '%s\n2\n' "$ovunque"; } \
  >tmp/query-ovunque.txt
awk 'NR > 1 { print prec "\n1" } { prec = $0 } END { print prec "\n2" }' tmp/campione.txt \
  >tmp/mille-query.txt

strumenti() { case $1 in 0) echo cerca ;; 1) echo swish-e ;; *) echo grep ;; esac; }

csv=risultati.csv
echo "scala,strumento,pagine,mb,secondi,pagine_s,mb_s,rss_mb,corse" >"$csv"
declare -A sec rss
for idx in "${!scale[@]}"; do
  n=${scale[$idx]}
  r=${corse[$idx]:-1}
  cp "elenco-x$n.txt" elenco.txt
  righe=(
    "$(mediana "$r" tmp/una-query.txt "$cerca")"
    "$(mediana "$r" /dev/null swish-e -v 0 -i "copie/x$n" -f tmp/indice.swish)"
    "$(mediana "$r" /dev/null grep -rlw -- "$parola" "copie/x$n")"
  )
  for j in 0 1 2; do
    s=$(strumenti "$j")
    sec[$s,$n]=${righe[$j]% *}
    rss[$s,$n]=${righe[$j]#* }
  done
  rm -f tmp/indice.swish*
  for s in cerca swish-e grep; do
    awk -v n="$n" -v s="$s" -v p=$((n_pagine * n)) -v b=$((byte_pagine * n)) \
      -v t="${sec[$s,$n]}" -v m="${rss[$s,$n]}" -v r="$r" \
      'BEGIN { printf "%d,%s,%d,%.2f,%.4f,%.0f,%.1f,%.1f,%d\n",
               n, s, p, b / 1e6, t, p / t, b / 1e6 / t, m, r }' >>"$csv"
  done
done

# Query cost on x10 (or the largest scale below it): beyond the indexing run and its one query.
q=1
for n in "${scale[@]}"; do [ "$n" -le 10 ] && q=$n; done
cp "elenco-x$q.txt" elenco.txt
# The three runs take turns, so that a change in the machine's load falls on all of them.
base=() mille=() tutte=()
for ((i = 0; i < 3; i++)); do
  riga=$(misura tmp/una-query.txt "$cerca")
  base+=("${riga% *}")
  riga=$(misura tmp/mille-query.txt "$cerca")
  mille+=("${riga% *}")
  riga=$(misura tmp/query-ovunque.txt "$cerca")
  tutte+=("${riga% *}")
done
secondi_mediani() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p" | awk '{ printf "%.4f", $1 / 1e9 }'; }
t_base=$(secondi_mediani "${base[@]}")
t_mille=$(secondi_mediani "${mille[@]}")
t_ovunque=$(secondi_mediani "${tutte[@]}")
rm -f elenco.txt sito.txt
rm -rf copie  # some 870 MB, made again by the next run

# --- Report ---------------------------------------------------------------------------------
echo
echo "Corpus: $n_pagine pagine del manuale di GIMP in italiano, $byte_pagine byte (Windows-1252)"
echo "Parola cercata: \"$parola\"; macchina: $(nproc) core"
echo
awk -F, 'NR == 1 { printf "%6s %-8s %8s %9s %9s %10s %9s %9s\n",
                   "scala", "strum.", "pagine", "MB", "secondi", "pagine/s", "MB/s", "RSS MB"; next }
         { printf "%6s %-8s %8d %9.1f %9.3f %10.0f %9.1f %9.1f\n",
                  "x" $1, $2, $3, $4, $5, $6, $7, $8 }' "$csv"
echo
rapporto() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
for n in "${scale[@]}"; do
  echo "x$n: cerca/swish-e $(rapporto "${sec[cerca,$n]}" "${sec[swish-e,$n]}")," \
    "cerca/grep $(rapporto "${sec[cerca,$n]}" "${sec[grep,$n]}")," \
    "memoria cerca/swish-e $(rapporto "${rss[cerca,$n]}" "${rss[swish-e,$n]}")"
done
prima=""
for n in "${scale[@]}"; do
  if [ -n "$prima" ]; then
    echo "x$n / x$prima: cerca $(rapporto "${sec[cerca,$n]}" "${sec[cerca,$prima]}")," \
      "swish-e $(rapporto "${sec[swish-e,$n]}" "${sec[swish-e,$prima]}")," \
      "grep $(rapporto "${sec[grep,$n]}" "${sec[grep,$prima]}")"
  fi
  prima=$n
done
echo
awk -v m="$t_mille" -v u="$t_ovunque" -v b="$t_base" -v q="$q" -v w="$ovunque" \
  -v p="$pagine_ovunque" -v n="$n_pagine" 'BEGIN {
    printf "Query su x%d: indicizzazione e una query %.3f s\n", q, b
    printf "  1000 query campionate: %.3f s oltre l'\''indicizzazione (%.3f ms a query)\n",
           m - b, (m - b)
    printf "  la parola \"%s\" (in %d pagine su %d, x%d), 10 volte: %.3f s a query\n",
           w, p, n, q, (u - b) / 10 }'

if [ "${scale[0]}" = 1 ]; then
  echo
  echo "Obiettivi:"
  awk -v c="${sec[cerca,1]}" -v s="${sec[swish-e,1]}" 'BEGIN {
    printf "  x1 cerca <= 0.15 x swish-e: %.3f  %s\n", c / s, (c <= 0.15 * s) ? "ok" : "NO" }'
  if [ -n "${sec[cerca,10]:-}" ]; then
    awk -v a="${sec[cerca,10]}" -v b="${sec[cerca,1]}" 'BEGIN {
      printf "  x10 <= 11 x x1: %.2f  %s\n", a / b, (a <= 11 * b) ? "ok" : "NO" }'
  fi
  if [ -n "${rss[cerca,100]:-}" ]; then
    awk -v m="${rss[cerca,100]}" 'BEGIN {
      printf "  x100 memoria < 1 GB: %.0f MiB  %s\n", m, (m * 1048576 < 1e9) ? "ok" : "NO" }'
  fi
fi

if command -v gnuplot >/dev/null; then
  for s in cerca swish-e grep; do
    awk -F, -v s="$s" '$2 == s { print $3, $5, $8 }' "$csv" >"tmp/$s.dat"
  done
  gnuplot <<EOF
set terminal pngcairo size 1200,500 noenhanced
set output 'risultati.png'
set datafile separator ' '
set multiplot layout 1,2
set logscale xy
set grid
set key top left
set xlabel 'pagine'
set ylabel 'secondi'
set title 'Tempo (mediana)'
plot 'tmp/cerca.dat' using 1:2 with linespoints title 'cerca', \
     'tmp/swish-e.dat' using 1:2 with linespoints title 'swish-e -i', \
     'tmp/grep.dat' using 1:2 with linespoints title 'grep -rlw'
set ylabel 'MiB'
set title 'Memoria di picco (RSS)'
plot 'tmp/cerca.dat' using 1:3 with linespoints title 'cerca', \
     'tmp/swish-e.dat' using 1:3 with linespoints title 'swish-e -i', \
     'tmp/grep.dat' using 1:3 with linespoints title 'grep -rlw'
unset multiplot
EOF
  echo
  echo "Grafico: $lavoro/risultati.png"
fi
echo "Tabella: $lavoro/$csv"
