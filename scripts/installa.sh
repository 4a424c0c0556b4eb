#!/usr/bin/env bash
# Installs the ci build into a temporary prefix and runs the installed program on a copy of the
# installed sample site, in the dialogue and with a word on its command line; checks the manual
# pages and the bash completion; makes the Debian package and checks what it holds (and, when
# lintian is there, that lintian finds no error). Leaves nothing behind.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-ci
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefisso=$tmp/prefisso

falla() {
  echo "installa.sh: $*" >&2
  exit 1
}

cmake --install "$build" --prefix "$prefisso"
for f in bin/cerca share/man/man1/cerca.1 share/man/it/man1/cerca.1 share/doc/cerca/README.md \
  share/doc/cerca/GUIDA.md share/doc/cerca/examples/sito/elenco.txt \
  share/bash-completion/completions/cerca; do
  [ -f "$prefisso/$f" ] || falla "not installed: $f"
done

versione=$("$prefisso/bin/cerca" --version)
[[ $versione =~ ^cerca\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || falla "--version printed: $versione"

cp -R "$prefisso/share/doc/cerca/examples/sito" "$tmp/sito"
risposta=$(cd "$tmp/sito" && printf 'anguille\n2\n' | "$prefisso/bin/cerca")
grep -qF 'Nella pagina bracciano.htm compare la parola "anguille"' <<<"$risposta" ||
  falla "the installed program did not find anguille in bracciano.htm: $risposta"
[ ! -e "$tmp/sito/sito.txt" ] || falla "the installed program left sito.txt behind"
stato=0
risposta=$(cd "$tmp/sito" && "$prefisso/bin/cerca" anguille </dev/null) || stato=$?
if [ "$stato" -ne 0 ] ||
  ! grep -qxF 'Nella pagina bracciano.htm compare la parola "anguille"' <<<"$risposta"; then
  falla "cerca anguille gave status $stato and: $risposta"
fi

# The completion offers the options that start with what is typed, and nothing after "--".
completa() {
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _cerca
    echo "${COMPREPLY[*]}"' _ "$prefisso/share/bash-completion/completions/cerca" "$@"
}
[ "$(completa cerca lago --ig)" = "--ignore-case --ignore-accents" ] ||
  falla "the completion of --ig gave: $(completa cerca lago --ig)"
[ "$(completa cerca --rec)" = "--recursive" ] ||
  falla "the completion of --rec gave: $(completa cerca --rec)"
[ -z "$(completa cerca -- --ig)" ] || falla "the completion after -- gave: $(completa cerca -- --ig)"
# The options that take their value only after "=" are completed with no space after them, so
# that "--co" Tab "=al" Tab gives "--color=always"; the others keep their space. compopt works
# only inside a completion, so a function of that name records what was asked of it.
senza_spazio() {
  bash -c 'source "$1"; shift; compopt() { chiesto+=" $*"; }; chiesto=
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _cerca
    echo "${COMPREPLY[*]}:${chiesto}"' _ "$prefisso/share/bash-completion/completions/cerca" "$@"
}
for caso in "--co:--color: -o nospace" "--se:--serve: -o nospace" "--ma:--max:" "--rank:--rank:"; do
  visto=$(senza_spazio cerca lago "${caso%%:*}")
  [ "$visto" = "${caso#*:}" ] || falla "the completion of ${caso%%:*} gave: $visto"
done
[ "$(completa cerca --color = al)" = "always" ] ||
  falla "the completion of --color=al gave: $(completa cerca --color = al)"

for pagina in "$prefisso/share/man/man1/cerca.1" "$prefisso/share/man/it/man1/cerca.1"; do
  avvisi=$(MANWIDTH=80 man --warnings -l "$pagina" 2>&1 >/dev/null)
  [ -z "$avvisi" ] || falla "man warnings for $pagina: $avvisi"
done

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/deb"
deb=$(find "$tmp/deb" -maxdepth 1 -name 'cerca_*_*.deb')
[ -n "$deb" ] || falla "cpack made no cerca_<version>_<arch>.deb"
contenuto=$(dpkg-deb -c "$deb")
echo "$contenuto"
for f in ./usr/bin/cerca ./usr/share/man/man1/cerca.1.gz ./usr/share/man/it/man1/cerca.1.gz \
  ./usr/share/doc/cerca/examples/sito/elenco.txt ./usr/share/bash-completion/completions/cerca; do
  grep -q " $f\$" <<<"$contenuto" || falla "not in the package: $f"
done
dipendenze=$(dpkg-deb -f "$deb" Depends)
for d in libc6 libutf8proc2 libstemmer0d libmicrohttpd12; do
  grep -q "$d" <<<"$dipendenze" || falla "the package does not depend on $d: $dipendenze"
done

if command -v lintian >/dev/null; then
  lintian --fail-on error "$deb"
else
  echo "installa.sh: lintian not installed, package not linted"
fi
