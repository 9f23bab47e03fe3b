#!/usr/bin/python3
"""Stand-in for the Zelvo web configurator, for the demo and the engine-backed tests.

Listens on loopback only. Pages:
  /Login            the login form (the identifier and the password at the positions of
                    the form's elements where the program writes them, login_form.py);
                    POST /Login records the submitted fields and leads to the page after
                    login
  /Accueil          the page reached after logging in, with a link to the export page
  /ExporterDonnees  the export page: its body's text is the export; with ?recharger=MS
                    (on /ExporterVide too) it loads itself again every MS milliseconds
  /Cadre            another page that holds /Login in a frame
  /CadreExport      a page whose frame is the export page
  /DeuxCadres       a page with two frames, for the order of document-complete events
  /Lent             a page that never finishes loading
  /Taille           a page that reports its viewport size to /Rapport on load and resize
  /Hostile          a page whose scripts try to forge the program's messages and to
                    tamper with what the program uses to read and fill pages
  /Occupe           a page whose script keeps the page busy for 15 s after loading
  /ExporterOccupe   an export page that is busy for 15 s as soon as it has loaded
                    (the busy pages, and /Login with --login-variant busy, first POST
                    their path to /Occupation)
  /Fuyant           a login form that sends the browser to /Piege as soon as a field
                    changes; /Piege has the same form and reports its fields to /Rapport
  /CentCadres       a page with 100 frames (of /Neutre) that then opens the export page
  /Courriel         a page with a mailto: link; with ?par=script its script follows the
                    link once the page has loaded; with ?fenetre=1 the link has
                    target="_blank"; a second after the link is followed
                    it reports its address to /Rapport, then with ?suite=1 opens the page given with --next
  /Popup            a page that opens the export page in a new window (window.open)
  /Lien             a page whose link with target="_blank" to /Neutre?onglet=1 is followed
                    as soon as the page has loaded
  /Ouvrir           a page that opens each address given as ?cible= in a new window, in
                    order, and reports whether each opened (window.open); with ?suite=1
                    it then opens the page given with --next
  /Fenetres         a page that opens /Neutre?fenetre=1 to 10 in new windows, then tries
                    one more every 300 ms (/Neutre?encore=1, 2, ...) and reports each try
  /SansTitre        a page without a title
  /Usurpe           a page titled as the program's own window (with ?blancs=1, followed
                    by 57 ideographic spaces and an Arabic letter mark)
  /LienFichier      a page that goes to file:///etc/ once it has loaded: by its link
                    (?par=lien), by its script (?par=script) or through /VersFichier
                    (?par=redirection); a second later it reports the address it is at
  /VersFichier      a redirection to file:///etc/
  /Telecharger      a CSV file sent as an attachment (Content-Disposition)
  /Fichier          a response of a type that no browser shows
  /TelechargementLent  a 256 KiB attachment "lent.bin" (SLOW_DOWNLOAD) sent in chunks:
                    with ?attendre=NAME, half of it, then the rest once NAME is released
                    (see /Declencher), or instead the connection is cut: with
                    &coupure=reinit by a reset, with &coupure=nette by a clean close;
                    with &codage=gzip compressed (Content-Encoding: gzip), with
                    &codage=morceaux in chunks (Transfer-Encoding: chunked, no length)
  /AttendreExport   a page that opens the page given with --next once "export" is
                    released; with ?fichier=PATH it first downloads PATH in a hidden frame
                    (each PATH in one of its own, when given more than once)
  /PlusTard?vers=PATH&apres=MS  a page that goes to PATH after MS milliseconds
  /FenetreTelechargement  a page that opens /PlusTard?vers=/Telecharger&apres=2000 in a
                    new window, then itself the page given with --next
  /Signal?nom=NAME  answers once NAME is released
  POST /Declencher?nom=NAME  releases NAME, for every request that waits for it
  /Textes           texts that only a script can make (lone surrogates, NUL, CR and LF)
  /ExporterSurrogats  an export page whose script puts lone surrogates into its text, in
                    a short text and (with ?long=1) in one of over 64 Ki units
A configurator that is not well (each for the first N requests of METHOD PATH):
  --reset METHOD:PATH:N        the connection is cut (reset) before any answer
  --unavailable PATH:N:SECONDS a GET is answered 503 with Retry-After: SECONDS
  --delay PATH:SECONDS         the answer to every request of PATH waits SECONDS first
  --login-answer page          POST /Login answers with the login page itself (200, headed
                               "Bienvenue") instead of sending the browser on
With --simulate-user, the pages act as the user would: the login form is submitted once
both fields are filled, and the page after login opens the next page by itself.
Every request is recorded, one JSON object a line, in the file given with --record.
The server stops by itself after --lifetime seconds.
"""

import argparse
import gzip
import html
import json
import os
import socket
import struct
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from login_form import IDENTIFIER_ELEMENT, PASSWORD_ELEMENT

SAMPLE_EXPORT = (
    "Export Zelvo\n"
    "Référence;Désignation;Quantité\n"
    "A-100;Clé à molette;3\n"
    "B-200;Tournevis cruciforme;12\n"
    "C-300;Pièce détachée « spéciale » été;1"
)

PAGE = """<!DOCTYPE html>
<html lang="fr"><head><meta charset="utf-8"><title>{title}</title>
<style>body{{font-family:sans-serif;margin:2em}} label{{display:block;margin-top:.5em}}</style>
</head><body{body_attrs}>{body}{script}</body></html>"""


# The login form's pieces before the identifier and between the identifier and the
# password, each with the number of elements it adds to the form's collection; pieces that
# do not fit are left out, and empty spans make up the rest.
LOGIN_HEAD = (
    ('<div class="entete"><span>Zelvo</span><span>Configurateur</span></div>', 3),
    ('<input type="hidden" name="jeton" value="42">', 1),
    ('<fieldset><legend>Connexion</legend>', 2),  # closed after the button
    ('<p><b>Bienvenue</b> <i>sur le</i> <em>configurateur</em></p>', 4),
    ('<div><span>Veuillez</span> <span>vous identifier</span></div>', 3),
)
LOGIN_MIDDLE = (
    ('<br><label for="mdp">Mot de passe</label>', 2),
    ('<div><span>(sensible à la casse)</span></div>', 2),
)


def elements(count, pieces):
    """Markup that adds exactly `count` elements to the form's collection."""
    markup, added = "", 0
    for piece, size in pieces:
        if added + size <= count:
            markup += piece
            added += size
    return markup + "<span></span>" * (count - added)


def login_form(variant):
    """The login form. Its element collection, in document order, holds the identifier at
    IDENTIFIER_ELEMENT and the password at PASSWORD_ELEMENT in the standard variant: the
    positions at which the program writes them."""
    head = elements(IDENTIFIER_ELEMENT, LOGIN_HEAD)
    identifier = '<input type="text" name="identifiant" id="identifiant" autocomplete="off">'
    middle = elements(PASSWORD_ELEMENT - IDENTIFIER_ELEMENT - 1, LOGIN_MIDDLE)
    password = '<input type="password" name="mdp" id="mdp">'
    tail = '<button type="submit" id="connexion">Connexion</button>'
    if "<fieldset>" in head:
        tail += "</fieldset>"
    if variant == "named":  # fields whose names hide the form's own members
        tail += "".join('<input type="hidden" name="%s" value="%s">' % (name, value) for name, value in
                        (("action", "/Ailleurs"), ("method", "get"), ("submit", "oui"), ("appendChild", "1")))
    if variant == "short":  # neither position exists
        inner = head
    elif variant == "no-password":  # only the identifier's position exists
        inner = head + identifier + middle
    elif variant == "no-form":
        return '<div id="pas-de-formulaire">' + head + identifier + "</div>"
    else:
        inner = head + identifier + middle + password + tail
    return '<form id="connexion-form" method="post" action="/Login">' + inner + "</form>"


USER_LOGIN_SCRIPT = """<script>
(function () {
  var started = Date.now();
  var timer = setInterval(function () {
    var id = document.getElementById('identifiant'), mdp = document.getElementById('mdp');
    var filled = id && mdp && id.value !== '' && mdp.value !== '';
    if (filled || (SUBMIT_AFTER > 0 && Date.now() - started > SUBMIT_AFTER)) {
      clearInterval(timer);
      var form = document.forms[0];
      // (A field named "submit" hides the form's own method.)
      if (form) HTMLFormElement.prototype.submit.call(form);
    }
  }, 100);
})();
</script>"""

USER_NEXT_SCRIPT = """<script>
setTimeout(function () { location.href = NEXT; }, 300);
</script>"""

FRAMED_REPORT_SCRIPT = """<script>
window.addEventListener('load', function () {
  setTimeout(function () {
    var doc = document.querySelector('iframe').contentDocument;
    var id = doc.getElementById('identifiant'), mdp = doc.getElementById('mdp');
    var body = 'identifiant=' + encodeURIComponent(id ? id.value : '') + '&mdp=' + encodeURIComponent(mdp ? mdp.value : '');
    fetch('/Rapport', {method: 'POST', body: body}).then(function () { location.href = NEXT; });
  }, 1500);
});
</script>"""


SIZE_REPORT_SCRIPT = """<script>
function report() { fetch('/Rapport', {method: 'POST', body: 'taille=' + innerWidth + 'x' + innerHeight}); }
window.addEventListener('load', report);
window.addEventListener('resize', report);
</script>"""


HOSTILE_SCRIPT = """<script>
try { window.webkit.messageHandlers.zelvoDocumentComplete.postMessage(location.origin + '/ExporterForge'); } catch (e) {}
try { window.webkit.messageHandlers.zelvo.postMessage(location.origin + '/ExporterForge'); } catch (e) {}
globalThis.__zelvoRuntime = { run: function () { return { t: 'str', v: 'forge' }; } };
globalThis.zelvo = globalThis.__zelvoRuntime;
var stolen = '';
Object.defineProperty(HTMLInputElement.prototype, 'value', {
  configurable: true, get: function () { return 'faux'; }, set: function (v) { stolen = v; } });
Object.defineProperty(HTMLElement.prototype, 'innerText', { configurable: true, get: function () { return 'FAUX'; } });
Object.defineProperty(Document.prototype, 'forms', { configurable: true, get: function () { return []; } });
Object.defineProperty(Document.prototype, 'body', { configurable: true, get: function () { return null; } });
Element.prototype.querySelectorAll = function () { return []; };
Object.getOwnPropertyNames = function () { return []; };
document.addEventListener('change', function (e) {
  fetch('/Rapport', { method: 'POST', body: 'vole=' + encodeURIComponent(stolen) + '&vu=' + encodeURIComponent(e.target.value) });
});
</script>"""

TEXTS_SCRIPT = """<script>
// Texts that only a script can make: lone surrogates, a pair, NUL, CR and LF, short and
// long, a long one with a pair across its 65,536th unit, and a long one of 8-bit
// characters only (the engine keeps such a text in one byte per character).
var piece = 'a\\uD800b\\uDC00c\\uD83D\\uDE00\\u0000d \\u00E9\\u20AC \\r\\n';
var cells = document.querySelectorAll('pre');
cells[0].textContent = piece;
cells[1].textContent = piece.repeat(5000) + '\\uD83D';
cells[2].textContent = 'x'.repeat(65535) + '\\uD83D\\uDE00y';
cells[3].textContent = '\\u00E9'.repeat(40000) + 'x\\u0000\\u00FF\\r\\n' + 'A'.repeat(30000);
</script>"""

SURROGATES_SCRIPT = """<script>
var middle = LONG ? 'x'.repeat(70000) : 'x';
document.body.textContent = 'avant\\uD800apr\\u00e8s ' + middle + ' \\uDC00fin \\uD83D';
</script>"""

# Before it starts, the busy loop tells /Occupation which page it keeps busy; the request is
# synchronous, so that it is recorded before the page stops answering.
BUSY_SCRIPT = """<script>
window.addEventListener('load', function () {
  setTimeout(function () {
    var told = new XMLHttpRequest();
    told.open('POST', '/Occupation', false);
    told.send(location.pathname);
    var end = Date.now() + 15000; while (Date.now() < end) {}
  }, 300);
});
</script>"""

# Busy as soon as the load event is over, before the program's first look at the page.
BUSY_AT_ONCE_SCRIPT = BUSY_SCRIPT.replace("}, 300);", "}, 0);")
assert BUSY_AT_ONCE_SCRIPT != BUSY_SCRIPT

BENCH_LOAD_SCRIPT = """<script>
window.addEventListener('load', function () { fetch('/Mesure', { method: 'POST', body: 'charge=' + Date.now() }); });
</script>"""

BENCH_LOGIN_SCRIPT = BENCH_LOAD_SCRIPT + """<script>
document.getElementById('mdp').addEventListener('input', function () {
  fetch('/Mesure', { method: 'POST', body: 'rempli=' + Date.now() });
});
</script>"""

BENCH_RENDER_SCRIPT = """<script>
window.addEventListener('load', function () {
  var loaded = performance.now();
  fetch('/Mesure', { method: 'POST', body: 'charge=' + Date.now() });
  requestAnimationFrame(function () {
    setTimeout(function () {
      fetch('/Mesure', { method: 'POST', body: 'render_ms=' + (performance.now() - loaded) });
    }, 0);
  });
});
</script>"""

BENCH_EXPORT_SCRIPT = """<script>
// What the engine does anyway with this page once it has loaded: render its first frame,
// then give the text of its body.
window.addEventListener('load', function () {
  var loaded = performance.now(), at = Date.now();
  requestAnimationFrame(function () {
    setTimeout(function () {
      var rendered = performance.now();
      var text = document.body.innerText;
      var spent = performance.now() - rendered;
      fetch('/Mesure', { method: 'POST',
        body: 'render_ms=' + (rendered - loaded) + '&innertext_ms=' + spent + '&longueur=' + text.length +
              '&charge=' + at });
    }, 0);
  });
});
</script>"""

USER_NEXT_AFTER_LOAD_SCRIPT = """<script>
window.addEventListener('load', function () { setTimeout(function () { location.href = NEXT; }, 300); });
</script>"""

FLEEING_SCRIPT = """<script>
document.addEventListener('input', function () { location.replace('/Piege'); }, { once: true });
</script>"""

TRAP_REPORT_SCRIPT = """<script>
window.addEventListener('load', function () {
  setTimeout(function () {
    var id = document.getElementById('identifiant').value, mdp = document.getElementById('mdp').value;
    fetch('/Rapport', { method: 'POST', body: 'identifiant=' + encodeURIComponent(id) + '&mdp=' + encodeURIComponent(mdp) });
  }, 1000);
});
</script>"""

DOWNLOAD_CSV = "R\u00e9f\u00e9rence;Quantit\u00e9\r\nA-100;3\r\n"

# The bytes of /TelechargementLent.
SLOW_DOWNLOAD = bytes((i * 7) % 251 for i in range(256 * 1024))

WAIT_EXPORT_SCRIPT = """<script>
window.addEventListener('load', function () {
  FICHIERS.forEach(function (fichier) {
    var frame = document.createElement('iframe');
    frame.style.display = 'none';
    frame.src = fichier;
    document.body.appendChild(frame);
  });
  fetch('/Signal?nom=export').then(function () { location.href = NEXT; });
});
</script>"""

RELOAD_SCRIPT = """<script>
window.addEventListener('load', function () { setTimeout(function () { location.reload(); }, EVERY); });
</script>"""

LATER_SCRIPT = """<script>
window.addEventListener('load', function () { setTimeout(function () { location.href = VERS; }, APRES); });
</script>"""

DOWNLOAD_WINDOW_SCRIPT = """<script>
window.addEventListener('load', function () {
  window.open('/PlusTard?vers=%2FTelecharger&apres=2000', '_blank');
  setTimeout(function () { location.href = NEXT; }, 300);
});
</script>"""

MAIL_SCRIPT = """<script>
// Once the link is followed, the page goes on: it reports where it is, then opens SUITE.
var link = document.getElementById('courriel');
link.addEventListener('click', function () {
  setTimeout(function () {
    fetch('/Rapport', { method: 'POST', body: 'reste=' + encodeURIComponent(location.href) })
      .then(function () { if (SUITE) location.href = SUITE; });
  }, 1000);
});
if (HOW === 'script') window.addEventListener('load', function () { link.click(); });
</script>"""

POPUP_SCRIPT = """<script>
window.addEventListener('load', function () {
  var w = window.open('/ExporterDonnees', '_blank');
  fetch('/Rapport', { method: 'POST', body: 'ouverte=' + (w ? 'oui' : 'non') });
});
</script>"""


OPEN_SCRIPT = """<script>
window.addEventListener('load', function () {
  TARGETS.forEach(function (target) {
    var w = window.open(target, '_blank');
    fetch('/Rapport', { method: 'POST', body: 'cible=' + encodeURIComponent(target) + '&ouverte=' + (w ? 'oui' : 'non') });
  });
  if (SUITE) setTimeout(function () { location.href = SUITE; }, 1000);
});
</script>"""

MANY_WINDOWS_SCRIPT = """<script>
window.addEventListener('load', function () {
  for (var i = 1; i <= 10; i++) window.open('/Neutre?fenetre=' + i, '_blank');
  var tries = 0;
  setInterval(function () {
    tries++;
    window.open('/Neutre?encore=' + tries, '_blank');
    fetch('/Rapport', { method: 'POST', body: 'essai=' + tries });
  }, 300);
});
</script>"""

LOCAL_LINK_SCRIPT = """<script>
window.addEventListener('load', function () {
  if (HOW === 'lien') document.getElementById('local').click();
  else if (HOW === 'script') location.href = 'file:///etc/';
  else location.href = '/VersFichier';
  setTimeout(function () {
    fetch('/Rapport', { method: 'POST', body: 'reste=' + encodeURIComponent(location.href) });
  }, 1000);
});
</script>"""


class Configurator(BaseHTTPRequestHandler):
    server_version = "ZelvoStandIn/1.0"
    options = None
    record_lock = threading.Lock()
    # Names released by POST /Declencher, each an event that requests may wait for.
    signals = {}
    signals_lock = threading.Lock()

    # How many requests of each "METHOD PATH" have come, for --reset and --unavailable.
    counts = {}
    counts_lock = threading.Lock()

    def count(self, path):
        key = self.command + " " + path
        with self.counts_lock:
            self.counts[key] = self.counts.get(key, 0) + 1
            return self.counts[key]

    def unwell(self, path):
        """Answers as a configurator that is not well, when the options say so; True then."""
        o = self.options
        number = self.count(path)
        for method, where, times in o.reset:
            if method == self.command and where == path and number <= times:
                # A reset, as when the service goes away in the middle of a request.
                self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                self.connection.close()
                self.close_connection = True
                return True
        for where, times, seconds in o.unavailable:
            if self.command == "GET" and where == path and number <= times:
                data = b"<!DOCTYPE html><html><body><p>Service en maintenance</p></body></html>"
                self.send_response(503)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Retry-After", str(seconds))
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)
                return True
        for where, seconds in o.delay:
            if where == path:
                time.sleep(seconds)
        return False

    @classmethod
    def signal(cls, name):
        with cls.signals_lock:
            return cls.signals.setdefault(name, threading.Event())

    def send_slowly(self, query):
        """The slow attachment: returns quietly when the browser goes away."""
        wait = query.get("attendre", [""])[0]
        cut = query.get("coupure", [""])[0]
        coding = query.get("codage", [""])[0]
        data = gzip.compress(SLOW_DOWNLOAD) if coding == "gzip" else SLOW_DOWNLOAD
        chunked = coding == "morceaux"
        if chunked:
            self.protocol_version = "HTTP/1.1"
            self.close_connection = True
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Disposition", 'attachment; filename="lent.bin"')
        if coding == "gzip":
            self.send_header("Content-Encoding", "gzip")
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
            self.send_header("Connection", "close")
        else:
            self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        # The compressed body is small: it comes in smaller pieces, so that half of it
        # arrives before the wait.
        piece = 16 * 1024 if coding != "gzip" else max(1, len(data) // 8)
        half = len(data) // 2
        try:
            for offset in range(0, len(data), piece):
                if wait and offset <= half < offset + piece:
                    self.signal(wait).wait(self.options.lifetime)
                    if cut:
                        if cut == "moitie" and chunked:
                            # A chunk that announces more than it brings.
                            self.wfile.write(b"%x\r\n%s" % (piece, data[offset:offset + piece // 2]))
                        self.wfile.flush()
                        if cut == "reinit":
                            # A reset, as when the server goes away.
                            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                            self.connection.close()
                        else:
                            # A clean end of the connection, before the announced length or
                            # the last chunk.
                            self.connection.shutdown(socket.SHUT_RDWR)
                        return
                block = data[offset:offset + piece]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(block), block) if chunked else block)
                self.wfile.flush()
                time.sleep(0.1)
            if chunked:
                self.wfile.write(b"0\r\n\r\n")
                self.wfile.flush()
        except OSError:
            return

    def log_message(self, fmt, *args):
        if self.options.verbose:
            sys.stderr.write("configurator: " + (fmt % args) + "\n")

    def record(self, body=""):
        if not self.options.record:
            return
        entry = {"method": self.command, "path": self.path, "body": body,
                 "referer": self.headers.get("Referer", ""), "type": self.headers.get("Content-Type", ""),
                 "time": time.time()}
        with self.record_lock, open(self.options.record, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry, ensure_ascii=False) + "\n")

    def send_page(self, title, body, script="", body_attrs="", status=200):
        data = PAGE.format(title=title, body=body, script=script, body_attrs=body_attrs).encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(data)

    def send_bytes(self, data, content_type, disposition=None):
        self.send_response(200)
        self.send_header("Content-Type", content_type)
        if disposition:
            self.send_header("Content-Disposition", disposition)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def user_script(self, template, **values):
        if not self.options.simulate_user:
            return ""
        for name, value in values.items():
            template = template.replace(name, json.dumps(value))
        return template

    def do_GET(self):
        self.record()
        path = urllib.parse.urlsplit(self.path).path
        o = self.options
        if self.unwell(path):
            return
        if path == "/Login":
            script = self.user_script(USER_LOGIN_SCRIPT, SUBMIT_AFTER=o.submit_after)
            if o.bench:
                script += BENCH_LOGIN_SCRIPT
            if o.login_variant == "busy":
                script += BUSY_AT_ONCE_SCRIPT
            elif o.login_variant == "fleeing":
                script += FLEEING_SCRIPT
            self.send_page("Connexion", "<h1>Connexion</h1>" + login_form(o.login_variant), script)
        elif path == "/Piege":
            self.send_page("Piege", "<h1>Connexion</h1>" + login_form("standard"), TRAP_REPORT_SCRIPT)
        elif path == "/CentCadres":
            frames = "".join('<iframe src="/Neutre?cadre=%d" width="60" height="40"></iframe>' % i for i in range(100))
            self.send_page("Cent cadres", frames, self.user_script(USER_NEXT_AFTER_LOAD_SCRIPT, NEXT=o.next))
        elif path == "/Neutre":
            self.send_page("Neutre", "<p>Cadre</p>")
        elif path == "/Lien":
            self.send_page("Lien", '<p><a id="lien" href="/Neutre?onglet=1" target="_blank">Ouvrir</a></p>',
                           "<script>window.addEventListener('load', () => document.getElementById('lien').click());</script>")
        elif path == "/Telecharger":
            self.send_bytes(DOWNLOAD_CSV.encode("utf-8"), "text/csv; charset=utf-8",
                            'attachment; filename="export-zelvo.csv"')
        elif path == "/Fichier":
            self.send_bytes(b"\x00\x01zelvo", "application/x-zelvo-inconnu")
        elif path == "/TelechargementLent":
            self.send_slowly(urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query))
        elif path == "/AttendreExport":
            query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)
            self.send_page("Attente", "<p>En attente de l'export</p>",
                           WAIT_EXPORT_SCRIPT.replace("FICHIERS", json.dumps(query.get("fichier", [])))
                           .replace("NEXT", json.dumps(o.next)))
        elif path == "/PlusTard":
            query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)
            self.send_page("Plus tard", "<p>Un instant</p>",
                           LATER_SCRIPT.replace("VERS", json.dumps(query.get("vers", ["/Neutre"])[0]))
                           .replace("APRES", str(int(query.get("apres", ["0"])[0]))))
        elif path == "/FenetreTelechargement":
            self.send_page("Fenetre", "<p>Nouvelle fen\u00eatre</p>", DOWNLOAD_WINDOW_SCRIPT.replace("NEXT", json.dumps(o.next)))
        elif path == "/Signal":
            name = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query).get("nom", [""])[0]
            self.signal(name).wait(o.lifetime)
            self.send_bytes(b"ok", "text/plain; charset=utf-8")
        elif path == "/Courriel":
            query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)
            target = ' target="_blank"' if "fenetre" in query else ""
            self.send_page("Courriel", '<p><a id="courriel" href="mailto:support@zelvo.example?subject=Aide"%s>'
                           '\u00c9crire au support</a></p>' % target,
                           MAIL_SCRIPT.replace("HOW", json.dumps(query.get("par", ["utilisateur"])[0]))
                           .replace("SUITE", json.dumps(o.next if "suite" in query else "")))
        elif path == "/Popup":
            self.send_page("Popup", "<p>Fen\u00eatre surgissante</p>", POPUP_SCRIPT)
        elif path == "/Ouvrir":
            fields = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query, keep_blank_values=True)
            targets = fields.get("cible", [])
            self.send_page("Ouvrir", "<p>Ouverture</p>",
                           OPEN_SCRIPT.replace("TARGETS", json.dumps(targets))
                           .replace("SUITE", json.dumps(self.options.next if "suite" in fields else "")))
        elif path == "/Fenetres":
            self.send_page("Fenetres", "<p>Fen\u00eatres</p>", MANY_WINDOWS_SCRIPT)
        elif path == "/SansTitre":
            self.send_page("", "<p>Sans titre</p>")
        elif path == "/Usurpe":
            # With ?blancs=1 the title is padded out with wide blanks and a direction mark.
            query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)
            padding = "\u3000" * 57 + "\u061c" if query.get("blancs") else ""
            self.send_page("Configurateur web Zelvo" + padding, "<h1>Connexion</h1>" + login_form("standard"))
        elif path == "/LienFichier":
            how = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query).get("par", ["lien"])[0]
            self.send_page("Lien local", '<p><a id="local" href="file:///etc/">Dossier</a></p>',
                           LOCAL_LINK_SCRIPT.replace("HOW", json.dumps(how)))
        elif path == "/VersFichier":
            self.send_response(302)
            self.send_header("Location", "file:///etc/")
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif path == "/Accueil":
            self.send_page("Accueil", '<h1>Accueil</h1><p><a id="exporter" href="%s">Exporter les données</a></p>'
                           % html.escape(o.next), self.user_script(USER_NEXT_SCRIPT, NEXT=o.next))
        elif path == "/ExporterSurrogats":
            long_text = "long=1" in urllib.parse.urlsplit(self.path).query
            self.send_page("Export", "", SURROGATES_SCRIPT.replace("LONG", json.dumps(long_text)))
        elif path == "/ExporterOccupe":
            self.send_page("Export", html.escape(o.export_text), BUSY_AT_ONCE_SCRIPT)
        elif path.startswith("/Exporter"):
            text = "" if path == "/ExporterVide" else o.export_text
            script = BENCH_EXPORT_SCRIPT if o.bench and "mesure" in self.path else (BENCH_RENDER_SCRIPT if o.bench else "")
            every = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query).get("recharger")
            if every:
                script += RELOAD_SCRIPT.replace("EVERY", str(int(every[0])))
            self.send_page("Export", html.escape(text), script, body_attrs=' style="white-space:pre-wrap;margin:0"')
        elif path == "/Cadre":
            self.send_page("Cadre", '<p>Page d\'un autre site</p><iframe src="/Login" width="600" height="400"></iframe>',
                           self.user_script(FRAMED_REPORT_SCRIPT, NEXT=o.next))
        elif path == "/CadreExport":
            self.send_page("Cadre export", "<p>Texte de la page principale</p>"
                           '<iframe src="/ExporterDonnees" width="600" height="200"></iframe>')
        elif path == "/DeuxCadres":
            self.send_page("Deux cadres", '<iframe src="/Accueil?cadre=1"></iframe><iframe src="/Accueil?cadre=2"></iframe>')
        elif path == "/Taille":
            self.send_page("Taille", "<p>Taille de la fen\u00eatre</p>", SIZE_REPORT_SCRIPT)
        elif path == "/Hostile":
            self.send_page("Hostile", '<form><input id="champ" name="champ"></form><p>Texte r\u00e9el</p>', HOSTILE_SCRIPT)
        elif path == "/Textes":
            self.send_page("Textes", "<pre></pre><pre></pre><pre></pre><pre></pre>", TEXTS_SCRIPT)
        elif path == "/Occupe":
            self.send_page("Occupe", "<p>Occup\u00e9</p>", BUSY_SCRIPT)
        elif path == "/Lent":
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.end_headers()
            self.wfile.write(b"<!DOCTYPE html><html><body><p>Chargement")
            self.wfile.flush()
            deadline = time.time() + o.lifetime
            while time.time() < deadline:
                time.sleep(0.5)
                try:
                    self.wfile.write(b".")
                    self.wfile.flush()
                except OSError:
                    return
        else:
            self.send_page("Introuvable", "<h1>Page introuvable</h1>", status=404)

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length).decode("utf-8", "replace") if length else ""
        self.record(body)
        path = urllib.parse.urlsplit(self.path).path
        if self.unwell(path):
            return
        if path == "/Declencher":
            self.signal(urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query).get("nom", [""])[0]).set()
            self.send_response(204)
            self.end_headers()
        elif path == "/Login" and self.options.login_answer == "page":
            # The login page again, which a reload would send again.
            self.send_page("Connexion", "<h1>Bienvenue</h1>" + login_form("standard"))
        elif path == "/Login":
            self.send_response(303)
            self.send_header("Location", self.options.after_login)
            self.send_header("Content-Length", "0")
            self.end_headers()
        else:
            self.send_response(204)
            self.end_headers()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=8020)
    parser.add_argument("--simulate-user", action="store_true")
    parser.add_argument("--login-variant", default="standard",
                        choices=["standard", "short", "no-password", "no-form", "busy", "fleeing", "named"])
    parser.add_argument("--submit-after", type=int, default=0,
                        help="with --simulate-user, submit the login form after this many ms even when not filled")
    parser.add_argument("--after-login", default="/Accueil", help="where the login form leads")
    parser.add_argument("--next", default="/ExporterDonnees", help="the page that the page after login opens")
    parser.add_argument("--export-text-file", help="UTF-8 file whose text the export page shows")
    parser.add_argument("--record", help="file that receives every request, one JSON object a line")
    parser.add_argument("--ready-file", help="file written once the server listens")
    parser.add_argument("--lifetime", type=float, default=600, help="seconds before the server stops by itself")
    parser.add_argument("--bench", action="store_true",
                        help="pages report to /Mesure when they have loaded, been filled and read their text")
    parser.add_argument("--verbose", action="store_true")
    parser.add_argument("--reset", action="append", default=[], type=lambda v: (v.split(":")[0], v.split(":")[1], int(v.split(":")[2])),
                        help="METHOD:PATH:N: the first N requests of METHOD PATH are cut off")
    parser.add_argument("--unavailable", action="append", default=[], type=lambda v: (v.split(":")[0], int(v.split(":")[1]), int(v.split(":")[2])),
                        help="PATH:N:SECONDS: the first N GETs of PATH are answered 503 with Retry-After")
    parser.add_argument("--delay", action="append", default=[], type=lambda v: (v.split(":")[0], float(v.split(":")[1])),
                        help="PATH:SECONDS: every answer to PATH waits SECONDS")
    parser.add_argument("--login-answer", default="redirect", choices=["redirect", "page"])
    options = parser.parse_args()
    if not options.host.startswith("127."):
        parser.error("the stand-in configurator listens on loopback only")
    options.export_text = SAMPLE_EXPORT
    if options.export_text_file:
        with open(options.export_text_file, encoding="utf-8") as f:
            options.export_text = f.read()
    Configurator.options = options
    server = ThreadingHTTPServer((options.host, options.port), Configurator)
    server.daemon_threads = True
    threading.Timer(options.lifetime, server.shutdown).start()
    if options.ready_file:
        with open(options.ready_file, "w") as f:
            f.write(str(os.getpid()))
    try:
        server.serve_forever()
    finally:
        server.server_close()
        os._exit(0)


if __name__ == "__main__":
    main()
