"""What the journal hook adds to a prompt, in each shell that runs here.

Each shell loads the script `quendrel init SHELL` prints, in an interactive shell of its own,
and runs the hook's work for N commands in a loop, each command new to the history so that
every lap writes a journal line: the time per lap, less the same loop's bookkeeping without the
hook, is what a prompt pays. Measured twice: with the journal on, and with it off (the folder
variable empty), which leaves what the script did before journals (bash's `history -a`)."""

import os
import re
import shutil
import statistics
import subprocess
import tempfile
from pathlib import Path

GOAL_MS = 2.0
PWSH = Path.home() / ".dotnet" / "tools" / "pwsh"

# Each script prints "hook=<total ms> base=<total ms>" for N laps, with the printed script from
# $QB_SCRIPT loaded.
BASH = r"""
HISTFILE=$QB_HOME/history
eval "$(<"$QB_SCRIPT")"
noop() { local status=$?; return $status; }
lap() { builtin history -s "echo lap $1"; __quendrel_start=${EPOCHREALTIME/[.,]/}; "$2"; }
t0=${EPOCHREALTIME/[.,]/}; for ((i = 0; i < QB_N; i++)); do lap "$i" __quendrel_prompt; done
t1=${EPOCHREALTIME/[.,]/}; for ((i = 0; i < QB_N; i++)); do lap "b$i" noop; done
t2=${EPOCHREALTIME/[.,]/}
echo "hook=$(( (t1 - t0) / 1000 )).$(( (t1 - t0) % 1000 )) base=$(( (t2 - t1) / 1000 )).$(( (t2 - t1) % 1000 ))"
"""

ZSH = r"""
HISTFILE=$QB_HOME/history
eval "$(<$QB_SCRIPT)"
zmodload zsh/datetime
noop() { local code=$? }
integer i
float t0=$EPOCHREALTIME
for (( i = 0; i < QB_N; i++ )); do __quendrel_preexec "echo lap $i"; __quendrel_precmd; done
float t1=$EPOCHREALTIME
for (( i = 0; i < QB_N; i++ )); do noop "echo lap $i"; noop; done
float t2=$EPOCHREALTIME
printf 'hook=%.3f base=%.3f\n' $(( (t1 - t0) * 1000 )) $(( (t2 - t1) * 1000 ))
"""

# fish has no clock of its own: its `time` keyword reports each loop.
FISH = r"""
source $QB_SCRIPT
function noop; end
time for i in (seq $QB_N); emit fish_preexec "echo lap $i"; emit fish_postexec "echo lap $i"; emit fish_prompt; end
time for i in (seq $QB_N); noop "echo lap $i"; noop "echo lap $i"; noop; end
"""

PWSH_SCRIPT = r"""
Import-Module PSReadLine
Get-Content -Raw $env:QB_SCRIPT | Invoke-Expression
$n = [int]$env:QB_N
function lap($i, $call) {
    $now = Get-Date
    Add-History -InputObject ([pscustomobject]@{ CommandLine = "echo lap $i"; ExecutionStatus = 'Completed';
                                                 StartExecutionTime = $now; EndExecutionTime = $now })
    $null = & $call
}
$user = $global:__quendrel_user_prompt
$watch = [Diagnostics.Stopwatch]::StartNew()
for ($i = 0; $i -lt $n; $i++) { lap $i { prompt } }
$hook = $watch.Elapsed.TotalMilliseconds
$watch.Restart()
for ($i = 0; $i -lt $n; $i++) { lap "b$i" $user }
$base = $watch.Elapsed.TotalMilliseconds
"hook={0:F3} base={1:F3}" -f $hook, $base
"""


# What bash's hook saves by taking "history 1" through its scratch file: the same read as a
# command substitution, which forks a subshell for every prompt.
BASH_SUBSHELL = r"""
HISTFILE=$QB_HOME/history
history -s "echo lap"
f=/dev/shm/quendrel-bench-$$
[[ -d /dev/shm ]] || f=$QB_HOME/scratch
t0=${EPOCHREALTIME/[.,]/}
for ((i = 0; i < QB_N; i++)); do HISTTIMEFORMAT='' builtin history 1 >|"$f"; IFS='' read -r -d '' e <"$f"; : >|"$f"; done
t1=${EPOCHREALTIME/[.,]/}
for ((i = 0; i < QB_N; i++)); do e=$(HISTTIMEFORMAT='' builtin history 1); done
t2=${EPOCHREALTIME/[.,]/}
rm -f "$f"
echo "scratch=$(( (t1 - t0) / QB_N )) subshell=$(( (t2 - t1) / QB_N ))"
"""


def bash_history_read(laps):
    """Microseconds per "history 1" read: (through the scratch file, through a subshell)."""
    with tempfile.TemporaryDirectory(prefix="quendrel-hook-bench-") as tmp:
        (Path(tmp) / "bench").write_text(BASH_SUBSHELL)
        env = dict(os.environ, QB_N=str(laps), QB_HOME=tmp, HOME=tmp)
        done = subprocess.run(["bash", "--noprofile", "--norc", "-i", str(Path(tmp) / "bench")], capture_output=True,
                              text=True, env=env, stdin=subprocess.DEVNULL, timeout=600)
        found = re.search(r"scratch=([0-9]+) subshell=([0-9]+)", done.stdout)
        if not found:
            raise RuntimeError(f"bash: no timing in {done.stdout!r} {done.stderr!r}")
        return int(found.group(1)), int(found.group(2))


def fish_elapsed_ms(text):
    """The two "Executed in" figures of fish's `time`, in milliseconds."""
    units = {"micros": 0.001, "millis": 1.0, "secs": 1000.0, "mins": 60000.0}
    found = re.findall(r"Executed in\s+([0-9.]+)\s+(micros|millis|secs|mins)", text)
    return [float(value) * units[unit] for value, unit in found]


def run_shell(kind, quendrel, laps, journal_on):
    with tempfile.TemporaryDirectory(prefix="quendrel-hook-bench-") as tmp:
        tmp = Path(tmp)
        journal = tmp / "journal"
        config = tmp / "quendrel.toml"
        config.write_text(f'db = "{tmp / "q.db"}"\nhost = "bench"\n' + ("" if journal_on else "journal = false\n"))
        script = tmp / "script"
        shell = {"bash": "bash", "zsh": "zsh", "fish": "fish", "pwsh": "powershell"}[kind]
        printed = subprocess.run([str(quendrel), "init", shell, "-c", str(config)], capture_output=True, check=True)
        script.write_bytes(printed.stdout)
        env = dict(os.environ, QB_SCRIPT=str(script), QB_N=str(laps), QB_HOME=str(tmp), HOME=str(tmp), XDG_DATA_HOME=str(tmp), XDG_CONFIG_HOME=str(tmp))
        (tmp / "bench").write_text({"bash": BASH, "zsh": ZSH, "fish": FISH, "pwsh": PWSH_SCRIPT}[kind])
        # An interactive fish in a new home starts generating completions from every man page
        # in the background, which would run beside the measured loop; this folder says done.
        (tmp / "fish" / "generated_completions").mkdir(parents=True)
        argv = {"bash": ["bash", "--noprofile", "--norc", "-i", str(tmp / "bench")],
                "zsh": ["zsh", "-f", "-i", str(tmp / "bench")],
                "fish": ["fish", "-i", str(tmp / "bench")],
                "pwsh": [str(PWSH), "-NoLogo", "-NoProfile", "-NonInteractive", "-File", str(tmp / "bench")]}[kind]
        done = subprocess.run(argv, capture_output=True, text=True, env=env, stdin=subprocess.DEVNULL, timeout=600)
        if kind == "fish":
            times = fish_elapsed_ms(done.stderr)
            if len(times) != 2:
                raise RuntimeError(f"fish: no timing in {done.stderr!r}")
            hook, base = times
        else:
            found = re.search(r"hook=([0-9.]+) base=([0-9.]+)", done.stdout)
            if not found:
                raise RuntimeError(f"{kind}: no timing in {done.stdout!r} {done.stderr!r}")
            hook, base = float(found.group(1)), float(found.group(2))
        lines = 0
        if journal_on:
            lines = sum(f.read_text().count("\n") for f in journal.glob("*.journal"))
            if lines != laps:
                raise RuntimeError(f"{kind}: {lines} journal lines for {laps} laps")
        return (hook - base) / laps


def measure(quendrel, laps=500, rounds=3):
    """{shell: {"on": ms per prompt, "off": ms per prompt}} for the shells found here (the
    median of `rounds` runs); a shell that is missing is left out."""
    results = {}
    for kind in ("bash", "zsh", "fish", "pwsh"):
        if kind == "pwsh" and not os.access(PWSH, os.X_OK):
            continue
        if kind != "pwsh" and shutil.which(kind) is None:
            continue
        n = laps if kind in ("bash", "zsh") else max(laps // 5, 50)
        results[kind] = {
            mode: statistics.median(run_shell(kind, quendrel, n, mode == "on") for _ in range(rounds))
            for mode in ("on", "off")}
        results[kind]["laps"] = n
    if "bash" in results:
        results["bash"]["history_read_us"] = bash_history_read(laps)
    return results


def report_lines(results):
    out = ["## What the journal hook adds to a prompt (ms)\n",
           "Each shell runs the script `quendrel init SHELL` prints and its hook for N commands "
           "new to the history, each one journaled; the time per command, less the same loop "
           "without the hook, is the hook's. \"journal off\" is the same script with `journal = false` "
           f"(bash still appends its history file). Median of 3 runs. Goal: under {GOAL_MS:g} ms.\n",
           "| shell | commands | hook with journal | hook, journal off | journal's own share |",
           "|---|---|---|---|---|"]
    misses = []
    for kind, r in results.items():
        out.append(f"| {kind} | {r['laps']} | {r['on']:.3f} | {r['off']:.3f} | {r['on'] - r['off']:.3f} |")
        if r["on"] >= GOAL_MS:
            misses.append(f"journal hook in {kind}: {r['on']:.3f} ms per prompt (goal {GOAL_MS:g} ms)")
    if "history_read_us" in results.get("bash", {}):
        scratch, subshell = results["bash"]["history_read_us"]
        out.append(f"\nbash takes `history 1` through a scratch file: {scratch} µs a prompt; through "
                   f"`$(...)`, which forks a subshell, it would be {subshell} µs (more where fork is "
                   "slow, as in Git Bash on Windows).")
    out.append("")
    return out, misses


if __name__ == "__main__":
    import sys
    program = Path(sys.argv[1] if len(sys.argv) > 1 else "build/posix/bin/quendrel").resolve()
    lines, _ = report_lines(measure(program))
    print("\n".join(lines))
