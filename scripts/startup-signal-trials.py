#!/usr/bin/env python3
"""Starts the built program several times at once, sends each two termination signals 0.1 s
apart (the first at a random moment of the 0.4 s after its handler is in place, each a random one
of TERM, INT and HUP) and counts the programs that did not end through the orderly quit. A manual
check for lost start-up signals, not a test: it depends on timing.

Each program gets a private HOME (or, with --shared-home, one for all) and a configuration that
points at a small answering server on 127.0.0.1 (sign-in and an empty sync), registered through
the test driver plugin, so build it first (tests_host builds it). The homes of programs that
failed are kept and named; a crash leaves its core there. For the window system, run it as
QT_QPA_PLATFORM=xcb xvfb-run -a scripts/startup-signal-trials.py.

  scripts/startup-signal-trials.py [--build build] [--trials 100] [--at-once 3]
"""
import argparse
import json
import os
import random
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class Answers(BaseHTTPRequestHandler):
    login_delay = 0.0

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
            time.sleep(Answers.login_delay)
            self.answer({"access": "tok", "refresh": "ref"})
        elif path.endswith("/sync/push"):
            self.answer({"cursor": 1})
        else:
            self.answer({})


def write_config(folder, base_url, rcc):
    config = {"api_base_url": base_url, "api_auth_email": "me@example.com", "api_auth_password": "secret",
              "logging": {"enabled": True, "log_directory": "~/logs",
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


def caught_term(pid):
    """True once the process catches SIGTERM (its handler is installed)."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("SigCgt:"):
                    return bool(int(line.split()[1], 16) & (1 << (signal.SIGTERM - 1)))
    except OSError:
        pass
    return False


def start(program, plugin_dir, scratch, config_rcc, home=None):
    home = home or tempfile.mkdtemp(dir=scratch)
    for sub in ("home/Documents", "config", "data", "cache", "runtime"):
        os.makedirs(os.path.join(home, sub), exist_ok=True)
    os.chmod(os.path.join(home, "runtime"), 0o700)
    env = dict(os.environ)
    env.update({"HOME": os.path.join(home, "home"), "XDG_CONFIG_HOME": os.path.join(home, "config"),
                "XDG_DATA_HOME": os.path.join(home, "data"), "XDG_CACHE_HOME": os.path.join(home, "cache"),
                "XDG_RUNTIME_DIR": os.path.join(home, "runtime"), "QT_QPA_PLATFORM": env.get("QT_QPA_PLATFORM", "offscreen"),
                "QT_PLUGIN_PATH": plugin_dir, "QT_QPA_GENERIC_PLUGINS": "corvanta_test_driver:idle",
                "CORVANTA_TEST_CONFIG_RCC": config_rcc,
                "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(home, "no-bus")})
    err = open(os.path.join(home, "stderr"), "w")
    # A crash leaves its core in the program's home.
    process = subprocess.Popen([program], env=env, cwd=home, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=err, preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_CORE, (-1, -1)))
    return process, home


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--trials", type=int, default=100)
    parser.add_argument("--at-once", type=int, default=3)
    parser.add_argument("--login-delay", type=float, default=0.0, help="seconds the sign-in answer takes")
    parser.add_argument("--signed-out", action="store_true", help="no backend answers: the sign-in page")
    parser.add_argument("--shared-home", action="store_true", help="the programs share one HOME, as one user's")
    parser.add_argument("--bound", type=float, default=60.0, help="seconds a program may take to end")
    args = parser.parse_args()
    program = os.path.abspath(os.path.join(args.build, "bin/Corvanta"))
    plugin_dir = os.path.abspath(os.path.join(args.build, "tests/plugins"))

    Answers.login_delay = args.login_delay
    server = ThreadingHTTPServer(("127.0.0.1", 0), Answers)
    server.handle_error = lambda request, address: None  # a program that quits mid-answer
    threading.Thread(target=server.serve_forever, daemon=True).start()
    scratch = tempfile.mkdtemp(prefix="signal-trials-")
    # --signed-out: a backend that refuses connections, so the programs stay at the sign-in page.
    port = 9 if args.signed_out else server.server_address[1]
    write_config(scratch, "http://127.0.0.1:%d" % port, find_rcc())
    config_rcc = os.path.join(scratch, "config.rcc")

    failures = []
    signals = [signal.SIGTERM, signal.SIGINT, signal.SIGHUP]
    for trial in range(args.trials):
        shared = tempfile.mkdtemp(dir=scratch) if args.shared_home else None
        started = [start(program, plugin_dir, scratch, config_rcc, shared) for _ in range(args.at_once)]
        # Each program's signals: the first at a random moment of the 0.4 s after its handler is
        # in place (earlier, the signal simply ends the process), the second 0.1 s later.
        first = [random.uniform(0.0, 0.4) for _ in started]
        pending = [None] * len(started)
        deadline = time.monotonic() + args.bound
        while time.monotonic() < deadline:
            now = time.monotonic()
            busy = False
            for i, (process, _) in enumerate(started):
                if process.poll() is not None:
                    continue
                if pending[i] is None:
                    if caught_term(process.pid):
                        pending[i] = [now + first[i], now + first[i] + 0.1]
                    busy = True
                    continue
                while pending[i] and pending[i][0] <= now:
                    pending[i].pop(0)
                    process.send_signal(random.choice(signals))
                busy = busy or bool(pending[i])
            if not busy:
                break
            time.sleep(0.002)
        for i, (process, home) in enumerate(started):
            try:
                code = process.wait(timeout=args.bound)
            except subprocess.TimeoutExpired:
                code = None
                process.kill()
                process.wait()
            log_path = os.path.join(home, "home/logs/app.log")
            log = open(log_path).read() if os.path.exists(log_path) else ""
            # Programs sharing a home share one log, which each one's logger may start afresh:
            # there only the exit code tells.
            if code != 0 or (not args.shared_home and '"app.quit.finished"' not in log):
                failures.append(home)
                print("trial %d program %d: exit %s, signals at %.3f s, home %s" % (trial, i, code, first[i], home))
                continue
            if not args.shared_home:
                shutil.rmtree(home, ignore_errors=True)
        print("trial %d: %d failures so far" % (trial + 1, len(failures)), flush=True)
    server.shutdown()
    print("%d of %d programs did not end through the orderly quit" % (len(failures), args.trials * args.at_once))
    if not failures:
        shutil.rmtree(scratch, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
