#!/usr/bin/python3
"""The launcher as a screen reader user meets it: the real dorvan on a private X server, with a
window manager, in a D-Bus session of its own with the accessibility bus on (the AT-SPI
registry of at-spi2-core), read through pyatspi as Orca reads it and driven with key events
only (xdotool key and type, which go to whichever window has the keyboard focus).

Run it inside its own session bus:
  dbus-run-session -- /usr/bin/python3 accessibility_bus_test.py BUILD_DIR SOURCE_DIR

Each test starts its own membership server (dorvan-memberd on a loopback address of its own, on
the launcher's fixed port), its own update FTP server where it needs one, and the launcher in a
fresh folder. A failing test prints the launcher's, the servers' and the registry's output.
"""

import os
import random
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import warnings
import zipfile
import zlib

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402

import pyatspi  # noqa: E402

BUILD_DIR = ""
SOURCE_DIR = ""
LOGIN_TITLE = "Dorvan 로그인"
WAIT = 30.0  # seconds; every wait is for a condition, this is only its limit
UPDATE_USER, UPDATE_PASSWORD = "OKS_ZL", "8647"
# What a screen reader listens for: windows coming up, and the keyboard focus moving.
EVENTS = ("window:activate", "object:state-changed:focused")


# --- waiting and reading the bus ------------------------------------------------------------


def pump(seconds=0.05):
    """Lets the bus deliver what it has (events come through GLib's main context)."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        while context.pending():
            context.iteration(False)
        time.sleep(0.01)


def wait_for(what, condition, timeout=WAIT):
    """Waits until condition() returns something true, and returns it; fails naming `what` (a
    text, or a function that says what was there instead when the time is up)."""
    end = time.monotonic() + timeout
    last_error = None
    while time.monotonic() < end:
        try:
            value = condition()
            if value:
                return value
        except GLib.Error as e:  # an object that went away while it was read
            last_error = e
        pump()
    if callable(what):
        what = what()
    raise AssertionError("timed out waiting for %s%s"
                         % (what, " (%s)" % last_error if last_error else ""))


def children(acc):
    """The children still there (one that went away meanwhile reads as None)."""
    try:
        found = [acc.getChildAtIndex(i) for i in range(acc.childCount)]
    except GLib.Error:
        return []
    return [c for c in found if c is not None]


def walk(acc):
    yield acc
    for child in children(acc):
        if child is not None:
            yield from walk(child)


def states(acc):
    return acc.getState()


def has_state(acc, state):
    return states(acc).contains(state)


def role(acc):
    return acc.getRole()


def describe(acc):
    return "%s %r" % (acc.getRoleName(), acc.name)


def text_of(acc):
    """What a label shows, through the Text interface (what Orca reads), else its name."""
    try:
        t = acc.queryText()
        return t.getText(0, t.characterCount)
    except NotImplementedError:
        return acc.name


def labelled_by(acc):
    names = []
    for relation in acc.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            names += [relation.getTarget(i).name for i in range(relation.getNTargets())]
    return names


# --- the programs ---------------------------------------------------------------------------


class Programs:
    """The X server, the window manager, the membership server, the FTP server, the launcher."""

    def __init__(self, test):
        self.test = test
        self.dir = tempfile.mkdtemp(prefix="dorvan-a11y-")
        self.app_dir = os.path.join(self.dir, "app")
        os.mkdir(self.app_dir)
        self.store = os.path.join(self.dir, "members.sqlite")
        self.host = "127.%d.%d.%d" % (random.randint(1, 254), random.randint(1, 254),
                                      random.randint(2, 254))
        self.procs = {}
        self.logs = {}
        self.settings = {"SERVER": {"SERVER": self.host}}

    # Files of the run

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def log(self, name):
        try:
            with open(self.logs[name], encoding="utf-8", errors="replace") as f:
                return f.read()
        except (KeyError, OSError):
            return ""

    def write_settings(self):
        lines = []
        for section, values in self.settings.items():
            lines.append("[%s]" % section)
            lines += ["%s=%s" % kv for kv in values.items()]
        with open(os.path.join(self.app_dir, "ZUL_Dorvan.ini"), "w", encoding="cp949",
                  newline="\r\n") as f:
            f.write("\n".join(lines) + "\n")

    def start(self, name, args, env=None):
        out = self.path(name + ".log")
        self.logs[name] = out
        with open(out, "ab") as f:
            self.procs[name] = subprocess.Popen(
                args, stdout=f, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, env=env,
                start_new_session=True)
        return self.procs[name]

    def stop(self, name, sig=signal.SIGTERM):
        p = self.procs.pop(name, None)
        if p is None or p.poll() is not None:
            return p.returncode if p else None
        p.send_signal(sig)
        try:
            return p.wait(20)
        except subprocess.TimeoutExpired:
            p.kill()
            return p.wait(20)

    def admin(self, *args, stdin=b""):
        r = subprocess.run(
            [os.path.join(BUILD_DIR, "server", "dorvan-admin"), "--db", self.store, *args],
            input=stdin, capture_output=True, timeout=60)
        self.test.assertEqual(r.returncode, 0,
                              "dorvan-admin %s: %s" % (" ".join(args), r.stderr.decode()))
        return r.stdout.decode()

    # The display

    def start_display(self):
        read, write = os.pipe()
        out = self.path("xvfb.log")
        self.logs["xvfb"] = out
        with open(out, "ab") as f:
            self.procs["xvfb"] = subprocess.Popen(
                ["/usr/bin/Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24",
                 "-noreset", "-nolisten", "tcp"],
                stdout=f, stderr=f, pass_fds=(write,), start_new_session=True)
        os.close(write)
        number = b""
        with os.fdopen(read, "rb") as r:
            while not number.endswith(b"\n"):
                chunk = r.read(1)
                if not chunk:
                    break
                number += chunk
        self.test.assertTrue(number.strip(), "Xvfb did not start: " + self.log("xvfb"))
        self.display = ":" + number.decode().strip()
        # A desktop as a keyboard user has one: the window manager gives a new window the
        # keyboard and hands it back when a window closes.
        self.start("openbox", ["openbox", "--sm-disable"], env=self.env())
        # Up once it manages the screen: xdotool then no longer finds a window manager without
        # an active-window property.
        wait_for("the window manager", lambda: self.procs["openbox"].poll() is None
                 and "claims not to support" not in self.xdotool("getactivewindow")[2])

    def env(self, extra=None):
        env = dict(os.environ)
        env["DISPLAY"] = self.display
        env["QT_QPA_PLATFORM"] = "xcb"
        env.update(extra or {})
        return env

    def xdotool(self, *args):
        r = subprocess.run(["/usr/bin/xdotool", *args], env=self.env(), capture_output=True,
                           text=True, timeout=60)
        return r.returncode, r.stdout.strip(), r.stderr

    # The servers

    def start_memberd(self):
        self.start("memberd", [os.path.join(BUILD_DIR, "server", "dorvan-memberd"),
                               "--db", self.store, "--listen", self.host + ":31058"])
        wait_for("dorvan-memberd to listen", lambda: "(port 31058)" in self.log("memberd")
                 or self.procs["memberd"].poll() is not None)
        self.test.assertIsNone(self.procs["memberd"].poll(),
                               "dorvan-memberd ended:\n" + self.log("memberd"))

    def offer_release(self, version, throttle=0):
        """A signed release of the demo viewer on the update FTP server, named by the server."""
        keys = self.path("keys")
        ftp_dir = self.path("ftp")
        os.makedirs(keys, exist_ok=True)
        os.makedirs(ftp_dir, exist_ok=True)
        if not os.path.exists(os.path.join(keys, "release.key")):
            self.admin("key", "generate", os.path.join(keys, "release.pub"),
                       os.path.join(keys, "release.key"))
        with open(os.path.join(keys, "release.pub")) as f:
            public = [line.strip() for line in f if line.startswith("RW")][0]
        self.archive = "Merovan_%s.zip" % version.replace(".", "")
        zip_path = self.path(self.archive)
        with zipfile.ZipFile(zip_path, "w") as z:
            z.write(os.path.join(BUILD_DIR, "demo", "Merovan.EXE"), "Merovan.EXE")
        self.admin("release", "publish", zip_path, "--version", version, "--key",
                   os.path.join(keys, "release.key"), "--ftp-dir", ftp_dir)
        self.start_ftp(throttle)
        self.settings["Update"] = {"PublicKey": public}

    def start_ftp(self, throttle=0):
        self.stop("ftp")
        args = ["/usr/bin/python3", os.path.join(SOURCE_DIR, "tests", "support", "ftp_server.py"),
                "--port", "0", "--user", UPDATE_USER, "--password", UPDATE_PASSWORD,
                "--dir", self.path("ftp")]
        if throttle:
            args += ["--throttle", str(throttle)]
        port_file = self.path("ftp.port")
        self.logs["ftp"] = self.path("ftp.log")
        with open(port_file, "wb") as out, open(self.logs["ftp"], "ab") as err:
            self.procs["ftp"] = subprocess.Popen(args, stdout=out, stderr=err,
                                                 start_new_session=True)

        def port():
            with open(port_file) as f:
                text = f.read()
            return text.endswith("\n") and int(text)
        ftp_port = wait_for("the FTP server", port)
        self.settings["FTP"] = {"Host": "127.0.0.1", "Port": str(ftp_port), "User": UPDATE_USER,
                                "Password": UPDATE_PASSWORD}

    # The launcher

    def start_launcher(self):
        shutil.copy(os.path.join(BUILD_DIR, "app", "dorvan"), self.app_dir)
        self.write_settings()
        self.start("dorvan", [os.path.join(self.app_dir, "dorvan")], env=self.env())

    def launcher_ended(self, timeout=WAIT):
        try:
            return self.procs["dorvan"].wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def close(self):
        """Stops everything, newest first; says what went wrong in stopping, if anything did."""
        self.stop("dorvan", signal.SIGKILL)
        # The viewer outlives the launcher by design; the test ends it.
        subprocess.run(["pkill", "-f", "^" + self.app_dir], check=False)
        trouble = ""
        for name in reversed(list(self.procs)):
            code = self.stop(name)
            if name == "memberd" and code not in (0, None):
                trouble += "dorvan-memberd ended with %s\n" % code
        return trouble

    def report(self):
        for name in ("dorvan", "memberd", "ftp", "openbox"):
            text = self.log(name)
            if text:
                sys.stderr.write("--- %s's output:\n%s\n" % (name, text[-4000:]))


class HostileServer(threading.Thread):
    """A membership server that refuses every login with a text of its own choosing."""

    def __init__(self, host, refusal):
        super().__init__(daemon=True)
        self.listener = socket.create_server((host, 31058))
        body = ("블럭=0\r\n결과=%s\r\n" % refusal).encode("cp949")
        self.reply = b"100001" + zlib.compress(body) + b"<End>"
        self.logins = 0

    def run(self):
        while True:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self.serve, args=(conn,), daemon=True).start()

    def serve(self, conn):
        pending = b""
        with conn:
            while True:
                data = conn.recv(65536)
                if not data:
                    return
                pending += data
                while b"<End>" in pending:
                    frame, pending = pending.split(b"<End>", 1)
                    if frame.startswith(b"100001"):
                        self.logins += 1
                        conn.sendall(self.reply)

    def close(self):
        # Shut down first: that wakes the thread waiting in accept, and frees the port.
        try:
            self.listener.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.listener.close()


# --- the tests ------------------------------------------------------------------------------


class LauncherByScreenReaderAndKeyboard(unittest.TestCase):
    def setUp(self):
        self.p = Programs(self)
        self.events = []
        self.listener = lambda e: self.events.append(self.record(e))
        pyatspi.Registry.registerEventListener(self.listener, *EVENTS)
        self.p.start_display()

    def tearDown(self):
        result = self._outcome.result
        failed = any(test is self for test, _ in result.errors + result.failures)
        trouble = self.p.close()
        if failed or trouble:
            self.p.report()
        pyatspi.Registry.deregisterEventListener(self.listener, *EVENTS)
        shutil.rmtree(self.p.dir, ignore_errors=True)
        self.assertFalse(trouble)

    def record(self, event):
        """What a screen reader has at the moment of the event (the object may be gone later)."""
        try:
            src = event.source
            texts = [text_of(a) for a in walk(src) if role(a) == pyatspi.ROLE_LABEL] \
                if event.type.startswith("window:") else []
            return (event.type, role(src), src.name, texts, event.detail1)
        except GLib.Error:
            return (event.type, None, None, [], event.detail1)

    # Reading the launcher through the bus

    def app(self):
        def find():
            desktop = pyatspi.Registry.getDesktop(0)
            for a in children(desktop):
                if a is not None and a.name == "dorvan":
                    return a
            return None
        return wait_for("the launcher on the accessibility bus", find)

    def window(self, name, role_=None, timeout=WAIT):
        def find():
            for w in children(self.app()):
                if w is not None and w.name == name and (role_ is None or role(w) == role_) \
                        and has_state(w, pyatspi.STATE_SHOWING):
                    return w
            return None
        return wait_for("the window %r" % name, find, timeout)

    def control(self, window, name, role_):
        found = [a for a in walk(window) if a.name == name and role(a) == role_]
        self.assertEqual(len(found), 1, "one %s named %r in %s: %s" % (
            Atspi.role_get_name(role_), name, window.name, [describe(a) for a in walk(window)]))
        return found[0]

    def windows_now(self):
        try:
            shown = []
            for w in children(self.app()):
                flags = [pyatspi.stateToString(x) for x in states(w).getStates()
                         if x in (pyatspi.STATE_ACTIVE, pyatspi.STATE_SHOWING)]
                labels = [text_of(a) for a in walk(w) if role(a) == pyatspi.ROLE_LABEL]
                shown.append("%s %s, labels %s" % (describe(w), flags, labels))
            return shown
        except (GLib.Error, AssertionError) as e:
            return str(e)

    def alert_showing(self):
        return any(role(w) == pyatspi.ROLE_ALERT and has_state(w, pyatspi.STATE_SHOWING)
                   for w in children(self.app()))

    def focused(self):
        for w in children(self.app()):
            for a in walk(w):
                if has_state(a, pyatspi.STATE_FOCUSED):
                    return a
        return None

    def expect_focus(self, name, role_):
        def check():
            f = self.focused()
            return f is not None and f.name == name and role(f) == role_ and f
        return wait_for("the keyboard focus on %r" % name, check)

    def expect_alert(self, caption, text):
        """The box comes up as an alert that a screen reader announces with its caption and text.
        The announcement is used up: the next call waits for one of its own."""
        def announced():
            for i, (kind, r, name, texts, _) in enumerate(self.events):
                if kind == "window:activate" and r == pyatspi.ROLE_ALERT and name == caption \
                        and text in texts:
                    del self.events[:i + 1]
                    return True
            return False
        wait_for(lambda: "the alert %r: %r; windows: %s; events: %s" % (
            caption, text, self.windows_now(), "\n  ".join(map(repr, self.events[-8:]))), announced)
        return self.window(caption, pyatspi.ROLE_ALERT)

    # Keys

    def key(self, *names):
        for name in names:
            code, _, _ = self.p.xdotool("key", "--clearmodifiers", name)
            self.assertEqual(code, 0, name)

    def type(self, text):
        code, _, _ = self.p.xdotool("type", "--delay", "30", text)
        self.assertEqual(code, 0, text)

    def login_window_ready(self):
        self.p.start_launcher()
        window = self.window(LOGIN_TITLE)
        self.expect_focus("아이디", pyatspi.ROLE_TEXT)
        return window

    # The tests

    def test_login_window_names_roles_order_and_the_boxes_a_refusal_shows(self):
        self.p.admin("user", "add", "kim", stdin=b"secret-kim\n")
        self.p.start_memberd()
        window = self.login_window_ready()

        # The window is a window, named by its caption, and it has the keyboard.
        self.assertEqual(role(window), pyatspi.ROLE_FRAME)
        self.assertTrue(has_state(window, pyatspi.STATE_ACTIVE))
        expected = [
            ("아이디", pyatspi.ROLE_LABEL), ("암호", pyatspi.ROLE_LABEL),
            ("아이디", pyatspi.ROLE_TEXT), ("암호", pyatspi.ROLE_PASSWORD_TEXT),
            ("로그인", pyatspi.ROLE_PUSH_BUTTON), ("취소", pyatspi.ROLE_PUSH_BUTTON),
            ("회원가입", pyatspi.ROLE_PUSH_BUTTON), ("0%", pyatspi.ROLE_PROGRESS_BAR),
        ]
        for name, r in expected:
            self.control(window, name, r)
        id_field = self.control(window, "아이디", pyatspi.ROLE_TEXT)
        password = self.control(window, "암호", pyatspi.ROLE_PASSWORD_TEXT)
        self.assertEqual(labelled_by(id_field), ["아이디"])
        self.assertEqual(labelled_by(password), ["암호"])
        self.assertEqual(id_field.description, "아이디를 입력해 주십시오.")
        self.assertEqual(password.description, "암호를 입력해 주십시오.")
        self.assertTrue(has_state(password, pyatspi.STATE_EDITABLE))
        bar = self.control(window, "0%", pyatspi.ROLE_PROGRESS_BAR)
        value = bar.queryValue()
        self.assertEqual((value.minimumValue, value.currentValue), (0, 0))
        self.assertGreater(value.maximumValue, 0)
        self.assertFalse(has_state(bar, pyatspi.STATE_FOCUSABLE))

        # The tab order runs through the fields and the buttons and comes back.
        for name, r in [("암호", pyatspi.ROLE_PASSWORD_TEXT),
                        ("로그인", pyatspi.ROLE_PUSH_BUTTON), ("취소", pyatspi.ROLE_PUSH_BUTTON),
                        ("회원가입", pyatspi.ROLE_PUSH_BUTTON),
                        ("아이디", pyatspi.ROLE_TEXT)]:
            self.key("Tab")
            self.expect_focus(name, r)

        # Enter in the ID field moves on; Enter in the empty password field logs in, which asks
        # for both fields in an error box; closed with Enter, the focus is back where it was.
        self.key("Return")
        self.expect_focus("암호", pyatspi.ROLE_PASSWORD_TEXT)
        self.key("Return")
        self.expect_alert("오류", "아이디 또는 암호를 입력해 주십시오.")
        self.key("Return")
        self.expect_focus("암호", pyatspi.ROLE_PASSWORD_TEXT)

        # A refused login: the server's text in the box that closes itself, announced as an
        # alert; closed with Enter, the keyboard is back in the password field.
        self.key("shift+Tab")
        self.expect_focus("아이디", pyatspi.ROLE_TEXT)
        self.type("kim")
        self.key("Return")
        self.type("wrong-password")
        self.key("Return")
        self.expect_alert("로그인", "아이디 또는 암호가 맞지 않습니다.")
        self.key("Return")
        self.expect_focus("암호", pyatspi.ROLE_PASSWORD_TEXT)
        self.assertTrue(has_state(self.window(LOGIN_TITLE), pyatspi.STATE_ACTIVE))

        # Left alone, the box closes by itself and the keyboard comes back all the same.
        self.key("ctrl+a")
        self.type("still-wrong")
        self.key("Return")
        self.expect_alert("로그인", "아이디 또는 암호가 맞지 않습니다.")
        wait_for("the box to close itself",
                 lambda: not self.alert_showing(), timeout=15)
        self.expect_focus("암호", pyatspi.ROLE_PASSWORD_TEXT)

        # 취 소 by keys: Tab twice from the password field, then Enter.
        self.key("Tab", "Tab")
        self.expect_focus("취소", pyatspi.ROLE_PUSH_BUTTON)
        self.key("Return")
        self.assertEqual(self.p.launcher_ended(), 0, self.p.log("dorvan"))

    def test_sign_up_by_keys_then_the_update_is_cancelled_and_a_second_login_updates(self):
        self.p.admin("user", "add", "kim", stdin=b"secret-kim\n")
        self.p.offer_release("1.00.00.01", throttle=16 * 1024)
        self.p.settings["General"] = {"Ver": "1.00.00.00"}
        self.p.start_memberd()
        window = self.login_window_ready()

        # 회원가입 is the fifth stop of the tab order; Enter opens the sign-up window.
        self.key("Tab", "Tab", "Tab", "Tab")
        self.expect_focus("회원가입", pyatspi.ROLE_PUSH_BUTTON)
        self.key("Return")
        signup = self.window("회원가입", pyatspi.ROLE_DIALOG)
        self.expect_focus("아이디", pyatspi.ROLE_TEXT)
        for name, r in [("아이디", pyatspi.ROLE_LABEL), ("암호", pyatspi.ROLE_LABEL),
                        ("핸드폰", pyatspi.ROLE_LABEL), ("추천인", pyatspi.ROLE_LABEL),
                        ("가입", pyatspi.ROLE_PUSH_BUTTON), ("취소", pyatspi.ROLE_PUSH_BUTTON)]:
            self.control(signup, name, r)
        fields = [("아이디", pyatspi.ROLE_TEXT), ("암호", pyatspi.ROLE_PASSWORD_TEXT),
                  ("핸드폰", pyatspi.ROLE_TEXT), ("추천인", pyatspi.ROLE_TEXT)]
        for name, r in fields:
            self.assertEqual(labelled_by(self.control(signup, name, r)), [name])
        self.assertIn("수원", self.control(signup, "추천인", pyatspi.ROLE_TEXT).description)

        # A telephone number too short: the error box, then the keyboard in that field.
        self.type("kim")
        self.key("Tab")
        self.type("secret-new")
        self.key("Tab")
        self.type("0105555")
        self.key("Tab", "Tab")
        self.expect_focus("가입", pyatspi.ROLE_PUSH_BUTTON)
        self.key("Return")
        self.expect_alert("오류", "핸드폰 전화번호를 정확하게 입력해 주십시오.")
        self.key("Return")
        self.expect_focus("핸드폰", pyatspi.ROLE_TEXT)

        # The recommender left empty: the question is an alert. Escape answers no and leaves the
        # keyboard in the recommender field; asked again, Enter answers yes ("수원").
        question = "추천인이 없습니다.\n추천인이 없는 경우 추천인을 \"수원\"으로 하시겠습니까?."
        self.key("ctrl+a")
        self.type("010-5555-9876")
        self.key("Tab", "Tab")
        self.expect_focus("가입", pyatspi.ROLE_PUSH_BUTTON)
        self.key("Return")
        self.expect_alert("오류", question)
        self.key("Escape")
        self.expect_focus("추천인", pyatspi.ROLE_TEXT)
        self.key("Tab")
        self.expect_focus("가입", pyatspi.ROLE_PUSH_BUTTON)
        self.key("Return")
        self.expect_alert("오류", question)
        self.key("Return")

        # The ID is taken: the server's refusal in the box that closes itself, then the keyboard
        # in the ID field. With a new ID the sign-up goes through.
        self.expect_alert("로그인", "이미 사용 중인 아이디입니다.")
        self.key("Return")
        self.expect_focus("아이디", pyatspi.ROLE_TEXT)
        self.key("ctrl+a")
        self.type("newcomer")
        self.key("Tab", "Tab", "Tab", "Tab")
        self.expect_focus("가입", pyatspi.ROLE_PUSH_BUTTON)
        self.key("Return")

        # Signed up and logged in at once; the update runs slowly. The bar names its status and
        # moves; the keyboard is on 취 소, the one button that is not held while it runs.
        bar = wait_for("the download's status on the bar", lambda: [
            a for a in walk(self.window(LOGIN_TITLE))
            if role(a) == pyatspi.ROLE_PROGRESS_BAR and a.name == self.p.archive + " 다운로드중"])[0]
        wait_for("the bar to move", lambda: bar.queryValue().currentValue > 0)
        self.expect_focus("취소", pyatspi.ROLE_PUSH_BUTTON)
        self.assertIn('sign-up ok id="newcomer"', self.p.log("memberd"))

        # Enter on 취 소 cancels the download and closes the launcher; nothing is installed.
        self.key("Return")
        self.assertEqual(self.p.launcher_ended(), 0, self.p.log("dorvan"))
        self.assertFalse(os.path.exists(os.path.join(self.p.app_dir, "Merovan.EXE")))

        # Again at full speed, logging in by keys: updated, the viewer started, the launcher gone.
        self.p.start_ftp()
        self.p.settings.pop("General")
        self.login_window_ready()
        self.type("newcomer")
        self.key("Return")
        self.type("secret-new")
        self.key("Return")
        self.assertEqual(self.p.launcher_ended(60), 0, self.p.log("dorvan"))
        wait_for("the viewer", lambda: 'Merovan: started for "newcomer"' in self.p.log("dorvan"))

    def test_a_refusal_text_that_looks_like_markup_is_read_as_it_is(self):
        texts = ["<a href='https://phish.example/login'>다시 로그인</a>하세요",
                 "<img src='/dev/zero'>"]
        for text in texts:
            server = HostileServer(self.p.host, text)
            server.start()
            try:
                self.login_window_ready()
                self.type("kim")
                self.key("Return")
                self.type("secret-kim")
                self.key("Return")
                alert = self.expect_alert("로그인", text)
                labels = [text_of(a) for a in walk(alert) if role(a) == pyatspi.ROLE_LABEL]
                self.assertIn(text, labels)
                self.assertFalse([a for a in walk(alert) if role(a) == pyatspi.ROLE_LINK])
                # The box stays up for its five seconds: no image is read meanwhile.
                rss = [self.resident_kib()]
                while self.alert_showing():
                    rss.append(self.resident_kib())
                    pump(0.25)
                self.assertLess(max(rss) - rss[0], 64 * 1024, rss)
                self.key("Tab", "Tab")
                self.expect_focus("취소", pyatspi.ROLE_PUSH_BUTTON)
                self.key("Return")
                self.assertEqual(self.p.launcher_ended(), 0, self.p.log("dorvan"))
            finally:
                server.close()

    def resident_kib(self):
        with open("/proc/%d/status" % self.p.procs["dorvan"].pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0


def turn_the_accessibility_bus_on():
    """What a screen reader does when it starts: the session's accessibility status says so, and
    the toolkit's bridge then joins the accessibility bus (started on demand by at-spi2-core)."""
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    for prop in ("IsEnabled", "ScreenReaderEnabled"):
        bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                      GLib.Variant("(ssv)", ("org.a11y.Status", prop, GLib.Variant("b", True))),
                      None, Gio.DBusCallFlags.NONE, 10000, None)


def main():
    global BUILD_DIR, SOURCE_DIR
    BUILD_DIR, SOURCE_DIR = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    if os.environ.get("DBUS_SESSION_BUS_ADDRESS", "disabled:") == "disabled:":
        sys.exit("run this inside a session bus of its own: dbus-run-session -- %s" % sys.argv[0])
    # pyatspi reads through calls that Atspi has renamed since; they still work.
    warnings.filterwarnings("ignore", category=DeprecationWarning)
    turn_the_accessibility_bus_on()
    # Every call to an application waits this long at most (ms); the launcher answers from its
    # event loop, which a modal box keeps running.
    Atspi.set_timeout(10000, 30000)
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2, warnings=False)


if __name__ == "__main__":
    main()
