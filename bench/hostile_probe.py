#!/usr/bin/python3
"""Measures what a client without an account can do to dorvan-memberd, on loopback:
log bytes a second under a flood of bad frames, store growth under a flood of logins on a
locked ID, a good login's latency from another address under a login flood, and connections
one address can hold. Run it against two builds to compare them:

    bench/hostile_probe.py build/release/server [--seconds 30]
"""
import argparse, os, re, socket, subprocess, sys, tempfile, threading, time, zlib

def frame(code, fields):
    body = "".join(f"{k}={v}\r\n" for k, v in fields).encode("cp949")
    return code.encode() + zlib.compress(body) + b"<End>"

def login(i, pw="guess"):
    return frame("100001", [("아이디", i), ("암호", pw)])

class Server:
    def __init__(self, bindir, tmp, extra=()):
        self.db = os.path.join(tmp, "m.sqlite")
        self.log = os.path.join(tmp, "memberd.log")
        subprocess.run([os.path.join(bindir, "dorvan-admin"), "--db", self.db, "user", "add", "kim"],
                       input=b"secret99\n", check=True, capture_output=True)
        self.proc = subprocess.Popen([os.path.join(bindir, "dorvan-memberd"), "--listen", "127.0.0.1:0",
                                      "--db", self.db, *extra], stderr=open(self.log, "wb"))
        for _ in range(300):
            m = re.search(r"\(port (\d+)\)", open(self.log, encoding="utf-8", errors="replace").read())
            if m:
                self.port = int(m.group(1)); return
            time.sleep(0.1)
        raise SystemExit("memberd did not start")
    def connect(self, source=None):
        s = socket.socket()
        if source:
            s.bind((source, 0))
        s.connect(("127.0.0.1", self.port))
        return s
    def stop(self):
        self.proc.terminate(); self.proc.wait(60)

_pending = {}

def read_frame(s, timeout):
    """The next reply frame on s; bytes after it are kept for the next call."""
    s.settimeout(timeout); buf = _pending.pop(s.fileno(), b"")
    while True:
        i = buf.find(b"<End>", 2)
        if i >= 0:
            _pending[s.fileno()] = buf[i + 5:]
            return buf[:i]
        chunk = s.recv(65536)
        if not chunk:
            return None
        buf += chunk

def log_flood(bindir, seconds):
    with tempfile.TemporaryDirectory() as tmp:
        srv = Server(bindir, tmp); s = srv.connect()
        before = os.path.getsize(srv.log); sent = 0; chunk = b"abcdef<End>" * 10000
        end = time.time() + seconds
        while time.time() < end:
            s.sendall(chunk); sent += len(chunk)
        s.sendall(frame("120001", [])); read_frame(s, 120)
        grown = os.path.getsize(srv.log) - before; srv.stop()
        return grown / seconds, sent / seconds

def locked_flood(bindir, seconds):
    with tempfile.TemporaryDirectory() as tmp:
        srv = Server(bindir, tmp); s = srv.connect()
        for _ in range(5):
            s.sendall(login("kim")); read_frame(s, 30)
        size = lambda: sum(os.path.getsize(os.path.join(tmp, f)) for f in os.listdir(tmp) if f.startswith("m.sqlite"))
        before = size(); end = time.time() + seconds
        while time.time() < end:
            s.sendall(login("kim") * 32)
            for _ in range(32):
                read_frame(s, 30)
        after = size(); srv.stop()
        return before, after

def login_flood(bindir):
    with tempfile.TemporaryDirectory() as tmp:
        srv = Server(bindir, tmp, ["--workers", "2"]); flood = []
        for c in range(40):
            s = srv.connect(); flood.append(s)
            s.sendall(b"".join(login(f"ghost{c}-{i}") for i in range(30)))
        time.sleep(1)
        good = srv.connect("127.0.0.2"); t = time.time()
        good.sendall(login("kim", "secret99"))
        try:
            ok = read_frame(good, 120) is not None
        except TimeoutError:
            ok = False
        latency = time.time() - t
        for s in flood:
            s.close()
        srv.stop()
        return f"{latency:.2f} s" if ok else "no reply within 120 s"

def held(bindir, n):
    with tempfile.TemporaryDirectory() as tmp:
        srv = Server(bindir, tmp); socks = []
        for _ in range(n):
            try:
                socks.append(srv.connect())
            except OSError:
                break
        time.sleep(2)
        alive = 0
        for s in socks:
            s.setblocking(False)
            try:
                alive += s.recv(1) != b""
            except BlockingIOError:
                alive += 1
            except OSError:
                pass
        for s in socks:
            s.close()
        srv.stop()
        return alive

def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("bindir"); p.add_argument("--seconds", type=int, default=30)
    p.add_argument("--skip", default="", help="comma-separated: log,store,login,held")
    a = p.parse_args()
    skip = a.skip.split(",")
    if "log" not in skip:
        rate, sent = log_flood(a.bindir, 5)
        print(f"log under a bad-frame flood: {rate/1e6:.2f} MB/s of log for {sent/1e6:.1f} MB/s sent")
    if "store" not in skip:
        b, after = locked_flood(a.bindir, a.seconds)
        print(f"store under {a.seconds} s of logins on a locked ID: {b/1e3:.0f} KB -> {after/1e3:.0f} KB")
    if "login" not in skip:
        print(f"good login from another address under a 1,200-login flood: {login_flood(a.bindir)}")
    if "held" not in skip:
        print(f"silent connections one address holds (of 2,000 opened): {held(a.bindir, 2000)}")

if __name__ == "__main__":
    main()
