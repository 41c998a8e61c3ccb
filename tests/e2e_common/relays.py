"""Relays between a program under test and vek-emulator.

PtyLine is a serial line in memory: two pseudo-terminals whose master ends a relay thread
joins. The program opens the first slave (directly, or as COMn of a Wine prefix through a
dosdevices link), the controller the second. The relay can damage what it passes, lose the
controller's line-speed answer, garble bytes sent while the two ends run at different rates
(as a wire does), and show every chunk to an observer.

LossyRelay passes UDP datagrams, losing some and repeating others late."""
import fcntl
import os
import random
import select
import socket
import termios
import threading
import time
import tty


def cobs_decode(data):
    """The content of one COBS-encoded frame (without its 0 delimiter); None when the bytes
    are not a valid encoding."""
    out, i = bytearray(), 0
    while i < len(data):
        code = data[i]
        if code == 0 or i + code > len(data) + (0 if code == 0xFF else 1):
            return None
        out += data[i + 1:i + code]
        i += code
        if code != 0xFF and i < len(data):
            out.append(0)
    return bytes(out)


class FrameSplitter:
    """Cuts a byte stream into frames at their 0 delimiters and decodes each."""

    def __init__(self):
        self.pending = bytearray()

    def feed(self, chunk):
        """The decoded contents of the frames that end in `chunk` (None for a bad one)."""
        frames = []
        for b in chunk:
            if b != 0:
                self.pending.append(b)
                continue
            if self.pending:
                frames.append(cobs_decode(bytes(self.pending)))
            self.pending.clear()
        return frames


def wine_com_link(com):
    """The dosdevices link that makes a device COM<com> of the Wine prefix under test."""
    prefix = os.environ.get("WINEPREFIX") or os.path.join(os.environ["KESTREL_WINE_DIR"], "prefix")
    return os.path.join(prefix, "dosdevices", "com%d" % com)


class PtyLine:
    """Two pseudo-terminals joined by a relay thread; devices[0] is the program's end,
    devices[1] the controller's. `links` are paths (Wine's COMn links) made to point at
    devices[0], devices[1] in turn for as long as the line exists.

    Damage, all seeded by `seed` and limited to `max_damage` events in all:
    - `per_chunk`: the chance that a chunk read from either end gets one byte flipped,
      dropped or doubled;
    - `per_byte`: the same chance for every byte;
    - `lose_speed`: "answer" drops the controller's answer to the line-speed command,
      "silence" everything the controller sends from that answer on;
    - `rate_mismatch_garbles`: bytes read while the two ends' rates differ arrive as
      garbage. The rates are compared when the relay reads, so an answer read after its
      sender has already switched is garbled too (a pseudo-terminal's drain does not wait
      for the reader): harsher than a wire, where the line-speed answer is then lost now
      and then and the library must find the rate.
    `observer(side, chunk, now)` sees every chunk as read, before any damage."""

    def __init__(self, links=(), per_chunk=0.0, per_byte=0.0, max_damage=1 << 30, seed=1,
                 lose_speed=None, rate_mismatch_garbles=False, observer=None):
        self.devices, self.masters, self.slaves = [], [], []
        for _ in range(2):
            master, slave = os.openpty()
            tty.setraw(slave)
            fcntl.fcntl(master, fcntl.F_SETFL, fcntl.fcntl(master, fcntl.F_GETFL) | os.O_NONBLOCK)
            self.masters.append(master)
            self.slaves.append(slave)
            self.devices.append(os.ttyname(slave))
        self.links = list(links)
        for link, device in zip(self.links, self.devices):
            if os.path.lexists(link):
                os.remove(link)
            os.symlink(device, link)
        self.per_chunk, self.per_byte = per_chunk, per_byte
        self.damage_left, self.random = max_damage, random.Random(seed)
        self.damaged = 0       # damage events
        self.garbled = 0       # bytes garbled by a rate mismatch
        self.lose_speed, self.rate_mismatch_garbles = lose_speed, rate_mismatch_garbles
        self.observer = observer
        self.requests = FrameSplitter()
        self.losing = False    # dropping the controller's bytes up to the end of a frame
        self.silent = False
        self.lost = 0
        self.stop = False
        self.thread = threading.Thread(target=self.relay, daemon=True)
        self.thread.start()

    def watch_requests(self, chunk):
        for content in self.requests.feed(chunk):
            # COMMAND (5) with code 3 and its 4-byte payload: the line-speed command.
            if content and len(content) == 14 and content[0] == 5 and content[2:6] == b"\3\0\0\0":
                if self.lose_speed == "answer":
                    self.losing = True
                elif self.lose_speed == "silence":
                    self.silent = True

    def answers(self, chunk):
        if self.silent:
            self.lost += len(chunk)
            return b""
        if not self.losing:
            return chunk
        end = chunk.find(b"\0")
        if end < 0:
            self.lost += len(chunk)
            return b""
        self.losing = False
        self.lost += end + 1
        return chunk[end + 1:]

    def rates(self):
        # The rates each end set on its slave, as the master sees them (ispeed, ospeed).
        return [tuple(termios.tcgetattr(m)[4:6]) for m in self.masters]

    def damage_one(self, out, b):
        """Appends `b` flipped, dropped or doubled to `out`."""
        how = self.random.randrange(3)
        if how == 0:
            out.append(b ^ self.random.randrange(1, 256))
        elif how == 2:
            out += bytes([b, b])
        self.damage_left -= 1
        self.damaged += 1

    def damage(self, chunk):
        if self.per_chunk > 0 and chunk and self.damage_left > 0 \
                and self.random.random() < self.per_chunk:
            at = self.random.randrange(len(chunk))
            out = bytearray(chunk[:at])
            self.damage_one(out, chunk[at])
            return bytes(out) + chunk[at + 1:]
        if self.per_byte <= 0:
            return chunk
        out = bytearray()
        for b in chunk:
            if self.random.random() >= self.per_byte or self.damage_left <= 0:
                out.append(b)
            else:
                self.damage_one(out, b)
        return bytes(out)

    def relay(self):
        while not self.stop:
            ready, _, _ = select.select(self.masters, [], [], 0.05)
            if not ready:
                continue
            now = time.monotonic()
            # Taken before reading: a sender drains its bytes before it switches.
            rates = self.rates() if self.rate_mismatch_garbles else None
            for i, fd in enumerate(self.masters):
                if fd not in ready:
                    continue
                try:
                    chunk = os.read(fd, 4096)
                except OSError:
                    continue
                if self.observer is not None:
                    self.observer(i, chunk, now)
                if i == 0:
                    self.watch_requests(chunk)
                else:
                    chunk = self.answers(chunk)
                if rates is not None and rates[0] != rates[1]:
                    self.garbled += len(chunk)
                    chunk = bytes(self.random.randrange(256) for _ in chunk)
                try:
                    os.write(self.masters[1 - i], self.damage(chunk))
                except OSError:
                    pass  # nobody reads that end: the bytes are lost, as on a wire

    def close(self):
        self.stop = True
        self.thread.join()
        for link in self.links:
            if os.path.lexists(link):
                os.remove(link)
        for fd in self.masters + self.slaves:
            os.close(fd)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class LossyRelay:
    """Passes UDP datagrams between a program and vek-emulator; a seeded generator per
    direction drops `percent` of them and sends a copy of as many others late, after the
    next datagram in the same direction. Stops with stop()."""

    def __init__(self, server_port, seed, percent):
        self.server = ("127.0.0.1", int(server_port))
        self.percent = percent
        self.random = {"up": random.Random(seed), "down": random.Random(seed ^ 0xA5A5)}
        self.late = {"up": None, "down": None}
        self.dropped = self.duplicated = 0
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.settimeout(0.05)
        self.port = self.sock.getsockname()[1]
        self.client = None
        self.running = True
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def passing(self, way, data, to):
        rnd = self.random[way]
        drop = rnd.randrange(100) < self.percent
        copy = rnd.randrange(100) < self.percent
        if drop:
            self.dropped += 1
        else:
            self.sock.sendto(data, to)
        if self.late[way] is not None:
            self.sock.sendto(self.late[way], to)
            self.late[way] = None
        if copy:
            self.duplicated += 1
            self.late[way] = data

    def run(self):
        while self.running:
            try:
                data, sender = self.sock.recvfrom(4096)
            except OSError:
                continue
            if sender == self.server:
                if self.client is not None:
                    self.passing("down", data, self.client)
            else:
                self.client = sender
                self.passing("up", data, self.server)

    def stop(self):
        self.running = False
        self.thread.join(timeout=10)
        self.sock.close()
