#!/usr/bin/env python3
"""The server of ./play.sh --web, run alone on ports it is given:
python3 serve_web_test.py SERVE_WEB_PY"""
import os
import signal
import socket
import subprocess
import sys
import tempfile
import unittest
import urllib.parse
import urllib.request

SCRIPT = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(__file__), "..", "tools", "serve_web.py")


def listening(port):
    s = socket.socket()
    s.bind(("127.0.0.1", port))
    s.listen()
    return s


def two_free_ports():
    """A free port P whose next one is free too."""
    for _ in range(50):
        with socket.socket() as a:
            a.bind(("127.0.0.1", 0))
            port = a.getsockname()[1]
            if port >= 65535:
                continue
            try:
                with socket.socket() as b:
                    b.bind(("127.0.0.1", port + 1))
            except OSError:
                continue
            return port
    raise RuntimeError("no two free ports in a row")


class Served:
    """The server started on `folder`, its first line read."""

    def __init__(self, folder, *args):
        self.process = subprocess.Popen([sys.executable, SCRIPT, folder, *args],
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.line = self.process.stdout.readline()

    def url(self):
        return self.line.split(": ", 1)[1].split()[0]

    def stop(self, signum=signal.SIGINT):
        self.process.send_signal(signum)
        code = self.process.wait(timeout=10)
        self.process.stdout.close()
        self.process.stderr.close()
        return code


class ServeWeb(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        for name, data in (("index.html", b"<!DOCTYPE html>"), ("page.js", b"'use strict';"),
                           ("korvand2.wasm", b"\0asm\1\0\0\0")):
            with open(os.path.join(self.folder.name, name), "wb") as f:
                f.write(data)
        self.addCleanup(self.folder.cleanup)

    def serve(self, *args):
        served = Served(self.folder.name, *args)
        self.addCleanup(lambda: served.process.poll() is None and served.stop(signal.SIGKILL))
        return served

    def test_types_and_address(self):
        port = two_free_ports()
        served = self.serve(f"--port={port}", "e&x=<script>")
        address = served.url()
        self.assertNotIn("<", served.line)
        self.assertNotIn("&x", served.line)
        parts = urllib.parse.urlsplit(address)
        self.assertEqual((parts.hostname, parts.port, parts.path), ("127.0.0.1", port, "/"))
        self.assertEqual(urllib.parse.parse_qs(parts.query), {"settings": ["e&x=<script>"]})
        for name, expected in (("", "text/html"), ("page.js", "text/javascript"),
                               ("korvand2.wasm", "application/wasm")):
            with urllib.request.urlopen(f"http://127.0.0.1:{port}/{name}") as r:
                self.assertEqual(r.headers.get_content_type(), expected, name)
        with self.assertRaises(urllib.error.HTTPError) as missing:
            urllib.request.urlopen(f"http://127.0.0.1:{port}/../../etc/passwd")
        self.assertEqual(missing.exception.code, 404)
        missing.exception.close()

    def test_no_settings_no_query(self):
        port = two_free_ports()
        self.assertEqual(self.serve(f"--port={port}").url(), f"http://127.0.0.1:{port}/")

    def test_port_taken_takes_the_next(self):
        port = two_free_ports()
        with listening(port):
            served = self.serve(f"--port={port}")
            self.assertEqual(urllib.parse.urlsplit(served.url()).port, port + 1)

    def test_signals_end_it_with_their_status(self):
        for signum, code in ((signal.SIGINT, 130), (signal.SIGTERM, 143), (signal.SIGHUP, 129)):
            served = self.serve(f"--port={two_free_ports()}")
            self.assertTrue(served.line.startswith("korvand2 in a browser: "), served.line)
            self.assertEqual(served.stop(signum), code, signal.Signals(signum).name)

    def test_bad_arguments(self):
        for args, message in (
                (["--port=abc"], "--port takes a port number from 1 to 65535, not 'abc'"),
                (["--port="], "not ''"),
                (["--port=0"], "not '0'"),
                (["--port=65536"], "not '65536'"),
                (["--port=-1"], "not '-1'"),
                (["--port=80 80"], "not '80 80'"),
                (["--port=\u0663"], "not '\u0663'"),
                (["--host=0.0.0.0"], "unknown option '--host=0.0.0.0'"),
                (["e", "2"], "one settings word only")):
            for check in ([], ["--check"]):
                run = subprocess.run([sys.executable, SCRIPT, *check, self.folder.name, *args],
                                     capture_output=True, text=True, timeout=10)
                self.assertEqual(run.returncode, 2, args)
                self.assertEqual(run.stdout, "", args)
                self.assertEqual(len(run.stderr.splitlines()), 1, run.stderr)
                self.assertIn(message, run.stderr, args)

    def test_check_alone_serves_nothing(self):
        run = subprocess.run([sys.executable, SCRIPT, "--check", "--port=8470", "/nonexistent", "e"],
                             capture_output=True, text=True, timeout=10)
        self.assertEqual((run.returncode, run.stdout, run.stderr), (0, "", ""))

    def test_no_page_in_folder(self):
        run = subprocess.run([sys.executable, SCRIPT, f"--port={two_free_ports()}", "/nonexistent"],
                             capture_output=True, text=True, timeout=10)
        self.assertEqual(run.returncode, 1)
        self.assertEqual(run.stdout, "")
        self.assertEqual(len(run.stderr.splitlines()), 1, run.stderr)


if __name__ == "__main__":
    unittest.main()
