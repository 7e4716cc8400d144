"""What the store must hold after a complete sync: a model of the history readers, the
command hash, the tokenizer and the anchor, written apart from the C++ code so that the
checks do not take the program's word for it."""
import sqlite3

MASK = (1 << 64) - 1
SEPARATORS = set(b"\t\n\r \"'()-/:;=\\|")


def command_hash(ts, cmd):
    h = 0xCBF29CE484222325
    for b in (ts & MASK).to_bytes(8, "little") + cmd:
        h = ((h ^ b) * 0x100000001B3) & MASK
    return h - (1 << 64) if h >= 1 << 63 else h


def tokenize(cmd):
    tokens, cur = [], bytearray()
    for b in cmd:
        if b in SEPARATORS:
            if cur:
                tokens.append(bytes(cur))
            cur = bytearray()
        else:
            cur.append(b + 32 if 65 <= b <= 90 else b)
    if cur:
        tokens.append(bytes(cur))
    return tokens


def _digits(s):
    return len(s) > 0 and all(48 <= c <= 57 for c in s)


def parse_records(data, fmt):
    """(ts, cmd) records of a whole file, in file order."""
    lines = data.split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    lines = [l[:-1] if l.endswith(b"\r") else l for l in lines]
    out = []
    if fmt == "bash":
        ts = None
        for line in lines:
            if not line:
                continue
            if len(line) >= 2 and line[:1] == b"#" and _digits(line[1:]):
                ts = int(line[1:]) & MASK
                continue
            out.append((ts if ts is not None else 0, line))
            ts = None
        # a timestamp line belongs to the command below it; a command followed by another
        # command line keeps 0 (handled above by resetting ts after each command)
    elif fmt == "zsh":
        for line in lines:
            if not line:
                continue
            rec = _parse_zsh(line)
            out.append(rec if rec else (0, line))
    else:
        out = [(0, l) for l in lines if l]
    out = [(t - (1 << 64) if t >= 1 << 63 else t, c) for t, c in out if c]
    return out


def _parse_zsh(line):
    if len(line) < 5 or line[0:2] != b": ":
        return None
    semi = line.find(b";")
    if semi < 3:
        return None
    value, any_digit = 0, False
    for c in line[2:semi]:
        if c == 58:  # ':'
            if not any_digit:
                return None
            break
        if not 48 <= c <= 57:
            return None
        value = (value * 10 + c - 48) & MASK
        any_digit = True
    return (value, line[semi + 1:])


class Store:
    """Read access to a database file with the checks every test makes."""

    def __init__(self, path):
        self.db = sqlite3.connect(path, timeout=30)
        self.db.text_factory = bytes

    def close(self):
        self.db.close()

    def integrity(self):
        return self.db.execute("PRAGMA integrity_check").fetchone()[0]

    def rows(self, source):
        return self.db.execute(
            "SELECT id, ts, CAST(cmd AS BLOB), cmd_hash FROM history WHERE source = ?",
            (source,)).fetchall()

    def anchor(self, source):
        return [r[0] for r in self.db.execute(
            "SELECT cmd_hash FROM anchor WHERE source = ? ORDER BY pos", (source,))]

    def tokens_by_row(self, source):
        """Token lists of the source's rows, by history id (one scan: the index is by token)."""
        lists = {}
        for hid, pos, token in self.db.execute(
                "SELECT t.history_id, t.pos, CAST(t.token AS BLOB) FROM cmd_tokens t "
                "JOIN history h ON h.id = t.history_id WHERE h.source = ? "
                "ORDER BY t.history_id, t.pos", (source,)):
            lists.setdefault(hid, []).append(bytes(token))
        return lists

    def source_problems(self, source, records):
        """Differences between the stored state of `source` and a complete sync of
        `records` (file order); empty when they agree."""
        problems = []
        rows = self.rows(source)
        stored = [(ts, bytes(cmd)) for _, ts, cmd, _ in rows]
        expected = set(records)
        if len(stored) != len(set(stored)):
            problems.append(f"{source}: {len(stored) - len(set(stored))} duplicate rows")
        if set(stored) != expected:
            missing = len(expected - set(stored))
            extra = len(set(stored) - expected)
            problems.append(f"{source}: {missing} commands missing, {extra} unexpected")
        for hid, ts, cmd, h in rows:
            if h != command_hash(ts, bytes(cmd)):
                problems.append(f"{source}: row {hid} has a wrong hash")
                break
        stored_tokens = self.tokens_by_row(source)
        for hid, ts, cmd, h in rows:
            if stored_tokens.get(hid, []) != tokenize(bytes(cmd)):
                problems.append(f"{source}: row {hid} has wrong tokens")
                break
        want_anchor = [command_hash(t, c) for t, c in reversed(records[-3:])]
        if self.anchor(source) != want_anchor:
            problems.append(f"{source}: anchor {self.anchor(source)} is not {want_anchor}")
        return problems

    def orphan_tokens(self):
        return self.db.execute(
            "SELECT COUNT(*) FROM cmd_tokens WHERE history_id NOT IN (SELECT id FROM history)"
        ).fetchone()[0]
