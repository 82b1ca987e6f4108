#!/usr/bin/env python3
"""Power cuts over a whole OTAP activation in radio-sim.

    otap_sweep.py [--bin DIR] [--work DIR] [--seed S] [--cuts N] [--budget SECONDS]
                  [--tears T] [--full] [--boot B] [--at BOOT:OP [--tear X]] [--arm] [--keep]
                  [--port P]

A first power-on on otap.cfg gives the old release, otap_release.py the new
one and the package. A reference run (virtual time, the scripted server
delivering and activating the package) counts the flash operations each of
its boots starts (RADIO_SIM_FLASH_OPS) and must end with the new release.
Then each cut point BOOT:OP runs on a fresh copy of the old folder: radio-sim
killed as operation OP of boot BOOT starts (--power-cut-at), then a second
run on the same folder (no cut; the server goes on with its scenario) that
must end with the old or the new release whole: the firmware text of the
current copy, the DSP text in region 8 and database 1's Bluetooth device
name all of one release, the trial word not armed; no restart loop (at most
six boots) and no exit for three fatal stops in a row.

Without --full a sample is tried: --cuts points (default 8) shared evenly
among the boots, one from each of equal stretches of a boot's operations,
drawn with the seed printed first (--seed, else RADIO_SWEEP_SEED, else a random one); the sample
stops once --budget seconds of wall time are spent (default 60; 0: no
bound). --full tries every operation of the run (of boot B with --boot):
about 180000 cut points of some seconds each, weeks; a short boot alone
(the replay start, about 5000) takes hours. A failing cut prints its BOOT:OP and the seed;
--at BOOT:OP (with --tear X) repeats that one cut.

Each cut point is tried with --tears torn-bit patterns (default 1; 3 with
--full): the start after the cut runs with RADIO_SIM_TEAR_SEED set to a
number drawn from the seed and the point, which radio-sim mixes into the
seed of the tear of the operation the cut left in flight. --arm tries instead the cuts at the
operations that arm the trial word (the erase and the program of its sector
in the serial flash, found in the reference run's list of serial-flash
operations) and at the next six (the save of resume point 2 that follows
the arm), each of which must also end with an activation response 0 or 3.
Exit 0 when every cut tried passed.
"""

import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ beside the tools
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import otap_release as rel  # noqa: E402

RTC = ["--rtc-time", "2026-01-01T00:00:00"]
TRIAL_WORD = 0x180000
MAX_BOOTS = 6
# Database 1's device name (table 0xF3, field 5) in each release.
NAMES = {"old": "81 88 52 55 48 48 0 ", "new": "81 88 45 79 84 65 80 45 86 50 0 "}


def sweep_seed(text):
    if text is None or text == "":
        return random.SystemRandom().randrange(1, 1 << 48)
    try:
        return int(text, 0)
    except ValueError:
        h = 0xCBF29CE484222325  # any other text (a commit hash): its FNV-1a hash
        for c in text.encode():
            h = ((h ^ c) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
        return h


def run_sim(a, data, seconds, *extra, env=None):
    cmd = [os.path.join(a.bin, "radio-sim"), "--fast", "--seconds", str(seconds), "--data", data] + RTC + list(extra)
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace",
                       env=env, timeout=600)
    return r.returncode, r.stdout


def text_at(path, offset):
    b = rel.read_at(path, offset + 10, 40)
    return b.split(b"\0")[0].decode(errors="replace")


def database1(a, data, port):
    """Table 0xF3 of database 1 as progtool reads it in a '&' start."""
    sim = subprocess.Popen([os.path.join(a.bin, "radio-sim"), "--fast", "--data", data, "--start-char", "&",
                            "--serial", "0=tcp:%d" % port] + RTC,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        tool = [os.path.join(a.bin, "progtool"), "--connect", "tcp:127.0.0.1:%d" % port]
        # Bytes sent before the protocol is bound to the port are not read.
        for _ in range(100):
            r = subprocess.run(tool + ["info"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            if "build" in r.stdout:
                break
            time.sleep(0.1)
        r = subprocess.run(tool + ["read", "1", "243"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        return r.stdout
    finally:
        sim.terminate()
        sim.wait()


def whole(a, data, texts, port):
    """(release, "") when the folder holds one release whole, else (None, why)."""
    sflash, nor = os.path.join(data, "sflash.bin"), os.path.join(data, "nor.bin")
    fw = text_at(sflash, rel.area_place(data, 1)[1])
    release = next((k for k, t in texts.items() if t == fw), None)
    if release is None:
        return None, "firmware text %r is neither release's" % fw
    dsp = text_at(nor, rel.NOR_REGION8)
    if dsp.split("_", 1)[-1] != fw.split("_", 1)[-1]:
        return None, "firmware %s beside DSP image %s" % (fw, dsp)
    trial = int.from_bytes(rel.read_at(sflash, TRIAL_WORD, 4), "big")
    if trial not in (0, 0xFFFFFFFF):
        return None, "the trial word is still armed (0x%X)" % trial
    table = database1(a, data, port)
    if NAMES[release] not in table:
        return None, "database 1 is not the %s release's: %s" % (release, table.strip()[-200:])
    return release, ""


def boots(log):
    return sum(1 for line in log.splitlines() if line.startswith("boot ") and " ended: " in line)


def result(log):
    codes = [line.rsplit(" ", 1)[-1] for line in log.splitlines() if "otap-server: activate SUFI" in line]
    return codes[-1] if codes else "none"


def tear_seed(seed, boot, op, pattern):
    return random.Random("%d:%d:%d:%d" % (seed, boot, op, pattern)).randrange(1, 1 << 63)


def one_cut(a, boot, op, tear, texts, port, results=None):
    """"" when the cut at boot:op (torn with the tear seed) leaves a whole release, else why not."""
    data = os.path.join(a.work, "cut")
    shutil.rmtree(data, ignore_errors=True)
    shutil.copytree(os.path.join(a.work, "v1"), data)
    server = ["--otap-server", os.path.join(a.work, "pkg", "activate.otap")]
    rc, log = run_sim(a, data, 60, "--power-cut-at", "%d:%d" % (boot, op), *server)
    with open(data + ".cut.log", "w") as f:
        f.write(log)
    if rc == 0:
        return "no cut: the run ended (rc 0) before operation %d of boot %d" % (op, boot)
    rc, log = run_sim(a, data, 60, *server, env=dict(os.environ, RADIO_SIM_TEAR_SEED=str(tear)))
    with open(data + ".after.log", "w") as f:
        f.write(log)
    if rc != 0:
        return "the start after the cut exited %d: %s" % (rc, log.strip().splitlines()[-1:])
    n = boots(log)
    if n > MAX_BOOTS:
        return "%d boots after the cut: a restart loop" % n
    release, why = whole(a, data, texts, port)
    if release is None:
        return why
    if results is not None and result(log) not in results:
        return "%s release, but the activation answered %s" % (release, result(log))
    print("cut %d:%d tear %d -> %s release, activation result %s, %d boots after" %
          (boot, op, tear, release, result(log), n), flush=True)
    return ""


def prepare(a):
    """The old and new folders, the package, and the reference run's counts."""
    v1, v2, pkg = (os.path.join(a.work, n) for n in ("v1", "v2", "pkg"))
    cfg = os.path.join(rel.ROOT, "tools", "codeplug", "otap.cfg")
    rc, log = run_sim(a, v1, 3, "--codeplug", cfg)
    if rc != 0:
        sys.exit("the first power-on exited %d:\n%s" % (rc, log))
    for args in (["new-data", v1, v2], ["package", v1, v2, pkg, "--old-cfg", cfg]):
        r = subprocess.run([sys.executable, os.path.join(rel.HERE, "otap_release.py")] + args + ["--bin", a.bin],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if r.returncode != 0:
            sys.exit(r.stdout)
    texts = {}
    with open(os.path.join(pkg, "release.txt")) as f:
        for line in f:
            k, _, v = line.strip().partition(" ")
            texts[k] = v
    ref = os.path.join(a.work, "ref")
    shutil.copytree(v1, ref)
    env = dict(os.environ, RADIO_SIM_FLASH_OPS=os.path.join(a.work, "ops"))
    rc, log = run_sim(a, ref, 60, "--otap-server", os.path.join(pkg, "activate.otap"), env=env)
    counts = []
    for b in range(1, 1 + boots(log)):
        with open(os.path.join(a.work, "ops.%d" % b)) as f:
            counts.append(int(f.read().split()[0]))
    if rc != 0 or result(log) != "0":
        sys.exit("the reference run (rc %d, activation result %s):\n%s" % (rc, result(log), log[-3000:]))
    return {k: texts[k] for k in ("old", "new")}, counts


def arm_points(a):
    """The trial word's arm (erase, program of its sector) and the next six operations."""
    for b in range(1, 10):
        try:
            with open(os.path.join(a.work, "ops.%d.sflash" % b)) as f:
                ops = [line.split() for line in f]
        except OSError:
            break
        for i in range(len(ops) - 1):
            if ops[i][1:] == ["E", "0x%06X" % TRIAL_WORD] and ops[i + 1][1:] == ["P", "0x%06X" % TRIAL_WORD]:
                erase, program = int(ops[i][0]), int(ops[i + 1][0])
                return [(b, erase)] + [(b, op) for op in range(program, program + 7)]
    sys.exit("no arm of the trial word in the reference run")


def points(a, counts, seed):
    """The cut points (boot, op) to try."""
    boots_swept = [b + 1 for b in range(len(counts)) if a.boot in (None, b + 1)]
    if a.full:
        return [(b, op) for b in boots_swept for op in range(1, counts[b - 1] + 1)]
    # The same share of the sample for each boot (the short starts around
    # the switch matter as much as the long transfer), one cut point from
    # each of its equal stretches of operations.
    rng = random.Random(seed)
    sample = []
    for i, b in enumerate(boots_swept):
        n = counts[b - 1]
        k = min(n, a.cuts // len(boots_swept) + (1 if i < a.cuts % len(boots_swept) else 0))
        sample += [(b, 1 + rng.randrange(n * j // k, n * (j + 1) // k)) for j in range(k)]
    # In a random order: a sample the budget ends early still spans the run.
    rng.shuffle(sample)
    return sample


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--bin", default=os.environ.get("RADIO_BIN", os.path.join(rel.ROOT, "build/release")),
                   help="folder of radio-sim and the OTAP host tools (default build/release, or $RADIO_BIN)")
    p.add_argument("--work", help="folder for the runs' data folders (default: a new temporary folder)")
    p.add_argument("--seed", default=os.environ.get("RADIO_SWEEP_SEED"),
                   help="seed of the sample of cut points (default $RADIO_SWEEP_SEED, else a random one)")
    p.add_argument("--cuts", type=int, default=8, help="cut points of the sample, shared among the boots (default 8)")
    p.add_argument("--budget", type=float, default=60,
                   help="seconds of wall time the sample may take (default 60; 0: no bound)")
    p.add_argument("--full", action="store_true", help="try every flash operation of the run (weeks)")
    p.add_argument("--boot", type=int, help="with --full: the operations of boot B only")
    p.add_argument("--at", help="BOOT:OP: repeat that one cut point")
    p.add_argument("--arm", action="store_true",
                   help="cut at the operations that arm the trial word and the six after them")
    p.add_argument("--tears", type=int, help="torn-bit patterns per cut point (default 1; 3 with --full)")
    p.add_argument("--tear", type=int, help="with --at: the one tear seed X to repeat")
    p.add_argument("--port", type=int, default=20000 + os.getpid() % 20000,
                   help="TCP port of radio-sim's programming line, where progtool reads database 1 back "
                        "(default 20000 + pid modulo 20000)")
    p.add_argument("--keep", action="store_true", help="keep the work folder at the end")
    a = p.parse_args()
    seed = sweep_seed(a.seed)
    print("otap sweep seed %d" % seed, flush=True)
    made = a.work is None
    if made:
        a.work = tempfile.mkdtemp(prefix="otap-sweep-")
    started = time.monotonic()
    failed = tried = 0
    try:
        texts, counts = prepare(a)
        print("reference run: %s -> %s, flash operations by boot %s" % (texts["old"], texts["new"], counts), flush=True)
        if a.at:
            boot, _, op = a.at.partition(":")
            todo = [(int(boot), int(op))]
        elif a.arm:
            todo = arm_points(a)
        else:
            todo = points(a, counts, seed)
        tears = a.tears or (3 if a.full else 1)
        todo = [(boot, op, a.tear if a.at and a.tear is not None else tear_seed(seed, boot, op, t))
                for boot, op in todo for t in range(tears if not a.at else 1)]
        for boot, op, tear in todo:
            if a.budget and not a.arm and time.monotonic() - started > a.budget and tried > 0:
                print("budget of %g s spent after %d of %d cut points" % (a.budget, tried, len(todo)))
                break
            tried += 1
            why = one_cut(a, boot, op, tear, texts, a.port, ("0", "3") if a.arm else None)
            if why:
                failed += 1
                print("FAIL cut %d:%d tear %d (seed %d): %s" % (boot, op, tear, seed, why), flush=True)
                print("  repeat: %s --bin %s --seed %d --at %d:%d --tear %d --keep" %
                      (sys.argv[0], a.bin, seed, boot, op, tear), flush=True)
    finally:
        if made and not a.keep:
            shutil.rmtree(a.work, ignore_errors=True)
        elif made:
            print("kept %s" % a.work)
    print("otap sweep: %d cut points, %d failed (%s, seed %d), %.0f s" %
          (tried, failed, "arm" if a.arm else "full" if a.full else "sample", seed, time.monotonic() - started))
    return 1 if failed or tried == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
