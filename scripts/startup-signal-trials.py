#!/usr/bin/env python3
"""Starts the built program several times at once, sends each two termination signals 0.1 s
apart at a random moment of its first 0.4 s, and counts the programs that did not end through
the orderly quit. A manual check for lost start-up signals, not a test: it depends on timing.

The homes of programs that failed are kept (and named). Each program gets a private HOME and the packaged configuration of a small answering server on
127.0.0.1 (sign-in and an empty sync), registered through the test driver plugin.

  scripts/startup-signal-trials.py [--build build] [--trials 100] [--at-once 3]
"""
import argparse
import json
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class Answers(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def answer(self, body):
        data = json.dumps(body).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        path = self.path.split("?")[0]
        if path.endswith("/auth/me"):
            self.answer({"id": "u1", "email": "me@example.com"})
        elif path.endswith("/app/version-policy"):
            self.answer({"version_check_enabled": False})
        elif path.endswith("/sync/changes"):
            self.answer({"cursor": 1, "upserts": {}, "deletes": {}, "has_more": False})
        else:
            self.answer({})

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        self.rfile.read(length)
        path = self.path.split("?")[0]
        if path.endswith("/auth/login"):
            self.answer({"access": "tok", "refresh": "ref"})
        elif path.endswith("/sync/push"):
            self.answer({"cursor": 1})
        else:
            self.answer({})


def write_config(folder, base_url, rcc):
    config = {"api_base_url": base_url, "api_auth_email": "me@example.com", "api_auth_password": "secret",
              "logging": {"enabled": True, "log_directory": os.path.join(folder, "logs"),
                          "log_file_name": "app.log"}}
    with open(os.path.join(folder, "app_config.json"), "w") as f:
        json.dump(config, f)
    with open(os.path.join(folder, "build_overrides.json"), "w") as f:
        f.write("{}\n")
    with open(os.path.join(folder, "config.qrc"), "w") as f:
        f.write('<RCC><qresource prefix="/assets/config"><file alias="app_config.json">app_config.json</file>'
                '<file alias="build_overrides.json">build_overrides.json</file></qresource></RCC>\n')
    subprocess.run([rcc, "--binary", "-o", os.path.join(folder, "config.rcc"), os.path.join(folder, "config.qrc")],
                   cwd=folder, check=True)


def find_rcc():
    for candidate in ("/usr/lib/qt6/libexec/rcc", "/usr/lib/x86_64-linux-gnu/qt6/libexec/rcc", shutil.which("rcc")):
        if candidate and os.path.exists(candidate):
            return candidate
    sys.exit("rcc not found")


def start(program, plugin_dir, scratch, config_rcc):
    home = tempfile.mkdtemp(dir=scratch)
    for sub in ("home/Documents", "config", "data", "cache", "runtime"):
        os.makedirs(os.path.join(home, sub))
    os.chmod(os.path.join(home, "runtime"), 0o700)
    env = dict(os.environ)
    env.update({"HOME": os.path.join(home, "home"), "XDG_CONFIG_HOME": os.path.join(home, "config"),
                "XDG_DATA_HOME": os.path.join(home, "data"), "XDG_CACHE_HOME": os.path.join(home, "cache"),
                "XDG_RUNTIME_DIR": os.path.join(home, "runtime"), "QT_QPA_PLATFORM": env.get("QT_QPA_PLATFORM", "offscreen"),
                "QT_PLUGIN_PATH": plugin_dir, "QT_QPA_GENERIC_PLUGINS": "corvanta_test_driver:idle",
                "CORVANTA_TEST_CONFIG_RCC": config_rcc,
                "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(home, "no-bus")})
    err = open(os.path.join(home, "stderr"), "w")
    process = subprocess.Popen([program], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err)
    return process, home


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--trials", type=int, default=100)
    parser.add_argument("--at-once", type=int, default=3)
    parser.add_argument("--bound", type=float, default=60.0, help="seconds a program may take to end")
    args = parser.parse_args()
    program = os.path.abspath(os.path.join(args.build, "src/host/Corvanta"))
    plugin_dir = os.path.abspath(os.path.join(args.build, "tests/plugins"))

    server = ThreadingHTTPServer(("127.0.0.1", 0), Answers)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    scratch = tempfile.mkdtemp(prefix="signal-trials-")
    write_config(scratch, "http://127.0.0.1:%d" % server.server_address[1], find_rcc())
    config_rcc = os.path.join(scratch, "config.rcc")

    failures = []
    early = 0
    signals = [signal.SIGTERM, signal.SIGINT, signal.SIGHUP]
    for trial in range(args.trials):
        started = [start(program, plugin_dir, scratch, config_rcc) for _ in range(args.at_once)]
        t0 = time.monotonic()
        first = [random.uniform(0.0, 0.4) for _ in started]
        sends = sorted([(at, i) for i, at in enumerate(first)] + [(at + 0.1, i) for i, at in enumerate(first)])
        for at, i in sends:
            time.sleep(max(0.0, t0 + at - time.monotonic()))
            process = started[i][0]
            if process.poll() is None:
                process.send_signal(random.choice(signals))
        for i, (process, home) in enumerate(started):
            try:
                code = process.wait(timeout=args.bound)
            except subprocess.TimeoutExpired:
                code = None
                process.kill()
                process.wait()
            log_path = os.path.join(home, "logs/app.log")
            log = open(log_path).read() if os.path.exists(log_path) else ""
            if code is not None and code < 0:
                # Ended by the signal itself: it came before main() installed the handler.
                early += 1
            elif code != 0 or '"app.quit.finished"' not in log:
                failures.append(home)
                print("trial %d program %d: exit %s, signals at %.3f s, home %s" % (trial, i, code, first[i], home))
                continue
            shutil.rmtree(home, ignore_errors=True)
        print("trial %d: %d failures so far" % (trial + 1, len(failures)), flush=True)
    server.shutdown()
    print("%d of %d programs did not end through the orderly quit (%d ended by a signal before main)"
          % (len(failures), args.trials * args.at_once, early))
    if not failures:
        shutil.rmtree(scratch, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
