"""Two machines on this one: two homes with their own quendrel configuration, database, host
name and journal folder (`Machine`), and two Syncthing instances that keep the journal
folders in step and talk to nothing but each other over 127.0.0.1 (`SyncthingPair`).

Each instance's configuration is written before its first start: `syncthing generate` makes
the keys and a default file, which is then edited so that no part of Syncthing reaches beyond
the loopback address (no global or local discovery, relays, NAT traversal, STUN, usage or
crash reports, upgrade checks; listening and GUI on 127.0.0.1 at ports chosen here, each
device's address given as tcp://127.0.0.1:PORT). Every wait is bounded, and `SyncthingPair`
stops both instances when its `with` block ends, whatever happened inside it.

Used by the several-machines test and by the soak in scripts/stress."""
import atexit
import ctypes
import json
import os
import random
import re
import secrets
import shutil
import signal
import socket
import sqlite3
import subprocess
import time
import urllib.error
import urllib.request
import xml.etree.ElementTree as ET

FOLDER_ID = "quendrel-journal"

# Elements of <options> and the values that keep an instance on the loopback address.
QUIET_OPTIONS = {
    "globalAnnounceEnabled": "false",
    "localAnnounceEnabled": "false",
    "relaysEnabled": "false",
    "natEnabled": "false",
    "urAccepted": "-1",
    "urURL": "",
    "crashReportingEnabled": "false",
    "crashReportingURL": "",
    "autoUpgradeIntervalH": "0",
    "releasesURL": "",
    "stunKeepaliveStartS": "0",
    "announceLANAddresses": "false",
    "startBrowser": "false",
    "restartOnWakeup": "false",
    # A test machine is busy enough; the instances keep their normal priority.
    "setLowPriority": "false",
    # A peer that was not up yet is tried again soon.
    "reconnectionIntervalS": "1",
}


def end_with_parent():
    """In the child before it runs Syncthing: a SIGTERM when the test process dies, even by
    SIGKILL (a test runner's time-out), so that no instance outlives its test (Linux)."""
    try:
        libc = ctypes.CDLL(None, use_errno=True)
        libc.prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG
    except (OSError, AttributeError):
        pass


def syncthing_path():
    return shutil.which("syncthing")


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until(predicate, timeout, what, interval=0.1):
    """Calls `predicate` until it returns something true, for at most `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out after %.0f s waiting for %s" % (timeout, what))
        time.sleep(interval)


def environment(home):
    env = {k: v for k, v in os.environ.items() if not k.startswith("ST")}
    # STMONITORED: run as the monitored process itself, without the monitor process that would
    # otherwise start it as a child (one process to watch, to stop, and to end with the test).
    env.update(HOME=home, STNOUPGRADE="1", STNORESTART="1", STNODEFAULTFOLDER="1", STMONITORED="yes")
    # Nothing that would send Syncthing's own requests through a proxy elsewhere.
    for name in ("http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"):
        env.pop(name, None)
    return env


class Syncthing:
    """One instance: its home (keys, configuration, index), the folder it shares and its ports."""

    def __init__(self, name, home, folder, user_home=None):
        self.name = name
        self.home = home
        self.user_home = user_home or home
        self.folder = folder
        self.listen_port = free_port()
        self.gui_port = free_port()
        # Other users of this machine can reach 127.0.0.1 too: the API and the GUI ask for
        # secrets of this run.
        self.api_key = secrets.token_hex(16)
        self.process = None
        self.log_path = os.path.join(home, "syncthing.log")
        os.makedirs(home, exist_ok=True)
        made = subprocess.run([syncthing_path(), "generate", "--home=" + home, "--no-default-folder",
                               "--skip-port-probing", "--gui-user=quendrel", "--gui-password=-"],
                              input=secrets.token_hex(16), env=environment(self.user_home), capture_output=True,
                              text=True, timeout=60)
        found = re.search(r"Device ID: ([A-Z0-9-]+)", made.stdout + made.stderr)
        if made.returncode != 0 or not found:
            raise RuntimeError("syncthing generate failed: %s%s" % (made.stdout, made.stderr))
        self.device_id = found.group(1)

    @property
    def address(self):
        return "tcp://127.0.0.1:%d" % self.listen_port

    def configure(self, peers, watcher_delay=1):
        """Rewrites config.xml: the quiet options, the addresses, the peers and the shared folder."""
        path = os.path.join(self.home, "config.xml")
        tree = ET.parse(path)
        root = tree.getroot()
        options = root.find("options")
        for element in options.findall("listenAddress") + options.findall("globalAnnounceServer") + \
                options.findall("stunServer"):
            options.remove(element)
        ET.SubElement(options, "listenAddress").text = self.address
        for key, value in QUIET_OPTIONS.items():
            element = options.find(key)
            if element is None:
                element = ET.SubElement(options, key)
            element.text = value

        gui = root.find("gui")
        gui.set("tls", "false")
        gui.find("address").text = "127.0.0.1:%d" % self.gui_port
        gui.find("apikey").text = self.api_key

        for device in root.findall("device"):
            root.remove(device)
        for device_owner in [self] + list(peers):
            device = ET.SubElement(root, "device", id=device_owner.device_id, name=device_owner.name,
                                   compression="metadata", introducer="false")
            ET.SubElement(device, "address").text = device_owner.address
            ET.SubElement(device, "autoAcceptFolders").text = "false"
        # New devices would get "dynamic" (discovery) as their address; there are none, but
        # the template says the same as the rest.
        template = root.find("defaults/device/address")
        if template is not None:
            template.text = self.address

        for folder in root.findall("folder"):
            root.remove(folder)
        folder = ET.SubElement(root, "folder", id=FOLDER_ID, label="journal", path=self.folder,
                               type="sendreceive", rescanIntervalS="3600", fsWatcherEnabled="true",
                               fsWatcherDelayS=str(watcher_delay), ignorePerms="false", autoNormalize="true")
        ET.SubElement(folder, "filesystemType").text = "basic"
        for device_owner in [self] + list(peers):
            ET.SubElement(folder, "device", id=device_owner.device_id, introducedBy="")
        ET.SubElement(folder, "minDiskFree", unit="%").text = "0"
        ET.SubElement(folder, "markerName").text = ".stfolder"
        ET.SubElement(folder, "maxConflicts").text = "10"
        tree.write(path)
        os.makedirs(os.path.join(self.folder, ".stfolder"), exist_ok=True)

    def start(self):
        log = open(self.log_path, "ab")
        try:
            self.process = subprocess.Popen(
                [syncthing_path(), "serve", "--home=" + self.home, "--no-browser", "--no-restart", "--no-upgrade",
                 "--logflags=3"], env=environment(self.user_home), stdin=subprocess.DEVNULL,
                stdout=log, stderr=subprocess.STDOUT, start_new_session=True, preexec_fn=end_with_parent)
        finally:
            log.close()
        atexit.register(self.stop)

    def stop(self):
        if self.process is None or self.process.poll() is not None:
            return
        try:
            self.request("POST", "/rest/system/shutdown", timeout=5)
        except (OSError, urllib.error.URLError):
            pass
        try:
            self.process.wait(timeout=10)
            return
        except subprocess.TimeoutExpired:
            pass
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(timeout=10)

    def request(self, method, path, timeout=10):
        request = urllib.request.Request("http://127.0.0.1:%d%s" % (self.gui_port, path), method=method,
                                         headers={"X-API-Key": self.api_key})
        # No proxy, whatever the environment says: the GUI is on the loopback address.
        opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
        with opener.open(request, timeout=timeout) as response:
            body = response.read()
        return json.loads(body) if body else None

    def get(self, path):
        try:
            return self.request("GET", path)
        except (OSError, urllib.error.URLError, ValueError):
            return None

    def connected_to(self, peer):
        connections = self.get("/rest/system/connections") or {}
        return (connections.get("connections", {}).get(peer.device_id) or {}).get("connected", False)

    def scan(self):
        """Asks for a scan of the shared folder now rather than after the watcher's delay."""
        try:
            self.request("POST", "/rest/db/scan?folder=" + FOLDER_ID, timeout=30)
        except (OSError, urllib.error.URLError):
            pass

    def sockets_beyond_loopback(self):
        """The instance's IP sockets bound or connected anywhere but 127.0.0.1 (Linux /proc)."""
        if self.process is None:
            return []
        inodes = set()
        fd_dir = "/proc/%d/fd" % self.process.pid
        if not os.path.isdir(fd_dir):
            return []  # no /proc here: the configuration alone answers for it
        for fd in os.listdir(fd_dir):
            try:
                target = os.readlink(os.path.join(fd_dir, fd))
            except OSError:
                continue
            if target.startswith("socket:["):
                inodes.add(target[8:-1])
        beyond = []
        for table in ("tcp", "tcp6", "udp", "udp6"):
            try:
                lines = open("/proc/%d/net/%s" % (self.process.pid, table)).read().splitlines()[1:]
            except OSError:
                continue
            for line in lines:
                fields = line.split()
                local, remote, inode = fields[1], fields[2], fields[9]
                if inode in inodes and not (is_loopback(local) and (is_loopback(remote) or is_unset(remote))):
                    beyond.append("%s %s -> %s" % (table, local, remote))
        return beyond


def is_unset(address):
    host = address.split(":")[0]
    return set(host) == {"0"}


def is_loopback(address):
    host = address.split(":")[0]
    if len(host) == 8:  # IPv4, little-endian hex
        return host.endswith("7F")
    # IPv6: ::1, or ::ffff:127.x.x.x
    return host == "00000000000000000000000001000000" or (
        host.startswith("0000000000000000FFFF0000") and host.endswith("7F"))


class SyncthingPair:
    """Two instances sharing one folder each. `with SyncthingPair(...) as pair:` starts them,
    waits until they are connected, and stops both when the block ends."""

    def __init__(self, root, folders, names=("alpha", "beta"), watcher_delay=1, compared=None):
        """`folders` are shared; `compared` (default: the same) are where wait_same looks."""
        self.instances = [Syncthing(name, os.path.join(root, "syncthing-" + name), folder)
                          for name, folder in zip(names, folders)]
        self.compared = list(compared or folders)
        for instance in self.instances:
            instance.configure([peer for peer in self.instances if peer is not instance], watcher_delay)

    def __enter__(self):
        try:
            for instance in self.instances:
                instance.start()
            for instance in self.instances:
                wait_until(lambda: instance.get("/rest/system/ping"), 60, "%s to answer" % instance.name)
            a, b = self.instances
            wait_until(lambda: a.connected_to(b) and b.connected_to(a), 60, "the two instances to connect")
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    def stop(self):
        for instance in self.instances:
            instance.stop()

    def logs(self):
        text = ""
        for instance in self.instances:
            try:
                text += "--- %s\n%s" % (instance.name, open(instance.log_path, errors="replace").read()[-4000:])
            except OSError:
                pass
        return text

    def scan(self):
        for instance in self.instances:
            instance.scan()

    def wait_same(self, timeout, names=None, what="the two folders to hold the same journals"):
        """Waits until both folders hold the same journal files (all, or those named) with the same bytes."""
        def contents(folder):
            found = {}
            for name in os.listdir(folder) if os.path.isdir(folder) else []:
                if name.endswith(".journal") and (names is None or name in names):
                    try:
                        with open(os.path.join(folder, name), "rb") as f:
                            found[name] = f.read()
                    except OSError:
                        return None
            return found

        def same():
            a, b = (contents(folder) for folder in self.compared)
            return a is not None and a == b and (names is None or set(a) == set(names))

        try:
            wait_until(same, timeout, what, interval=0.2)
        except AssertionError as failure:
            raise AssertionError("%s\n%s" % (failure, self.logs())) from None


def escape_field(text):
    return text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n").replace("\r", "\\r")


def journal_line(start_ms, host, session, command, shell="bash", cwd="/home/u", exit_status=0, duration_ms=5):
    fields = ["qj1", str(start_ms), str(duration_ms), str(exit_status)] + \
        [escape_field(f) for f in (host, session, shell, cwd, command)]
    return ("\t".join(fields) + "\n").encode()


class Session:
    """One shell session's journal file, appended the way the hooks append: the file opened
    for appending, one write per line (or, with `split`, a line in two writes, as a write cut
    in two by a busy machine would leave it for a moment)."""

    def __init__(self, machine, shell="bash"):
        self.machine = machine
        self.shell = shell
        self.id = "%s-%d-%d-%d" % (shell, time.time(), os.getpid(), random.getrandbits(40))
        self.path = os.path.join(machine.journal, self.id + ".journal")
        self.commands = []

    def run(self, command, split=False, start_ms=None):
        start_ms = int(time.time() * 1000) if start_ms is None else start_ms
        line = journal_line(start_ms, self.machine.host, self.id, command, self.shell)
        fd = os.open(self.path, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o600)
        try:
            if split:
                os.write(fd, line[:len(line) // 2])
                time.sleep(0.005)
                os.write(fd, line[len(line) // 2:])
            else:
                os.write(fd, line)
        finally:
            os.close(fd)
        self.commands.append(command)


class Machine:
    """A home with quendrel's configuration (host name, local database, journal folder inside
    the folder that Syncthing shares)."""

    def __init__(self, root, host):
        self.host = host
        self.home = os.path.join(root, host)
        self.sync_folder = os.path.join(self.home, "Sync")
        self.journal = os.path.join(self.sync_folder, "quendrel")
        self.db = os.path.join(self.home, ".local", "share", "quendrel", "quendrel.db")
        self.config = os.path.join(self.home, ".config", "quendrel", "quendrel.toml")
        for folder in (self.journal, os.path.dirname(self.db), os.path.dirname(self.config)):
            os.makedirs(folder, mode=0o700, exist_ok=True)
        with open(self.config, "w") as f:
            f.write("db = '%s'\noutput = 'stdout'\njournal = '%s'\nhost = '%s'\n" % (self.db, self.journal, host))

    def sync(self, driver, passes=1):
        """Runs sync passes as quendrel's sync thread does, without the search screen."""
        done = subprocess.run([driver, "sync", self.config, str(passes)], capture_output=True, text=True,
                              timeout=120, env=dict(os.environ, HOME=self.home))
        assert done.returncode == 0, done.stdout + done.stderr

    def stored(self):
        """(host, session, command) of every journal command stored, one tuple per row."""
        db = sqlite3.connect("file:%s?mode=ro" % self.db, uri=True)
        try:
            return db.execute(
                "SELECT (SELECT text FROM context_text WHERE id = c.host_id), "
                "(SELECT text FROM context_text WHERE id = c.session_id), h.cmd "
                "FROM history h JOIN command_context c ON c.history_id = h.id ORDER BY h.id").fetchall()
        finally:
            db.close()
