#!/usr/bin/env python3
"""The recipe of esporta/xapian end to end: a site exported by cerca, split into 3 shards, each
served by xapian-tcpsrv on a free loopback port, searched through the stub database. For 200
words sampled as they stand in the pages' text, the pages Xapian finds for the word's key (made
by cerca's own folding) must be the pages `cerca WORD` names, with the same options. Runs on the
sample site and on a generated site of 2,000 pages. Fails, never skips, when a tool is missing;
stops every server it started, also on failure; has a deadline.

Usage: test_xapian.py CERCA RICETTA ESEMPI CARTELLA
"""

import html
import json
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile

STRUMENTI = ["jq", "scriptindex", "xapian-tcpsrv", "quest", "xapian-delve", "setsid"]
SCADENZA = 240  # seconds for the whole test
PARTI = 3
CAMPIONE = 200


class Scaduto(Exception):
    pass


def esegui(comando, **kw):
    """The standard output of `comando`, which must succeed within the time left."""
    r = subprocess.run(comando, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120, **kw)
    if r.returncode != 0:
        raise AssertionError(f"{comando[:4]}... exited {r.returncode}: {r.stderr.decode(errors='replace')}")
    return r.stdout


def righe_json(uscita):
    """The lines of an export, parsed."""
    return [json.loads(r) for r in uscita.decode().splitlines()]


def genera_sito(cartella, pagine=2000):
    """A site of `pagine` pages: words of mixed case and accents, punctuation inside words,
    references, a few pages in Windows-1252, some without a title, and one word longer than
    Xapian's term limit."""
    rnd = random.Random(2026)
    sillabe = ["la", "go", "pe", "sca", "to", "ri", "mon", "ta", "gna", "ca", "sa", "ve", "ro",
               "lu", "ce", "bar", "ca", "fiu", "me", "or", "ta"]
    finali = ["", "", "à", "è", "é", "ì", "ò", "ù"]
    parole = set()
    while len(parole) < 3000:
        p = "".join(rnd.choice(sillabe) for _ in range(rnd.randint(1, 4))) + rnd.choice(finali)
        parole.add(p.capitalize() if rnd.random() < 0.2 else p)
    parole = sorted(parole)
    speciali = ["f(x)", "l'acqua", "\"citato\"", "a&amp;b", "org/tdg", "x-y", "perch&eacute;",
                "PERCHÉ", "Perché", "il", "Il", "la"]
    lunga = "Lunghissima" + "parola" * 50
    nomi = []
    for k in range(pagine):
        nome = f"p{k:04d}.htm"
        nomi.append(nome)
        testo = " ".join(rnd.choice(parole) for _ in range(rnd.randint(5, 120)))
        if k % 7 == 0:
            testo += " " + " ".join(rnd.sample(speciali, 3))
        if k % 500 == 3:
            testo += " " + lunga
        titolo = "" if k % 11 == 0 else " ".join(rnd.choice(parole) for _ in range(3))
        corpo = f"<html><head><title>{titolo}</title></head><body><h1>Testata</h1>" \
                f"<p>{testo}</p><div>{rnd.choice(parole)} di lato</div></body></html>\n"
        with open(os.path.join(cartella, nome), "wb") as f:
            if k % 13 == 0:
                f.write(corpo.encode("cp1252", errors="replace"))
            else:
                f.write(corpo.encode())
    with open(os.path.join(cartella, "elenco.txt"), "w") as f:
        f.write("\n".join(nomi) + "\n")
    with open(os.path.join(cartella, "dizionario.txt"), "w") as f:
        f.write("il la di e\n")
    return lunga


def chiavi(cerca, sito, opzioni, parole, cartella):
    """Each of `parole` keyed by cerca itself: a site of one page for each word, holding that
    word alone, exported with `opzioni` and the stop words of `sito`. None for a word that the
    index leaves out (a stop word once folded)."""
    os.makedirs(cartella)
    shutil.copy(os.path.join(sito, "dizionario.txt"), cartella)
    nomi = []
    for k, p in enumerate(parole):
        nomi.append(f"w{k}.htm")
        with open(os.path.join(cartella, nomi[-1]), "wb") as f:
            f.write(f"<p>{html.escape(p, quote=False)}</p>".encode())
    with open(os.path.join(cartella, "elenco.txt"), "w") as f:
        f.write("\n".join(nomi) + "\n")
    righe = righe_json(esegui([cerca, *opzioni, "--export"], cwd=cartella))
    assert len(righe) == len(parole)
    risultato = []
    for p, r in zip(parole, righe):
        assert len(r["words"]) <= 1, (p, r["words"])
        risultato.append(r["words"][0] if r["words"] else None)
    return risultato


def pagine_di_cerca(cerca, sito, opzioni, parola):
    """The pages `cerca OPZIONI -- PAROLA` names."""
    uscita = subprocess.run([cerca, *opzioni, "--", parola], cwd=sito, stdout=subprocess.PIPE,
                            timeout=120).stdout.decode()
    fine = f' compare la parola "{parola}"'
    pagine = set()
    for riga in uscita.splitlines():
        if riga.startswith("Nella pagina ") and riga.endswith(fine):
            pagine.add(riga[len("Nella pagina "):-len(fine)])
    return pagine


def giro(cerca, ricetta, sito, opzioni, lavoro, obbligate=()):
    """One site under one set of options: exported, indexed in shards, served, sampled and
    compared. Returns a line that says how it went."""
    os.makedirs(lavoro)
    export = os.path.join(lavoro, "pagine.ndjson")
    with open(export, "wb") as f:
        f.write(esegui([cerca, *opzioni, "--export"], cwd=sito))
    # The words as they stand in the text: the export without folding, cut as the options cut.
    crude = [o for o in opzioni if o in ("-t", "-u")]
    testi = righe_json(esegui([cerca, *crude, "--export"], cwd=sito))
    viste = sorted({p for r in testi for p in r["words"]})
    assert all(p in viste for p in obbligate), [p for p in obbligate if p not in viste]
    rnd = random.Random(40)
    parole = list(obbligate) + rnd.sample([p for p in viste if p not in obbligate],
                                          min(CAMPIONE - len(obbligate), len(viste)))
    parole = parole[:CAMPIONE]
    chiavi_cerca = chiavi(cerca, sito, opzioni, parole, os.path.join(lavoro, "chiavi"))
    parti = os.path.join(lavoro, "parti")
    esegui([ricetta, "indicizza", export, str(PARTI), parti])
    avviati.append(parti)
    stub = esegui([ricetta, "servi", parti]).decode().strip()
    with open(stub) as f:
        remoti = f.read().split("\n")
    assert sum(r.startswith("remote 127.0.0.1:") for r in remoti) == PARTI, remoti
    diverse = []
    trovate_in_tutto = 0
    for p, chiave in zip(parole, chiavi_cerca):
        attese = pagine_di_cerca(cerca, sito, opzioni, p)
        trovate = set()
        if chiave is not None:
            nomi = esegui([ricetta, "parola", stub, chiave]).decode().splitlines()
            assert len(nomi) == len(set(nomi)), (p, nomi)
            trovate = set(nomi)
        trovate_in_tutto += len(trovate)
        if trovate != attese:
            diverse.append((p, chiave, sorted(attese - trovate)[:5], sorted(trovate - attese)[:5]))
    esegui([ricetta, "ferma", parti])
    avviati.remove(parti)
    assert not diverse, f"{len(diverse)} words differ, e.g. {diverse[:5]}"
    return (f"{os.path.basename(sito.rstrip('/'))} {' '.join(opzioni) or '(exact)'}: "
            f"{len(parole)} words, {trovate_in_tutto} pages, all as cerca's")


avviati = []  # the shard folders whose servers are running


def main():
    if len(sys.argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    cerca, ricetta, esempi, cartella = (os.path.abspath(a) for a in sys.argv[1:])
    mancanti = [s for s in STRUMENTI if shutil.which(s) is None]
    if mancanti:
        print(f"FAIL: missing {', '.join(mancanti)} (apt-get install jq xapian-omega xapian-tools)",
              file=sys.stderr)
        return 1

    def scaduto(_n, _f):
        raise Scaduto()

    signal.signal(signal.SIGALRM, scaduto)
    signal.signal(signal.SIGTERM, scaduto)
    signal.alarm(SCADENZA)
    shutil.rmtree(cartella, ignore_errors=True)
    os.makedirs(cartella)
    try:
        generato = os.path.join(cartella, "generato")
        os.makedirs(generato)
        lunga = genera_sito(generato)
        for sito, opzioni, obbligate in [
            (esempi, [], ()),
            (esempi, ["-i", "-a", "-s"], ()),
            (generato, [], (lunga, "acqua", "a&b", "Il")),
            (generato, ["-t", "-i", "-a", "-s", "-u"], (lunga, "PERCHÉ", "Il")),
        ]:
            lavoro = tempfile.mkdtemp(prefix="giro-", dir=cartella)
            shutil.rmtree(lavoro)
            print(giro(cerca, ricetta, sito, opzioni, lavoro, obbligate), flush=True)
    except Scaduto:
        print(f"FAIL: past the deadline of {SCADENZA} s", file=sys.stderr)
        return 1
    except AssertionError as e:
        print(f"FAIL: {e}", file=sys.stderr)
        return 1
    finally:
        signal.alarm(0)
        for parti in avviati:
            subprocess.run([ricetta, "ferma", parti], timeout=30)
    return 0


if __name__ == "__main__":
    sys.exit(main())
