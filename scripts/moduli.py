#!/usr/bin/env python3
"""Prints the module table of src/README.md from the sources: each module's layer, its level
(one more than the highest level among what its header includes), what it holds (kept from the table
already in src/README.md), and the modules it includes, header and source together.

    python3 scripts/moduli.py            # the table, as src/README.md holds it
    python3 scripts/moduli.py --check    # exit 1 when src/README.md holds another table
"""
import os
import re
import sys
import textwrap

RADICE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
STRATI = ["motore", "sistema", "fronti"]
INIZIO, FINE = "```text\n", "```\n"


def moduli():
    trovati = {}
    for strato in STRATI:
        cartella = os.path.join(RADICE, "src", strato)
        for nome in sorted(os.listdir(cartella)):
            if not nome.endswith((".h", ".cpp")):
                continue
            modulo = "main.cpp" if nome == "main.cpp" else nome.rsplit(".", 1)[0]
            # A module's private header (x_interno.h) belongs to the module x.
            modulo = modulo.removesuffix("_interno")
            testo = open(os.path.join(cartella, nome), encoding="utf-8").read()
            inclusi = {i.removesuffix("_interno")
                       for i in re.findall(r'#include "([a-z_]+)\.h"', testo)}
            voce = trovati.setdefault(modulo, {"strato": strato, "include": set(), "testata": set()})
            voce["include"] |= inclusi
            if nome.endswith(".h"):
                voce["testata"] |= inclusi
    for modulo, voce in trovati.items():
        voce["include"].discard(modulo)
        voce["testata"].discard(modulo)
    return trovati


def livelli(trovati):
    fatto = {}

    def livello(m):
        if m not in fatto:
            fatto[m] = None
            sotto = [livello(i) for i in trovati[m]["testata"] if i in trovati]
            fatto[m] = 1 + max(sotto) if sotto else 0
        return fatto[m]

    for m in trovati:
        livello(m)
    return fatto


def descrizioni(readme):
    """The `what it holds` column of the table now in src/README.md, by module."""
    a = readme.index(INIZIO) + len(INIZIO)
    b = readme.index(FINE, a)
    cosa, ultimo = {}, None
    righe = readme[a:b].splitlines()
    testata = righe[0]
    # The columns, where the header row names them.
    m0, c0, i0 = testata.index("module"), testata.index("what it holds"), testata.index("includes")
    for riga in righe[1:]:
        modulo = riga[m0:c0].strip()
        testo = riga[c0:i0].strip()
        if modulo:
            ultimo = modulo
            cosa[ultimo] = testo
        elif ultimo and testo:
            cosa[ultimo] += " " + testo
    return cosa


def tabella(readme):
    trovati = moduli()
    lv = livelli(trovati)
    cosa = descrizioni(readme)
    righe = ["layer    level  module                what it holds" + " " * 31 + "includes"]
    ordine = sorted(trovati, key=lambda m: (-STRATI.index(trovati[m]["strato"]), -lv[m], m))
    for m in ordine:
        parti = textwrap.wrap(cosa.get(m, "?"), 44) or [""]
        inclusi = textwrap.wrap(" ".join(sorted(trovati[m]["include"])), 40) or [""]
        for k in range(max(len(parti), len(inclusi))):
            testa = ("%-8s %4d   %-21s" % (trovati[m]["strato"], lv[m], m)) if k == 0 else " " * 37
            righe.append(("%s %-44s %s" % (testa, parti[k] if k < len(parti) else "",
                                             inclusi[k] if k < len(inclusi) else "")).rstrip())
    return "\n".join(righe) + "\n"


def main():
    percorso = os.path.join(RADICE, "src", "README.md")
    readme = open(percorso, encoding="utf-8").read()
    nuova = tabella(readme)
    a = readme.index(INIZIO) + len(INIZIO)
    b = readme.index(FINE, a)
    if "--check" in sys.argv:
        sys.exit(0 if readme[a:b] == nuova else 1)
    if "--write" in sys.argv:
        open(percorso, "w", encoding="utf-8").write(readme[:a] + nuova + readme[b:])
    else:
        sys.stdout.write(nuova)


if __name__ == "__main__":
    main()
