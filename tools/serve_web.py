#!/usr/bin/env python3
"""serve_web.py [--check] [--port=N] FOLDER [SETTINGS]

Serves the web page's FOLDER on 127.0.0.1 until Ctrl-C and prints its address,
the settings word in its query. The port is N (default 8470) or, when that one
is taken, the first free one of the next 19, so the address stays the same from
one start to the next. --check only checks the arguments (./play.sh --web checks
them before it builds). Bad arguments: one line, exit 2; no port to be had:
exit 1; ended by a signal: 128 + its number, 130 for Ctrl-C.
"""
import functools
import http.server
import os
import signal
import sys
import urllib.parse

DEFAULT_PORT = 8470
PORTS_TRIED = 20
# Browsers compile WebAssembly as it streams in only when it comes as
# application/wasm; the system's own type table may not know the suffix.
TYPES = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".wasm": "application/wasm",
    ".png": "image/png",
}
NAME = os.path.basename(sys.argv[0])


class UsageError(Exception):
    pass


def parse(args):
    check, port, words = False, DEFAULT_PORT, []
    for arg in args:
        if arg == "--check":
            check = True
        elif arg.startswith("--port="):
            value = arg[len("--port="):]
            if not (value.isascii() and value.isdigit()) or not 1 <= int(value) <= 65535:
                raise UsageError(f"--port takes a port number from 1 to 65535, not '{value}'")
            port = int(value)
        elif arg.startswith("--"):
            raise UsageError(f"unknown option '{arg}' (options: --port=N)")
        else:
            words.append(arg)
    if not words:
        raise UsageError("no folder to serve given")
    if len(words) > 2:
        raise UsageError(f"one settings word only, not '{' '.join(words[1:])}'")
    return check, port, words[0], words[1] if len(words) == 2 else ""


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, **TYPES}

    def end_headers(self):
        # A page rebuilt while the server runs is what the next load gets.
        self.send_header("Cache-Control", "no-cache")
        super().end_headers()

    def log_message(self, *args):
        pass


class Server(http.server.ThreadingHTTPServer):
    # Another server on the same port is a port taken, never one shared.
    allow_reuse_port = False


def open_server(folder, first_port):
    handler = functools.partial(Handler, directory=folder)
    last_error = None
    for port in range(first_port, min(first_port + PORTS_TRIED, 65536)):
        try:
            return Server(("127.0.0.1", port), handler)
        except OSError as e:
            last_error = e
    last = min(first_port + PORTS_TRIED, 65536) - 1
    raise OSError(f"no port to serve on from {first_port} to {last}: {last_error.strerror}")


def stop(signum, frame):
    raise SystemExit(128 + signum)


def main():
    try:
        check, port, folder, settings = parse(sys.argv[1:])
    except UsageError as e:
        print(f"{NAME}: {e}", file=sys.stderr)
        return 2
    if check:
        return 0
    if not os.path.isfile(os.path.join(folder, "index.html")):
        print(f"{NAME}: no index.html in '{folder}' to serve", file=sys.stderr)
        return 1
    for signum in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, stop)
    try:
        server = open_server(folder, port)
    except OSError as e:
        print(f"{NAME}: {e}", file=sys.stderr)
        return 1
    query = "?" + urllib.parse.urlencode({"settings": settings}) if settings else ""
    url = f"http://127.0.0.1:{server.server_port}/{query}"
    try:
        print(f"korvand2 in a browser: {url}  (Ctrl-C stops)", flush=True)
        server.serve_forever()
    finally:
        server.server_close()


if __name__ == "__main__":
    sys.exit(main())
