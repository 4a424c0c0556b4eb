#!/usr/bin/env python3
"""Show pooled pages for judging: title, length, opening and the passages with the words.

Reads the lines `qid<TAB>question<TAB>page` that `giudizi.py --pool` prints and, for each
page, prints its title, its number of words, how often each question word's first five
letters occur, the opening of its text and the two passages where most of the words meet.
The text is the page's visible text without DocBook's navigation bars, scripts and styles.

    python3 bench/giudizi/giudizi.py --pool > pool.tsv
    python3 bench/giudizi/leggi.py pool.tsv [QID]...

Standard library only.
"""

import html.parser
import os
import re
import sys

PAGINE = "/usr/share/gimp/2.0/help/it"
VUOTI = {"br", "img", "hr", "meta", "link", "input", "col", "area"}
BLOCCHI = {"h1", "h2", "h3", "h4", "p", "li", "tr", "dt", "div"}


class Testo(html.parser.HTMLParser):
    """The title and visible text of a page, navigation bars left out."""

    def __init__(self):
        super().__init__()
        self.parti, self.pila, self.salta = [], [], 0
        self.titolo, self.nel_titolo = "", False

    def handle_starttag(self, tag, attrs):
        if tag in VUOTI:
            return
        classi = (dict(attrs).get("class") or "").split()
        salta = tag in ("script", "style") or (
            tag == "div" and ("navheader" in classi or "navfooter" in classi))
        self.pila.append((tag, salta))
        self.salta += salta
        self.nel_titolo = self.nel_titolo or tag == "title"
        if tag in BLOCCHI:
            self.parti.append(" ")

    def handle_endtag(self, tag):
        if tag == "title":
            self.nel_titolo = False
        for i in range(len(self.pila) - 1, -1, -1):
            if self.pila[i][0] == tag:
                self.salta -= sum(s for _, s in self.pila[i:])
                del self.pila[i:]
                break

    def handle_data(self, data):
        if self.nel_titolo:
            self.titolo += data
        elif not self.salta:
            self.parti.append(data)


def leggi(pagina):
    t = Testo()
    with open(os.path.join(PAGINE, pagina), encoding="utf-8", errors="replace") as f:
        t.feed(f.read())
    return t.titolo.strip(), re.sub(r"\s+", " ", "".join(t.parti)).strip()


def passaggi(testo, radici, quanti=2):
    """The starts of the passages where the most distinct roots meet, at most `quanti`."""
    basso = testo.lower()
    colpi = sorted((m.start(), r) for r in radici for m in re.finditer(re.escape(r), basso))
    punti = sorted((-len({r for x, r in colpi if h - 60 <= x <= h + 160}), h) for h, _ in colpi)
    scelti = []
    for _, h in punti:
        if all(abs(h - x) >= 250 for x in scelti):
            scelti.append(h)
        if len(scelti) == quanti:
            break
    return sorted(scelti)


def main():
    scelte = set(sys.argv[2:])
    corrente = None
    with open(sys.argv[1], encoding="utf-8") as f:
        for riga in f:
            qid, domanda, pagina = riga.rstrip("\n").split("\t")
            if scelte and qid not in scelte:
                continue
            if qid != corrente:
                print(f"\n######## {qid} {domanda}")
                corrente = qid
            radici = [w[:5] for w in domanda.lower().split() if len(w) > 2]
            titolo, testo = leggi(pagina)
            conti = " ".join(f"{r}:{testo.lower().count(r)}" for r in radici)
            print(f"-- {pagina} | {titolo} | {len(testo.split())}w | {conti}")
            print("   S:", testo[:140])
            for h in passaggi(testo, radici):
                print("   >", testo[max(0, h - 90):h + 130])


if __name__ == "__main__":
    main()
