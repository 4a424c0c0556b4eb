#!/usr/bin/python3
"""Xapian's ranking of the judged questions with other BM25 parameters, scored as giudizi.py does.

Runs each question through Xapian's Python binding with the same query parser as quest (Italian
stemmer, STEM_SOME, words joined by OR, the stop words dropped) and BM25 with the given k1 and
b, on the database that giudizi.py builds; checks that the defaults give quest's lists.
Pages outside the judged pool count 0, so the figures of other parameters are lower bounds.

    python3 bench/giudizi/giudizi.py --cerca build/cerca   # builds /tmp/cerca-giudizi/xapian
    /usr/bin/python3 bench/giudizi/xapian_b.py [K1,B]...   # default: 1,0.5 1.2,0.75

Needs Debian's python3-xapian (hence /usr/bin/python3).
"""

import os
import sys

import xapian

import giudizi as G

LAVORO = "/tmp/cerca-giudizi"


def main():
    domande = G.leggi_domande(os.path.join(G.HERE, "domande.tsv"))
    giudizi = G.leggi_giudizi(os.path.join(G.HERE, "giudizi.tsv"))
    with open(os.path.join(G.HERE, "parole_vuote.txt"), encoding="utf-8") as f:
        vuote = set(f.read().split())
    percorso = os.path.join(LAVORO, "xapian")
    db = xapian.Database(percorso)
    quest = G.corri_xapian(percorso, vuote, domande)
    parser = xapian.QueryParser()
    parser.set_stemmer(xapian.Stem("italian"))
    parser.set_stemming_strategy(xapian.QueryParser.STEM_SOME)
    parser.set_database(db)
    for coppia in sys.argv[1:] or ["1,0.5", "1.2,0.75"]:
        k1, b = map(float, coppia.split(","))
        risposte = {}
        for qid, testo, _ in domande:
            enquire = xapian.Enquire(db)
            enquire.set_query(parser.parse_query(" ".join(p for p in testo.split() if p not in vuote)))
            enquire.set_weighting_scheme(xapian.BM25Weight(k1, 0, 1, b, 0.5))
            risposte[qid] = [m.document.get_data().decode().split("url=/")[1].split("\n")[0]
                             for m in enquire.get_mset(0, G.PROFONDITA)]
        uguali = sum(risposte[q] == quest[q] for q, _, _ in domande)
        ndcg, primo, tre, ignoti, _ = G.misura(risposte, giudizi, domande)
        print(f"xapian bm25 k1={k1:g} b={b:g}: nDCG@10 {ndcg:.3f}, good 1st {primo:.0%}, "
              f"good top3 {tre:.0%}, unjudged {ignoti}, lists as quest's {uguali}/{len(domande)}")


if __name__ == "__main__":
    main()
