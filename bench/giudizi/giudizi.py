#!/usr/bin/env python3
"""Rank the judged questions with cerca and with Xapian, and score each ranking.

Runs every question of domande.tsv through each configuration of cerca (`--json`) and
through Xapian (omindex + quest, Italian stemmer, BM25), takes the top 10 of each and scores
them against the judgments of giudizi.tsv: nDCG@10 with graded gains, the share of questions
whose first page is good (grade 2) and the share with a good page in the top 3.

    python3 bench/giudizi/giudizi.py --cerca build/cerca
    python3 bench/giudizi/giudizi.py --cerca build/cerca --pool   # pooled pages not yet judged

Needs Python 3 and, for Xapian, Debian's xapian-omega (omindex, quest). Standard library only.
"""

import argparse
import json
import math
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
PROFONDITA = 10

# The configurations of cerca, each with the options given before --json.
CERCA = [
    ("cerca -r", ["-r"]),
    ("cerca -r -t", ["-r", "-t"]),
    ("cerca -r -i -a -s", ["-r", "-i", "-a", "-s"]),
    ("cerca -r -t -i -a -s", ["-r", "-t", "-i", "-a", "-s"]),
]
XAPIAN = "xapian bm25 (omindex/quest, italian)"


def leggi_domande(percorso):
    """The questions as (id, text, intent), in file order."""
    domande = []
    with open(percorso, encoding="utf-8") as f:
        for riga in f:
            if riga.startswith("#") or not riga.strip():
                continue
            qid, testo, intento = riga.rstrip("\n").split("\t")
            domande.append((qid, testo, intento))
    return domande


def leggi_giudizi(percorso):
    """The judgments as {qid: {page: grade}}; a missing file gives none."""
    giudizi = {}
    if not os.path.exists(percorso):
        return giudizi
    with open(percorso, encoding="utf-8") as f:
        for riga in f:
            if riga.startswith("#") or not riga.strip():
                continue
            qid, pagina, voto, _motivo = riga.rstrip("\n").split("\t", 3)
            giudizi.setdefault(qid, {})[pagina] = int(voto)
    return giudizi


def prepara(lavoro, pagine, vuote):
    """Write the work folder: elenco.txt, dizionario.txt and the Xapian database."""
    os.makedirs(lavoro, exist_ok=True)
    nomi = sorted(n for n in os.listdir(pagine) if n.endswith(".html"))
    with open(os.path.join(lavoro, "elenco.txt"), "w", encoding="utf-8") as f:
        f.write("".join(os.path.join(pagine, n) + "\n" for n in nomi))
    with open(vuote, encoding="utf-8") as f:
        parole = f.read()
    with open(os.path.join(lavoro, "dizionario.txt"), "w", encoding="utf-8") as f:
        f.write(parole)
    db = os.path.join(lavoro, "xapian")
    if not os.path.isdir(db):
        subprocess.run(
            ["omindex", "--overwrite", "-s", "italian", "--db", db, "-U", "/",
             "-M", "css:skip", "-M", "xml:skip", "-l", "1", pagine],
            check=True, stdout=subprocess.DEVNULL)
    return db, set(parole.split())


def corri_cerca(cerca, opzioni, lavoro, domande):
    """cerca's top pages for each question, as {qid: [page name]}."""
    testo = "".join(d[1] + "\n" for d in domande)
    uscita = subprocess.run(
        [cerca, *opzioni, "--json", "-n", str(PROFONDITA), "-C", lavoro],
        input=testo, capture_output=True, text=True, check=False).stdout
    righe = uscita.splitlines()
    if len(righe) != len(domande):
        sys.exit(f"cerca {' '.join(opzioni)}: {len(righe)} answers to {len(domande)} questions")
    risposte = {}
    for (qid, testo, _), riga in zip(domande, righe):
        oggetto = json.loads(riga)
        assert oggetto["query"] == testo
        risposte[qid] = [os.path.basename(r["page"]) for r in oggetto["results"]]
    return risposte


def corri_xapian(db, vuote, domande):
    """Xapian's top pages for each question, stop words dropped as cerca drops them."""
    risposte = {}
    for qid, testo, _ in domande:
        parole = " ".join(p for p in testo.split() if p not in vuote)
        uscita = subprocess.run(
            ["quest", "-d", db, "-s", "italian", "-m", str(PROFONDITA), parole],
            capture_output=True, text=True, check=True).stdout
        risposte[qid] = [r[len("url=/"):] for r in uscita.splitlines() if r.startswith("url=/")]
    return risposte


def dcg(voti):
    return sum(v / math.log2(i + 2) for i, v in enumerate(voti))


def misura(risposte, giudizi, domande):
    """nDCG@10, good first, good in the top 3, and the unjudged pages among the top 10."""
    ndcg = primo = tre = 0.0
    ignoti = 0
    per_domanda = {}
    for qid, _, _ in domande:
        voti_q = giudizi.get(qid, {})
        lista = risposte[qid][:PROFONDITA]
        ignoti += sum(p not in voti_q for p in lista)
        voti = [voti_q.get(p, 0) for p in lista]
        ideale = dcg(sorted(voti_q.values(), reverse=True)[:PROFONDITA])
        n = dcg(voti) / ideale if ideale else 0.0
        per_domanda[qid] = (n, voti)
        ndcg += n
        primo += bool(voti) and voti[0] == 2
        tre += 2 in voti[:3]
    k = len(domande)
    return ndcg / k, primo / k, tre / k, ignoti, per_domanda


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cerca", default="build/cerca")
    parser.add_argument("--pagine", default="/usr/share/gimp/2.0/help/it")
    parser.add_argument("--lavoro", default="/tmp/cerca-giudizi")
    parser.add_argument("--pool", action="store_true",
                        help="print the pooled pages without a judgment, and stop")
    parser.add_argument("--dettaglio", action="store_true",
                        help="also print each question's nDCG and top grades")
    args = parser.parse_args()

    domande = leggi_domande(os.path.join(HERE, "domande.tsv"))
    giudizi = leggi_giudizi(os.path.join(HERE, "giudizi.tsv"))
    db, vuote = prepara(args.lavoro, args.pagine, os.path.join(HERE, "parole_vuote.txt"))
    cerca = os.path.abspath(args.cerca)
    corse = [(nome, corri_cerca(cerca, opz, args.lavoro, domande)) for nome, opz in CERCA]
    corse.append((XAPIAN, corri_xapian(db, vuote, domande)))

    if args.pool:
        for qid, testo, intento in domande:
            visti = []
            for _, risposte in corse:
                visti += [p for p in risposte[qid] if p not in visti]
            for p in visti:
                if p not in giudizi.get(qid, {}):
                    print(f"{qid}\t{testo}\t{p}")
        return

    print(f"{len(domande)} questions, {sum(len(v) for v in giudizi.values())} judgments, "
          f"top {PROFONDITA}")
    print(f"{'engine':<40} {'nDCG@10':>8} {'good 1st':>9} {'good top3':>10} {'unjudged':>9}"
          f"  {'vs xapian W/T/L':>15}")
    dettagli = [(nome, misura(risposte, giudizi, domande)) for nome, risposte in corse]
    xapian = dettagli[-1][1][4]
    for nome, (ndcg, primo, tre, ignoti, per_domanda) in dettagli:
        # Questions on which this ranking's nDCG@10 beats, ties or loses to Xapian's.
        diff = [per_domanda[q][0] - xapian[q][0] for q, _, _ in domande]
        wtl = f"{sum(d > 1e-9 for d in diff)}/{sum(abs(d) <= 1e-9 for d in diff)}/" \
              f"{sum(d < -1e-9 for d in diff)}"
        print(f"{nome:<40} {ndcg:>8.3f} {primo:>8.0%} {tre:>10.0%} {ignoti:>9}  {wtl:>15}")
    if args.dettaglio:
        for qid, testo, _ in domande:
            print(f"\n{qid} {testo}")
            for nome, misure in dettagli:
                n, voti = misure[4][qid]
                print(f"  {nome:<40} {n:.3f}  {' '.join(map(str, voti))}")


if __name__ == "__main__":
    main()
