"""Engineering stations as network namespaces, for the fleet tests and the fleet benchmark.

One namespace plays the engineering PC; each station is a namespace with a veth link to it
(10.231.N.1 on the PC's side, 10.231.N.2 on the station's, /30, no default route anywhere), an
sshd on 10.231.N.2 with a host key and an authorized key made here, and vek-emulator
controllers on the station's own loopback. Every process is ended by its process id and every
namespace removed when the Stations object is closed (a `with` block), also when a case fails
or is interrupted; namespaces that a killed test left behind are cleared at the next start.
Needs root.
"""
import os
import re
import signal
import subprocess
import time

PREFIX = "kfl"


def sh(*cmd, check=True, **kw):
    return subprocess.run(list(cmd), check=check, capture_output=True, text=True, **kw)


def detach_stdin():
    """Gives this process, and so every child, its own /dev/null as stdin.

    ctest hands its own stdin to every test it starts, and an ssh or ansible-playbook ended by
    a signal (the Ctrl-C cases) can leave O_NONBLOCK set on it. The flag belongs to the open
    file, so an ansible-playbook started afterwards in a case running beside it refused to
    start ("Ansible requires blocking IO"). Each case's processes now share only their own.
    """
    null = os.open(os.devnull, os.O_RDONLY)
    os.dup2(null, 0)
    os.close(null)


def clear_stale():
    """Removes namespaces of earlier test processes that no longer run."""
    out = sh("ip", "netns", "list", check=False).stdout
    for name in re.findall(r"^(%s(\d+)-\S+)" % PREFIX, out, re.M):
        if not os.path.exists("/proc/%s" % name[1]):
            for pid in sh("ip", "netns", "pids", name[0], check=False).stdout.split():
                try:
                    os.kill(int(pid), signal.SIGKILL)
                except (ProcessLookupError, ValueError):
                    pass
            sh("ip", "netns", "del", name[0], check=False)


class Stations:
    def __init__(self, folder, count, emulator, sshd="/usr/sbin/sshd"):
        self.folder = folder
        self.count = count
        self.emulator = emulator
        self.sshd_path = sshd
        self.tag = "%s%d-" % (PREFIX, os.getpid())
        self.pc = self.tag + "pc"
        self.namespaces = []
        self.procs = []       # every process started, ended by pid on close
        self.sshd = {}        # station name -> its sshd process
        self.names = ["station%d" % i for i in range(1, count + 1)]
        self.ssh_config = os.path.join(folder, "ssh_config")
        self.bring_up_seconds = None
        self.tear_down_seconds = None

    # -- bring-up ------------------------------------------------------------------------
    def __enter__(self):
        start = time.monotonic()
        clear_stale()
        try:
            self._up()
        except BaseException:
            self.close()
            raise
        self.bring_up_seconds = time.monotonic() - start
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def netns(self, name):
        return self.tag + name

    def _add_ns(self, name):
        sh("ip", "netns", "add", name)
        self.namespaces.append(name)
        sh("ip", "-n", name, "link", "set", "lo", "up")

    def _up(self):
        os.makedirs(self.folder, exist_ok=True)
        key = os.path.join(self.folder, "id_ed25519")
        host_key = os.path.join(self.folder, "host_ed25519")
        for k in (key, host_key):
            for f in (k, k + ".pub"):
                if os.path.exists(f):
                    os.remove(f)
            sh("ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", k)
        os.makedirs("/run/sshd", exist_ok=True)   # sshd's privilege separation folder
        self._add_ns(self.pc)
        config = []
        for i, station in enumerate(self.names, start=1):
            ns = self.netns(station)
            self._add_ns(ns)
            pc_if, st_if = "%s%dp" % (self.tag, i), "%s%ds" % (self.tag, i)
            sh("ip", "link", "add", pc_if, "netns", self.pc, "type", "veth",
               "peer", "name", st_if, "netns", ns)
            sh("ip", "-n", self.pc, "addr", "add", "10.231.%d.1/30" % i, "dev", pc_if)
            sh("ip", "-n", ns, "addr", "add", "10.231.%d.2/30" % i, "dev", st_if)
            sh("ip", "-n", self.pc, "link", "set", pc_if, "up")
            sh("ip", "-n", ns, "link", "set", st_if, "up")
            cfg = os.path.join(self.folder, "sshd_%s.conf" % station)
            with open(cfg, "w") as f:
                f.write("ListenAddress 10.231.%d.2\nPort 22\nHostKey %s\n"
                        "AuthorizedKeysFile %s.pub\nPermitRootLogin prohibit-password\n"
                        "PasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                        "UsePAM no\nStrictModes no\nPidFile none\nMaxStartups 100\n"
                        "MaxSessions 100\nLogLevel ERROR\nSubsystem sftp internal-sftp\n" % (i, host_key, key))
            self.sshd[station] = self.spawn(station, self.sshd_path, "-D", "-e", "-f", cfg)
            config.append("Host %s\n  HostName 10.231.%d.2\n  User root\n  IdentityFile %s\n"
                          "  IdentitiesOnly yes\n  StrictHostKeyChecking no\n"
                          "  UserKnownHostsFile /dev/null\n  LogLevel ERROR\n"
                          "  ConnectTimeout 15\n  ControlMaster no\n" % (station, i, key))
        with open(self.ssh_config, "w") as f:
            f.write("".join(config))
        for station in self.names:
            self.wait_for_ssh(station)

    def wait_for_ssh(self, station, timeout=20):
        deadline = time.monotonic() + timeout
        while True:
            done = self.on_pc(["ssh", "-F", self.ssh_config, "-o", "BatchMode=yes", station,
                               "true"], check=False, timeout=20)
            if done.returncode == 0:
                return
            if time.monotonic() > deadline:
                raise RuntimeError("sshd of %s does not answer: %s" % (station, done.stderr))
            time.sleep(0.05)

    # -- processes -----------------------------------------------------------------------
    def spawn(self, station_or_pc, *cmd, **kw):
        ns = self.pc if station_or_pc == "pc" else self.netns(station_or_pc)
        # `ip netns exec` runs the command in its own place (exec), so its pid is the
        # program's.
        proc = subprocess.Popen(["ip", "netns", "exec", ns] + list(cmd), **kw)
        self.procs.append(proc)
        return proc

    def on_pc(self, cmd, **kw):
        kw.setdefault("capture_output", True)
        kw.setdefault("text", True)
        return subprocess.run(["ip", "netns", "exec", self.pc] + list(cmd), **kw)

    def emulator_on(self, station, image_dir, *options, port=0):
        """A vek-emulator on the station's loopback; returns (process, port)."""
        os.makedirs(image_dir, exist_ok=True)
        proc = self.spawn(station, self.emulator, "--address", "127.0.0.1", "--port",
                          str(port), "--idle-ms", "600000", "--image-dir", image_dir,
                          "--transcript", os.path.join(image_dir, "transcript.txt"),
                          *options, stdout=subprocess.PIPE, text=True)
        line = proc.stdout.readline()
        if "listening on 127.0.0.1:" not in line:
            raise RuntimeError("vek-emulator did not start on %s: %r" % (station, line))
        return proc, int(line.strip().rsplit(":", 1)[1])

    def end(self, proc, sig=signal.SIGTERM):
        """Ends one process by its id and waits for it (an emulator writes its images)."""
        if proc.poll() is None:
            proc.send_signal(sig)
            try:
                proc.wait(timeout=20)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        if proc.stdout:
            proc.stdout.close()

    def stop_sshd(self, station):
        self.end(self.sshd[station])

    # -- tear-down -----------------------------------------------------------------------
    def close(self):
        start = time.monotonic()
        for proc in reversed(self.procs):
            self.end(proc)
        self.procs = []
        for ns in reversed(self.namespaces):
            # Anything a run left in the namespace (an sshd session) is ended by its pid.
            for pid in sh("ip", "netns", "pids", ns, check=False).stdout.split():
                try:
                    os.kill(int(pid), signal.SIGKILL)
                except (ProcessLookupError, ValueError):
                    pass
            sh("ip", "netns", "del", ns, check=False)
        self.namespaces = []
        self.tear_down_seconds = time.monotonic() - start
