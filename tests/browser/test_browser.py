#!/usr/bin/env python3
"""The search page in a real browser: headless Chromium driven by Selenium.

Starts `cerca --serve=127.0.0.1:0` in the sample folder, types a query into the page's form
and submits it, checks what the page shows against what `cerca --json` answers for the same
query, follows the first result, the "Successive" link and a "Forse cercavi" link, checks the bare form for a blank
query, the field's bound and the page for a query too long, an offset past the end, the
options in words and the page's icon, saves screenshots of the results (wide, narrow, dark
colours, a later screen, a query too long), checks that the browser asked for nothing missing
(no 404 in the server's log) and stops the server with SIGTERM, which must give status 0. Then
serves a folder of one long page and follows a result to its words: the element of the anchor
must be in the viewport (a screenshot of it is saved too). Last it serves a folder as it is
(-R) and follows a result whose name holds a space and a '#'.

If Chromium or its driver cannot start, the test fails: it never skips.

Usage: test_browser.py PROGRAM FOLDER SCREENSHOT_DIR
"""

import argparse
import base64
import json
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import urllib.parse

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support import expected_conditions as EC
from selenium.webdriver.support.ui import WebDriverWait

# Everything, from the server's start to its exit, must be done within this many seconds.
DEADLINE = 60
# Each wait for the browser or the server.
WAIT = 20
QUERY = "lago"
PER_SCREEN = 10
MAX_QUERY = 1000
ICON = "/.cerca/icona.svg"
# A query with a misspelt word, and as the page spells it otherwise.
MISSPELT = "lago Grada"
SPELT = "lago garda"


class Deadline(Exception):
    pass


def on_alarm(signum, frame):
    raise Deadline(f"the test took more than {DEADLINE} s")


def find_chromium():
    """Chromium from $CHROMIUM, else from PATH."""
    given = os.environ.get("CHROMIUM")
    if given:
        return shutil.which(given) or given
    for name in ("chromium", "chromium-browser"):
        found = shutil.which(name)
        if found:
            return found
    raise RuntimeError("chromium not found on PATH (or set CHROMIUM)")


def find_chromedriver():
    found = shutil.which("chromedriver")
    if not found:
        raise RuntimeError("chromedriver not found on PATH")
    return found


def start_server(program, folder, log, extra=()):
    """Starts the server on a free port, with the options `extra`; returns the process and its
    base URL."""
    server = subprocess.Popen(
        [program, "-C", folder, "--serve=127.0.0.1:0", *extra],
        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=log)
    ready, _, _ = select.select([server.stdout], [], [], WAIT)
    if not ready:
        raise RuntimeError(f"no line from the server within {WAIT} s")
    line = server.stdout.readline().decode("utf-8").rstrip("\n")
    prefix = "In ascolto su http://127.0.0.1:"
    if not (line.startswith(prefix) and line.endswith("/")):
        raise RuntimeError(f"unexpected first line from the server: {line!r}")
    port = int(line[len(prefix):-1])
    if not 0 < port < 65536:
        raise RuntimeError(f"bad port in {line!r}")
    return server, f"http://127.0.0.1:{port}/"


def expected_answer(program, folder, query):
    """What `cerca --json -n 0` answers for `query`, parsed."""
    done = subprocess.run([program, "-C", folder, "--json", "-n", "0", query],
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=WAIT,
                          check=True)
    return json.loads(done.stdout.decode("utf-8"))


def start_browser(user_data_dir):
    options = webdriver.ChromeOptions()
    options.binary_location = find_chromium()
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--disable-dev-shm-usage", "--hide-scrollbars",
                 "--window-size=1000,1400", f"--user-data-dir={user_data_dir}"):
        options.add_argument(flag)
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        # Chromium's sandbox refuses to run as root.
        options.add_argument("--no-sandbox")
    driver = webdriver.Chrome(service=Service(executable_path=find_chromedriver()),
                              options=options)
    driver.set_page_load_timeout(WAIT)
    driver.set_script_timeout(WAIT)
    return driver


def check(condition, what):
    if not condition:
        raise AssertionError(what)


def screenshot(driver, path):
    """The whole page as a PNG at `path`, beyond the window too."""
    size = driver.execute_cdp_cmd("Page.getLayoutMetrics", {})["cssContentSize"]
    shot = driver.execute_cdp_cmd("Page.captureScreenshot", {
        "format": "png", "captureBeyondViewport": True,
        "clip": {"x": 0, "y": 0, "width": size["width"], "height": size["height"], "scale": 1}})
    with open(path, "wb") as f:
        f.write(base64.b64decode(shot["data"]))
    check(os.path.getsize(path) > 1000, f"screenshot {path} is empty")
    print(f"screenshot: {path}")


def check_results(driver, answer, first):
    """The results page shows `answer`'s screen of pages starting at `first`."""
    total = answer["total"]
    count = driver.find_element(By.CSS_SELECTOR, "p.conto").text
    check(count == f"{total} pagine per \u201c{QUERY}\u201d",
          f"count line {count!r}, the answer has {total} pages")
    expected = answer["results"][first:first + PER_SCREEN]
    shown = driver.find_elements(By.CSS_SELECTOR, "p.schermata")
    want = f"Risultati {first + 1}\u2013{first + len(expected)} di {total}"
    check(len(shown) == 1 and shown[0].text == want,
          f"the screen says {[e.text for e in shown]}, expected {want!r}")
    items = driver.find_elements(By.CSS_SELECTOR, "ol > li")
    check(len(items) == len(expected), f"{len(items)} results shown, {len(expected)} expected")
    ol = driver.find_element(By.TAG_NAME, "ol")
    start = ol.get_attribute("start")
    check(start == str(first + 1), f"the list starts at {start}, expected {first + 1}")
    for item, want in zip(items, expected):
        link = item.find_element(By.TAG_NAME, "a")
        check(link.text == want["title"], f"result title {link.text!r}, expected {want['title']!r}")
        path = urllib.parse.unquote(urllib.parse.urlsplit(link.get_attribute("href")).path)
        check(path == "/" + want["page"], f"result link {path!r} for page {want['page']!r}")
        name = item.find_element(By.CSS_SELECTOR, ".nome").text
        check(name == want["page"], f"result name {name!r}, expected {want['page']!r}")
        if want["highlights"]:
            marks = item.find_elements(By.TAG_NAME, "mark")
            check(marks, f"no <mark> in the excerpt of {want['page']}")
            check(all(m.text.lower() == QUERY for m in marks),
                  f"marked words {[m.text for m in marks]} in {want['page']}")


def check_bare_form(driver, what):
    """The page is the bare search form, as `/` shows it."""
    check(driver.title == "cerca", f"{what}: title {driver.title!r}")
    check(driver.find_element(By.NAME, "q").get_attribute("value") == "",
          f"{what}: the field is not empty")
    check(not driver.find_elements(By.CSS_SELECTOR, "p.conto"), f"{what}: a count line")
    check(not driver.find_elements(By.CSS_SELECTOR, "ol"), f"{what}: a list of results")


def server_log(log):
    """The lines the server has written on its standard error so far."""
    log.seek(0)
    return log.read().decode("utf-8", "replace").splitlines()


def run(args, driver, base, log):
    answer = expected_answer(args.program, args.folder, QUERY)
    check(answer["total"] > PER_SCREEN, "the sample answer should need a second screen")
    check(answer["results"][0]["highlights"], "the first answer should have a marked excerpt")
    wait = WebDriverWait(driver, WAIT)

    # The search page, with the field focused, then the query typed and submitted.
    driver.get(base)
    check(driver.title == "cerca", f"search page title {driver.title!r}")
    field = driver.find_element(By.NAME, "q")
    check(driver.switch_to.active_element == field, "the field q does not have the focus")
    check(not driver.find_elements(By.CSS_SELECTOR, "p.conto"), "a count line with no query")
    check(field.get_attribute("maxlength") == str(MAX_QUERY),
          f"the field's maxlength is {field.get_attribute('maxlength')!r}")
    options = driver.find_element(By.CSS_SELECTOR, ".opzioni").text
    check(options == "maiuscole e minuscole insieme", f"the options read {options!r}")
    icon = driver.find_element(By.CSS_SELECTOR, "link[rel=icon]")
    check(icon.get_attribute("href") == base.rstrip("/") + ICON,
          f"the icon is {icon.get_attribute('href')!r}")
    field.send_keys(QUERY)
    field.send_keys(Keys.ENTER)
    wait.until(EC.title_is(f"{QUERY} \u2013 cerca"))
    query = urllib.parse.parse_qs(urllib.parse.urlsplit(driver.current_url).query)
    check(query.get("q") == [QUERY], f"the form sent {driver.current_url}")
    check(driver.find_element(By.NAME, "q").get_attribute("value") == QUERY,
          "the field does not keep the query")
    check_results(driver, answer, 0)
    results_url = driver.current_url

    os.makedirs(args.screenshots, exist_ok=True)
    screenshot(driver, os.path.join(args.screenshots, "ricerca-lago.png"))

    # A narrow window: one column, nothing wider than the screen.
    driver.set_window_size(400, 1400)
    driver.get(results_url)
    width = driver.execute_script("return document.documentElement.clientWidth")
    scroll = driver.execute_script("return document.documentElement.scrollWidth")
    check(width <= 420, f"the narrow window is {width} px wide")
    check(scroll <= width, f"the narrow page scrolls sideways: {scroll} px in {width} px")
    screenshot(driver, os.path.join(args.screenshots, "ricerca-lago-stretta.png"))
    driver.set_window_size(1000, 1400)

    # Dark colours, as a reader's system that prefers them asks.
    body = driver.find_element(By.TAG_NAME, "body")
    light = body.value_of_css_property("background-color")
    driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {
        "features": [{"name": "prefers-color-scheme", "value": "dark"}]})
    driver.get(results_url)
    body = driver.find_element(By.TAG_NAME, "body")
    dark = body.value_of_css_property("background-color")
    check(dark != light, f"the dark scheme keeps the background {light}")
    screenshot(driver, os.path.join(args.screenshots, "ricerca-lago-scura.png"))
    driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"features": []})

    # The next screen of pages.
    driver.get(results_url)
    driver.find_element(By.CSS_SELECTOR, "a[rel=next]").click()
    wait.until(EC.url_contains("da=10"))
    check_results(driver, answer, PER_SCREEN)
    check(driver.find_elements(By.CSS_SELECTOR, "a[rel=prev]"), "no Precedenti link")
    screenshot(driver, os.path.join(args.screenshots, "ricerca-lago-2.png"))

    # An offset past the last result: the last screen.
    last = (answer["total"] - 1) // PER_SCREEN * PER_SCREEN
    driver.get(results_url + "&da=" + str(answer["total"] + 25))
    check_results(driver, answer, last)
    check(driver.find_elements(By.CSS_SELECTOR, "a[rel=prev]"), "no Precedenti link at the end")
    check(not driver.find_elements(By.CSS_SELECTOR, "a[rel=next]"), "Successive at the end")

    # An empty or blank query: the bare form.
    for target in ("?q=", "?q=+++", "?q=&da=10"):
        driver.get(base + target)
        check_bare_form(driver, target)

    # The field takes no more than its bound; a longer query, sent by hand, gets the form and
    # a message.
    driver.get(base)
    field = driver.find_element(By.NAME, "q")
    field.send_keys("x" * (MAX_QUERY + 5))
    typed = len(field.get_attribute("value"))
    check(typed == MAX_QUERY, f"the field took {typed} characters")
    driver.get(base + "?q=" + "x" * (MAX_QUERY + 1))
    check(driver.title == "Domanda troppo lunga \u2013 cerca", f"long query title {driver.title!r}")
    message = driver.find_element(By.CSS_SELECTOR, "p.avviso").text
    want = (f"La domanda \u00e8 troppo lunga: ha {MAX_QUERY + 1} byte, "
            f"se ne cercano al pi\u00f9 {MAX_QUERY}.")
    check(message == want, f"long query message {message!r}")
    check(driver.find_elements(By.NAME, "q"), "no field with a query too long")
    check(not driver.find_elements(By.CSS_SELECTOR, "p.conto"), "a count line for a long query")
    screenshot(driver, os.path.join(args.screenshots, "ricerca-troppo-lunga.png"))

    # The icon is an image the page's policy lets it show.
    driver.get(results_url)
    size = driver.execute_async_script("""
        const done = arguments[arguments.length - 1];
        const img = new Image();
        img.onload = () => done([img.naturalWidth, img.naturalHeight]);
        img.onerror = () => done(null);
        img.src = document.querySelector("link[rel=icon]").href;
        document.body.appendChild(img);""")
    check(size == [32, 32], f"the icon loads as {size}")

    # Nothing the browser asked for on the server's own pages was missing: they link their
    # icon. (A page of the site is the site's: with no icon of its own it has the browser ask
    # for /favicon.ico.)
    driver.get("about:blank")
    lines = server_log(log)
    missing = [line for line in lines if " 404 " in line]
    check(not missing, f"the browser asked for what is missing: {missing}")
    asked = [line for line in lines if line.startswith("GET " + ICON + " ")]
    check(asked and all(" 200 " in line for line in asked), f"the icon was asked for: {asked}")

    # The first result opens its page.
    driver.get(results_url)
    first = answer["results"][0]
    driver.find_element(By.CSS_SELECTOR, "ol > li a").click()
    wait.until(EC.url_to_be(base + urllib.parse.quote(first["page"])))
    check(driver.title == first["title"],
          f"the page opened has the title {driver.title!r}, expected {first['title']!r}")
    check(QUERY in driver.find_element(By.TAG_NAME, "body").text.lower(),
          "the page opened does not show the query")

    # A misspelt word: the page offers the query spelt otherwise as a link above the answers,
    # and following it searches for that.
    driver.get(base + "?q=" + urllib.parse.quote(MISSPELT))
    forse = driver.find_element(By.CSS_SELECTOR, "p.forse")
    check(forse.text == f"Forse cercavi: {SPELT}", f"the suggestion reads {forse.text!r}")
    check(forse.location["y"] < driver.find_element(By.TAG_NAME, "ol").location["y"],
          "the suggestion stands below the answers")
    forse.find_element(By.TAG_NAME, "a").click()
    wait.until(EC.title_is(f"{SPELT} \u2013 cerca"))
    spelt = expected_answer(args.program, args.folder, SPELT)
    check(driver.find_element(By.NAME, "q").get_attribute("value") == SPELT,
          "the field after the suggestion")
    check(not driver.find_elements(By.CSS_SELECTOR, "p.forse"), "a suggestion for the suggestion")
    count = driver.find_element(By.CSS_SELECTOR, "p.conto").text
    check(count.startswith(f"{spelt['total']} pagine per \u201c{SPELT}\u201d"),
          f"the count line after the suggestion: {count!r}")
    check(len(driver.find_elements(By.CSS_SELECTOR, "ol > li")) == min(spelt["total"], PER_SCREEN),
          "the results after the suggestion")


ANCHOR_QUERY = "occhi rossi"


def long_site(folder):
    """A folder of one long page whose words stand far down, after a heading with an id."""
    filler = "".join(f"<p>Paragrafo {k} di riempimento, senza le parole cercate.</p>\n"
                     for k in range(400))
    page = ("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
            "<title>Filtri di miglioramento</title></head>\n<body>\n" + filler +
            "<h2 id=\"occhi-rossi\">Rimozione</h2>\n"
            "<p>Il filtro toglie gli occhi rossi, che il flash lascia nelle foto.</p>\n" +
            filler + "</body></html>\n")
    os.makedirs(folder)
    with open(os.path.join(folder, "lunga.htm"), "w", encoding="utf-8") as f:
        f.write(page)
    with open(os.path.join(folder, "elenco.txt"), "w", encoding="utf-8") as f:
        f.write("lunga.htm\n")
    with open(os.path.join(folder, "dizionario.txt"), "w", encoding="utf-8") as f:
        f.write("il la di e\n")


TREE_PAGE = os.path.join("sotto cartella", "a b#c.html")


def tree_site(folder):
    """A folder searched as it is (-R): one page beneath it whose name needs encoding."""
    os.makedirs(os.path.join(folder, "sotto cartella"))
    with open(os.path.join(folder, TREE_PAGE), "w", encoding="utf-8") as f:
        f.write("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Anguille</title>"
                "</head>\n<body><p>Le anguille del lago.</p></body></html>\n")


def run_tree(driver, base):
    """With -R a result whose name holds a space and a '#' is linked encoded and opens."""
    wait = WebDriverWait(driver, WAIT)
    driver.get(base + "?q=anguille")
    link = driver.find_element(By.CSS_SELECTOR, "ol > li a")
    href = link.get_attribute("href")
    want = base + "sotto%20cartella/a%20b%23c.html#:~:text=anguille"
    check(href == want, f"the result links {href!r}, expected {want!r}")
    link.click()
    wait.until(EC.url_contains("a%20b%23c.html"))
    check("Le anguille del lago." in driver.find_element(By.TAG_NAME, "body").text,
          "the page opened through the link is not the page found")


def run_anchor(args, driver, base):
    """A result followed lands on its words: the element of the anchor is in the viewport."""
    wait = WebDriverWait(driver, WAIT)
    driver.get(base + "?q=" + urllib.parse.quote_plus(ANCHOR_QUERY))
    link = driver.find_element(By.CSS_SELECTOR, "ol > li a")
    href = link.get_attribute("href")
    want = base + "lunga.htm#occhi-rossi:~:text=occhi%20rossi"
    check(href == want, f"the result links {href!r}, expected {want!r}")
    link.click()
    wait.until(EC.url_contains("lunga.htm"))
    inside = ("const r = document.getElementById('occhi-rossi').getBoundingClientRect();"
              "return r.top >= 0 && r.bottom <= window.innerHeight && window.scrollY > 0;")
    try:
        wait.until(lambda d: d.execute_script(inside))
    except Exception:
        raise AssertionError("the element of the anchor is not in the viewport: scrollY is "
                             f"{driver.execute_script('return window.scrollY')}")
    path = os.path.join(args.screenshots, "ricerca-ancora.png")
    driver.get_screenshot_as_file(path)
    check(os.path.getsize(path) > 1000, f"screenshot {path} is empty")
    print(f"screenshot: {path}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("folder")
    parser.add_argument("screenshots")
    args = parser.parse_args()
    args.program = os.path.abspath(args.program)
    args.folder = os.path.abspath(args.folder)

    signal.signal(signal.SIGALRM, on_alarm)
    signal.alarm(DEADLINE)
    server = None
    driver = None
    status = 1
    with tempfile.TemporaryDirectory(prefix="cerca-browser-") as scratch, \
            tempfile.TemporaryFile() as log:
        try:
            server, base = start_server(args.program, args.folder, log)
            driver = start_browser(os.path.join(scratch, "profilo"))
            run(args, driver, base, log)
            server.send_signal(signal.SIGTERM)
            code = server.wait(timeout=WAIT)
            check(code == 0, f"the server exited with status {code} after SIGTERM")
            long_folder = os.path.join(scratch, "lunga")
            long_site(long_folder)
            server, base = start_server(args.program, long_folder, log)
            run_anchor(args, driver, base)
            server.send_signal(signal.SIGTERM)
            code = server.wait(timeout=WAIT)
            check(code == 0, f"the server exited with status {code} after SIGTERM")
            tree_folder = os.path.join(scratch, "albero")
            tree_site(tree_folder)
            server, base = start_server(args.program, tree_folder, log, ("-R",))
            run_tree(driver, base)
            driver.quit()
            driver = None
            server.send_signal(signal.SIGTERM)
            code = server.wait(timeout=WAIT)
            server = None
            check(code == 0, f"the server exited with status {code} after SIGTERM")
            status = 0
            print("ok")
        except Exception as e:  # every failure, the deadline's too, is reported the same way
            print(f"FAIL: {type(e).__name__}: {e}", file=sys.stderr)
        finally:
            signal.alarm(0)
            if driver is not None:
                try:
                    driver.quit()
                except Exception:
                    pass
            if server is not None:
                server.kill()
                server.wait()
            lines = server_log(log)
            if status != 0:
                print("server's standard error:", *lines[-40:], sep="\n  ", file=sys.stderr)
    return status


if __name__ == "__main__":
    sys.exit(main())
