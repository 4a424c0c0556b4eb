#!/usr/bin/env python3
"""How much of the visible text of a set of pages cerca -t (or cerca -t -u) indexes.

    python3 bench/copertura.py [-u] CERCA_PAROLE DIZIONARIO PAGINA...

The visible text of each page comes from Python's html.parser, a parser independent of
cerca's: the data outside tags, with script, style and template left out, comments dropped
and character references decoded; the tags of the elements a browser lays out as blocks stand
for a space. That text is split at the characters where cerca splits words (with -u, at every
character whose Unicode category, as Python's unicodedata gives it, is not a letter, mark or
number, format characters dropped), the stop words of DIZIONARIO, split the same way, are
removed, and each page's distinct words are the reference. CERCA_PAROLE (the bench tool
cerca_parole) gives the words cerca -t indexes. Prints the share of the reference's
(page, word) pairs that cerca indexes, and the most frequent of the pairs it misses.
"""

import collections
import html.parser
import subprocess
import sys
import unicodedata

SEPARATORI = (
    set(" .,;:?()!'_-^\"=+\t\n\v\f\r")
    | {"\u00ab", "\u00bb", "\u2019", "\u2018", "\u201a", "\u201c", "\u201d", "\u201e"}
    | {"\u2039", "\u203a", "\u2026", "\u0085", "\u00a0", "\u1680", "\u2028", "\u2029"}
    | {"\u202f", "\u205f", "\u3000"}
    | {chr(c) for c in range(0x2000, 0x200B)}
    | {chr(c) for c in range(0x2010, 0x2016)}
)

BLOCCHI = set(
    """address article aside audio blockquote body br button canvas caption center col
    colgroup dd details dialog dir div dl dt embed fieldset figcaption figure footer form
    frame frameset h1 h2 h3 h4 h5 h6 head header hgroup hr html iframe img input legend li
    link main menu meta nav noframes noscript object ol optgroup option p pre section select
    source summary table tbody td textarea tfoot th thead title tr track ul video""".split()
)

NASCOSTI = ("script", "style", "template")


class Visibile(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.parti = []
        self.nascosto = 0

    def handle_starttag(self, tag, attrs):
        if tag in NASCOSTI:
            self.nascosto += 1
        if tag in BLOCCHI:
            self.parti.append(" ")

    def handle_startendtag(self, tag, attrs):
        if tag in BLOCCHI:
            self.parti.append(" ")

    def handle_endtag(self, tag):
        if tag in NASCOSTI:
            self.nascosto = max(0, self.nascosto - 1)
        if tag in BLOCCHI:
            self.parti.append(" ")

    def handle_data(self, data):
        if not self.nascosto:
            self.parti.append(data)


def parole(testo):
    parola = []
    for c in testo:
        if c in SEPARATORI or c.isspace() and c not in "\x1c\x1d\x1e\x1f":
            if parola:
                yield "".join(parola)
                parola = []
        else:
            parola.append(c)
    if parola:
        yield "".join(parola)


def parole_unicode(testo):
    parola = []
    for c in testo:
        categoria = unicodedata.category(c)
        if categoria[0] in "LMN":
            parola.append(c)
        elif categoria != "Cf" and parola:
            yield "".join(parola)
            parola = []
    if parola:
        yield "".join(parola)


def leggi(nome):
    byte = open(nome, "rb").read()
    try:
        return byte.decode("utf-8")
    except UnicodeDecodeError:
        return byte.decode("cp1252", errors="replace")


def main():
    argomenti = sys.argv[1:]
    unicode = argomenti[:1] == ["-u"]
    if unicode:
        argomenti = argomenti[1:]
    cerca_parole, dizionario, pagine = argomenti[0], argomenti[1], argomenti[2:]
    dividi = parole_unicode if unicode else parole
    stop = set(dividi(leggi(dizionario))) if unicode else set(leggi(dizionario).split())
    attese = set()
    for nome in pagine:
        p = Visibile()
        p.feed(leggi(nome))
        p.close()
        for w in dividi("".join(p.parti)):
            if w not in stop:
                attese.add((nome, w))
    opzioni = ["-t", "-u"] if unicode else ["-t"]
    uscita = subprocess.run(
        [cerca_parole, *opzioni, "--pagine", dizionario],
        input="\n".join(pagine).encode(),
        capture_output=True,
        check=True,
    ).stdout.decode("utf-8", errors="surrogateescape")
    trovate = set()
    for riga in uscita.splitlines():
        nome, _, w = riga.partition("\t")
        trovate.add((nome, w))
    mancano = attese - trovate
    quota = 100.0 * (len(attese) - len(mancano)) / max(1, len(attese))
    print(f"coppie (pagina, parola) del testo visibile: {len(attese)}")
    nome = "cerca " + " ".join(opzioni)
    print(f"indicizzate da {nome}: {len(attese) - len(mancano)} ({quota:.2f}%)")
    print(f"in piu' in {nome}: {len(trovate - attese)}")
    conta = collections.Counter(w for _, w in mancano)
    print("le parole mancanti piu' frequenti:", ", ".join(f"{w!r}×{n}" for w, n in conta.most_common(15)))
    extra = collections.Counter(w for _, w in trovate - attese)
    print("le parole in piu' piu' frequenti:", ", ".join(f"{w!r}×{n}" for w, n in extra.most_common(15)))


if __name__ == "__main__":
    main()
