#!/usr/bin/env python3
"""The benchmark figures of docs/benchmarks.md.

    python3 bench/bench.py BUILD_DIR [--quick] [--reps N] [--per-row-reps N]
                           [--only paradox,firebird,firebird-off,firebird-on,odbc,window]
                           [--modes default,lotes] [--paradox-sizes N,N] [--sql-sizes N,N]
                           [--with-before] [--estimate]

Both modes of ajustar-cgc-cli side by side: the default run (per visited row one read, one
lock, one write; on a server each row committed by itself) and Lotes=Sim (section [Ajuste] of
Halvoren.ini: rows held and written per block, committed per chunk). Each mode is timed beside
the programs that give its guarantees: the default beside the floor of a run as described and
the per-row programs a user would run instead; Lotes=Sim beside the limit of its per-block
work, as docs/benchmarks.md reports it.

Every figure is a whole process, timed from outside, beside the others of its row: each
repetition runs every contender in turn, in an order that rotates, each on a fresh copy of the
table, its first run then its second. Medians of the repetitions. Above 100,000 rows the
programs that commit per row on a server run --per-row-reps times (default once): with forced
writes on, Firebird takes about a millisecond a commit. Firebird needs AJC_FB_* and ODBC needs
AJC_PG_* / ODBCSYSINI (tools/testenv/*.sh start them); a back-end whose server is absent is
left out. Benchmarks print figures; they are not tests. A run whose result differs from a
run's stops that back-end's part of the bench.
"""

import argparse
import filecmp
import glob
import json
import os
import platform
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass

FULL = {"paradox": [100_000, 1_000_000], "sql": [100_000, 1_000_000]}
QUICK = {"paradox": [2_000, 20_000], "sql": [1_000, 3_000]}
# Above this many rows the per-row server programs run --per-row-reps times.
PER_ROW_REPS_ABOVE = 100_000
# A start-up lasts tens of milliseconds, so the window takes more rounds.
WINDOW_ROUNDS = 30
TIME = "/usr/bin/time"
SQL_BACKENDS = ("firebird", "firebird-sync", "odbc")
NAMES = {"paradox": "Paradox", "firebird": "Firebird", "firebird-sync": "Firebird, forced writes on",
         "odbc": "PostgreSQL via ODBC"}

# The contenders of a back-end: who, the modes whose comparison it belongs to ("before":
# only with --with-before), and whether it commits per row on a server.
#   ours      ajustar-cgc-cli, the default run
#   lotes     ajustar-cgc-cli with [Ajuste] Lotes=Sim
#   rowfloor  the least a run as described does: per row lock, read, write (Paradox) or
#             one prepared UPDATE committed by itself (servers)
#   peer      pxlib's loop writing the changed rows (Paradox); the script of one UPDATE per
#             row, each committed by itself (servers)
#   pxlib-every  pxlib's loop writing every visited row, as the default run does
#   limit     the least code with Lotes=Sim's per-block or per-chunk work
#   floor     one read, the changed spans written, no locks (Paradox); one set-based UPDATE
#   before    the limit of the former per-row engine
#   shuffled  Lotes=Sim on the same rows stored out of Fornecedor order (Paradox)
PLAN = {
    "paradox": [("ours", {"default"}, False), ("rowfloor", {"default"}, False),
                ("pxlib-every", {"default"}, False), ("peer", {"default", "lotes"}, False),
                ("lotes", {"lotes"}, False), ("limit", {"lotes"}, False),
                ("floor", {"lotes"}, False), ("shuffled", {"lotes"}, False),
                ("before", {"before"}, False)],
    "sql": [("ours", {"default"}, True), ("rowfloor", {"default"}, True),
            ("peer", {"default", "lotes"}, True), ("lotes", {"lotes"}, False),
            ("limit", {"lotes"}, False), ("floor", {"lotes"}, False), ("before", {"before"}, True)],
}
RUNS_OF_CLI = ("ours", "lotes", "shuffled")

# Seconds per 1,000 rows (first run, second run), measured on the AMD machine of
# docs/benchmarks.md at 100,000 rows (Paradox at 1,000,000); "reset" is a fresh copy of the
# table or a check of it, "load" its making. Only the estimate printed at the start uses
# them. "ours" is the per-row engine of 2027-01-03.
COST = {
    "paradox": {"ours": (0.0027, 0.0027), "rowfloor": (0.002, 0.002), "pxlib-every": (0.011, 0.011),
                "peer": (0.010, 0.0054), "lotes": (0.00016, 0.0001), "limit": (0.00015, 0.00012),
                "floor": (0.00008, 0.00006), "before": (0.0044, 0.0032), "shuffled": (0.00034, 0.00014),
                "reset": 0.0003, "load": 0.002},
    "firebird": {"ours": (0.285, 0.29), "rowfloor": (0.10, 0.10), "peer": (0.63, 0.68),
                 "lotes": (0.008, 0.0022), "limit": (0.008, 0.0021), "floor": (0.0062, 0.007),
                 "before": (0.25, 0.2), "reset": 0.005, "load": 0.03},
    "firebird-sync": {"ours": (0.77, 0.75), "rowfloor": (0.455, 0.42), "peer": (1.31, 1.36),
                      "lotes": (0.010, 0.0022), "limit": (0.0126, 0.0021), "floor": (0.008, 0.0087),
                      "before": (0.84, 0.78), "reset": 0.005, "load": 0.03},
    "odbc": {"ours": (0.067, 0.072), "rowfloor": (0.067, 0.070), "peer": (0.088, 0.087),
             "lotes": (0.0053, 0.0013), "limit": (0.0052, 0.0014), "floor": (0.0052, 0.0077),
             "before": (0.19, 0.14), "reset": 0.005, "load": 0.02},
}

# Lotes=Sim keeps these: the latest figures of docs/benchmarks.md ("Every back-end in one
# run", 2027-01-03, AMD EPYC, 15 CPUs, 24 GiB, medians of 5), ours and the limit in seconds.
LATEST = {
    ("paradox", 100_000, "first"): (0.044, 0.037), ("paradox", 100_000, "second"): (0.023, 0.024),
    ("paradox", 1_000_000, "first"): (0.344, 0.326), ("paradox", 1_000_000, "second"): (0.183, 0.207),
    ("firebird", 100_000, "first"): (1.166, 1.160), ("firebird", 100_000, "second"): (0.325, 0.305),
    ("firebird", 1_000_000, "first"): (11.6, 11.0), ("firebird", 1_000_000, "second"): (2.484, 2.343),
    ("firebird-sync", 100_000, "first"): (1.341, 1.318),
    ("firebird-sync", 100_000, "second"): (0.324, 0.307),
    ("firebird-sync", 1_000_000, "first"): (14.1, 13.4),
    ("firebird-sync", 1_000_000, "second"): (2.492, 2.359),
    ("odbc", 100_000, "first"): (0.897, 0.852), ("odbc", 100_000, "second"): (0.183, 0.216),
    ("odbc", 1_000_000, "first"): (7.782, 7.472), ("odbc", 1_000_000, "second"): (1.592, 1.950),
}


def log(*words):
    print("==>", *words, file=sys.stderr, flush=True)


class BenchError(Exception):
    """A contender failed or left a wrong result: that part's figures are left out."""


@dataclass
class Contender:
    who: str
    cmd: list
    cwd: str
    reps: int


class Bench:
    def __init__(self, args):
        self.build = os.path.abspath(args.build_dir)
        self.bin = os.path.join(self.build, "bench")
        self.cli = os.path.join(self.build, "app", "ajustar-cgc-cli")
        self.window = os.path.join(self.build, "app", "ajustar-cgc")
        self.reps = args.reps
        self.per_row_reps = args.per_row_reps
        self.modes = set(args.modes.split(","))
        if args.with_before:
            self.modes.add("before")
        self.sizes = dict(QUICK if args.quick else FULL)
        if args.paradox_sizes:
            self.sizes["paradox"] = [int(n) for n in args.paradox_sizes.split(",")]
        if args.sql_sizes:
            self.sizes["sql"] = [int(n) for n in args.sql_sizes.split(",")]
        self.work = tempfile.mkdtemp(prefix="ajc-bench-")
        os.chmod(self.work, 0o755)
        self.config = os.path.join(self.work, "config")
        os.makedirs(os.path.join(self.config, "ajustar-cgc"))
        self.times = {}  # (backend, rows, run, who) -> [seconds]
        self.rss = {}  # (backend, rows, run, who) -> [KiB] of ours and lotes

    # -- running and timing -------------------------------------------------------------

    def measure(self, cmd, cwd=None, env=None, stdin=None, timeout=None):
        """Runs cmd under /usr/bin/time; returns (seconds, max RSS KiB, stdout)."""
        rss_file = os.path.join(self.work, "rss")
        full_env = dict(os.environ, XDG_CONFIG_HOME=self.config, **(env or {}))
        start = time.perf_counter()
        p = subprocess.run([TIME, "-f", "%M", "-o", rss_file] + cmd, cwd=cwd, env=full_env,
                           stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           text=True, timeout=timeout)
        seconds = time.perf_counter() - start
        if p.returncode != 0:
            raise BenchError(f"{' '.join(cmd)} failed ({p.returncode}):\n{p.stdout}{p.stderr}")
        with open(rss_file) as f:
            rss = int(f.read().split()[-1])
        return seconds, rss, p.stdout

    def run(self, cmd, **kw):
        p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                           env=dict(os.environ, **kw.pop("env", {})), **kw)
        if p.returncode != 0:
            raise BenchError(f"{' '.join(cmd)} failed ({p.returncode}):\n{p.stdout}{p.stderr}")
        return p.stdout

    def record(self, key, seconds):
        self.times.setdefault(key, []).append(seconds)

    def write(self, path, text, mode=0o644):
        with open(path, "w", encoding="latin-1") as f:
            f.write(text)
        os.chmod(path, mode)

    def settings(self, directory, **keys):
        """Halvoren.ini in `directory` for the default run, and in directory/lotes the same
        with [Ajuste] Lotes=Sim; returns that directory."""
        lotes = os.path.join(directory, "lotes")
        os.makedirs(lotes, exist_ok=True)
        text = "[BDados]\r\n" + "".join(f"{k}={v}\r\n" for k, v in keys.items())
        self.write(os.path.join(directory, "Halvoren.ini"), text)
        self.write(os.path.join(lotes, "Halvoren.ini"), text + "[Ajuste]\r\nLotes=Sim\r\n")
        return lotes

    def rounds(self, contenders, rep):
        """The contenders in an order that rotates with the repetition."""
        k = rep % len(contenders)
        return contenders[k:] + contenders[:k]

    def plan(self, backend, rows):
        """(who, repetitions) of the contenders timed on `backend` at `rows`."""
        out = []
        for who, modes, per_row in PLAN["paradox" if backend == "paradox" else "sql"]:
            if modes & self.modes:
                big = per_row and rows > PER_ROW_REPS_ABOVE
                out.append((who, self.per_row_reps if big else self.reps))
        return out

    def timed_here(self, backend):
        """Who is timed on `backend`."""
        return {who for who, _ in self.plan(backend, 0)}

    def contenders(self, backend, rows, commands, run_dir, lotes_dir):
        return [Contender(who, commands[who], lotes_dir if who in ("lotes", "shuffled") else run_dir, reps)
                for who, reps in self.plan(backend, rows)]

    def timed_rounds(self, backend, rows, contenders, reset, check, check_every_round, env=None):
        """Times each contender's first and second run, each on a table `reset(who)` makes
        afresh; `check(who, run)` after each run of ours, and of the others in the first round
        or, with check_every_round, in every."""
        for rep in range(max(c.reps for c in contenders)):
            present = [c for c in contenders if rep < c.reps]
            log(f"{NAMES[backend]} {rows:,} rows, round {rep + 1}: {', '.join(c.who for c in present)}")
            for c in self.rounds(present, rep):
                reset(c.who)
                for run in ("first", "second"):
                    seconds, rss, out = self.measure(c.cmd, cwd=c.cwd, env=env)
                    self.record((backend, rows, run, c.who), seconds)
                    if c.who in RUNS_OF_CLI:
                        if "Processo realizado com sucesso" not in out:
                            raise BenchError("ajustar-cgc-cli did not report success:\n" + out)
                        self.rss.setdefault((backend, rows, run, c.who), []).append(rss)
                    if check_every_round or rep == 0 or c.who in RUNS_OF_CLI:
                        check(c.who, run)

    # -- Paradox --------------------------------------------------------------------------

    def paradox(self):
        for rows in self.sizes["paradox"]:
            base = os.path.join(self.work, "paradox", str(rows))
            # The table, as a run leaves it, and both stored out of Fornecedor order.
            made = {}
            for name, extra in (("pristine", []), ("adjusted", ["adjusted"]), ("shuffled", ["shuffled"]),
                                ("shuffled-adjusted", ["adjusted", "shuffled"])):
                if name.startswith("shuffled") and "shuffled" not in self.timed_here("paradox"):
                    continue
                d = made[name] = os.path.join(base, name)
                os.makedirs(d)
                self.run([os.path.join(self.bin, "bench-make-paradox"), d, str(rows)] + extra)
            run_dir = os.path.join(base, "run")
            table = os.path.join(run_dir, "Cad_Fornecedores.DB")
            lotes_dir = self.settings(run_dir, Tipo="Standard", Caminho=run_dir)
            per_row, pxlib = (os.path.join(self.bin, p) for p in ("bench-paradox-limit-per-row",
                                                                   "bench-pxlib-loop"))
            commands = {
                "ours": [self.cli], "lotes": [self.cli],
                "rowfloor": [per_row, table, "every"],
                "pxlib-every": [pxlib, table, "every"],
                "peer": [pxlib, table],
                "limit": [os.path.join(self.bin, "bench-paradox-limit"), table],
                "floor": [os.path.join(self.bin, "bench-paradox-floor"), table],
                "before": [per_row, table],
                "shuffled": [self.cli],
            }

            def reset(who):
                source = "shuffled" if who == "shuffled" else "pristine"
                shutil.copyfile(os.path.join(made[source], "Cad_Fornecedores.DB"), table)

            def check(who, run):
                # Every contender leaves the bytes a run leaves.
                want = os.path.join(made["shuffled-adjusted" if who == "shuffled" else "adjusted"],
                                    "Cad_Fornecedores.DB")
                if not filecmp.cmp(table, want, shallow=False):
                    raise BenchError(f"{who}'s {run} run left the table unlike a run's")

            self.timed_rounds("paradox", rows,
                              self.contenders("paradox", rows, commands, run_dir, lotes_dir),
                              reset, check, check_every_round=True)
            shutil.rmtree(base)

    # -- Firebird -------------------------------------------------------------------------

    def firebird(self, forced):
        if not os.environ.get("AJC_FB_PORT"):
            log("no Firebird server (AJC_FB_*): Firebird left out")
            return
        env = os.environ
        backend = "firebird" if forced == "off" else "firebird-sync"
        db = (f"{env['AJC_FB_HOST']}/{env['AJC_FB_PORT']}:{env['AJC_FB_DIR']}/"
              f"bench-{os.getpid()}-{forced}.fdb")
        tool = os.path.join(self.bin, "bench-firebird")
        isql = shutil.which("isql-fb") or "/usr/bin/isql-fb"
        self.run([tool, "create", db, forced])
        self.write(os.path.join(self.config, "ajustar-cgc", "aliases.ini"),
                   "[Duromi]\nDRIVER=INTERBASE\nLOCK TIMEOUT=5\n")
        self.write(os.path.join(self.config, "ajustar-cgc", "senhas.ini"),
                   f"[Senhas]\nInterbase={env['AJC_FB_PASSWORD']}\n", 0o600)
        try:
            for rows in self.sizes["sql"]:
                run_dir = os.path.join(self.work, backend, str(rows))
                lotes_dir = self.settings(run_dir, Tipo="Interbase", Caminho=db)
                script = os.path.join(run_dir, "updates.sql")
                with open(script, "w") as f:
                    subprocess.run([os.path.join(self.bin, "bench-sql-scripts"), "isql", str(rows)],
                                   stdout=f, check=True)
                self.run([tool, "load", db, str(rows)])
                commands = {
                    "ours": [self.cli], "lotes": [self.cli],
                    "rowfloor": [tool, "row-floor", db],
                    "peer": [isql, "-q", "-bail", "-user", env["AJC_FB_USER"], "-password",
                             env["AJC_FB_PASSWORD"], "-i", script, db],
                    "limit": [tool, "limit", db],
                    "floor": [tool, "floor", db],
                    "before": [tool, "before", db],
                }
                self.timed_rounds(backend, rows,
                                  self.contenders(backend, rows, commands, run_dir, lotes_dir),
                                  lambda who: self.run([tool, "reset", db]),
                                  lambda who, run: self.run([tool, "check", db, str(rows)]),
                                  check_every_round=False)
        finally:
            self.run([tool, "drop", db])

    # -- PostgreSQL through ODBC ----------------------------------------------------------

    def odbc(self):
        if not os.environ.get("AJC_PG_DSN"):
            log("no PostgreSQL server (AJC_PG_*): ODBC left out")
            return
        env = os.environ
        tool = os.path.join(self.bin, "bench-odbc")
        psql = shutil.which("psql") or sorted(glob.glob("/usr/lib/postgresql/*/bin/psql"))[-1]
        pg = [psql, "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", env["AJC_PG_HOST"], "-p",
              env["AJC_PG_PORT"], "-U", env["AJC_PG_USER"], "-d", "postgres"]
        pg_env = {"PGPASSWORD": env["AJC_PG_PASSWORD"]}
        alias = "BenchPG"
        self.write(os.path.join(self.config, "ajustar-cgc", "aliases.ini"),
                   f"[{alias}]\nDRIVER=MSSQL\nODBC DSN={env['AJC_PG_DSN']}\nLOCK TIMEOUT=5\n")
        self.write(os.path.join(self.config, "ajustar-cgc", "senhas.ini"),
                   f"[Senhas]\nMSSQL={env['AJC_PG_PASSWORD']}\n", 0o600)
        columns = ("(fornecedor varchar(8) NOT NULL PRIMARY KEY, nome varchar(40), cgc varchar(20), "
                   "tipo char(1), cidade varchar(24), uf char(2), limite double precision, "
                   "cadastro date)")
        reset = pg + ["-c", "DROP TABLE IF EXISTS cad_fornecedores",
                      "-c", "CREATE TABLE cad_fornecedores (LIKE pristine INCLUDING ALL)",
                      "-c", "INSERT INTO cad_fornecedores SELECT * FROM pristine",
                      "-c", "VACUUM ANALYZE cad_fornecedores"]
        try:
            for rows in self.sizes["sql"]:
                run_dir = os.path.join(self.work, "odbc", str(rows))
                lotes_dir = self.settings(run_dir, Tipo="MSSQL", Caminho=alias,
                                          UsuarioBD=env["AJC_PG_USER"], SenhaBD="Sim")
                script, csv = os.path.join(run_dir, "updates.sql"), os.path.join(run_dir, "rows.csv")
                for kind, path in (("psql", script), ("csv", csv)):
                    with open(path, "w") as f:
                        subprocess.run([os.path.join(self.bin, "bench-sql-scripts"), kind, str(rows)],
                                       stdout=f, check=True)
                self.run(pg + ["-c", "DROP TABLE IF EXISTS pristine",
                               "-c", "CREATE TABLE pristine " + columns,
                               "-c", f"\\copy pristine FROM '{csv}' WITH (FORMAT csv)"], env=pg_env)
                dsn = env["AJC_PG_DSN"]
                commands = {
                    "ours": [self.cli], "lotes": [self.cli],
                    "rowfloor": [tool, "row-floor", dsn],
                    "peer": pg + ["-f", script],
                    "limit": [tool, "limit", dsn],
                    "floor": [tool, "floor", dsn],
                    "before": [tool, "before", dsn],
                }
                self.timed_rounds("odbc", rows,
                                  self.contenders("odbc", rows, commands, run_dir, lotes_dir),
                                  lambda who: self.run(reset, env=pg_env),
                                  lambda who, run: self.run([tool, "check", dsn, str(rows)]),
                                  check_every_round=False, env=pg_env)
        finally:
            self.run(pg + ["-c", "DROP TABLE IF EXISTS cad_fornecedores",
                           "-c", "DROP TABLE IF EXISTS pristine"], env=pg_env)

    # -- the window's start-up ------------------------------------------------------------

    def start_xvfb(self):
        """An X server of our own, on a display number of its own; (process, DISPLAY)."""
        for _ in range(5):
            number = random.randint(300, 899)
            if os.path.exists(f"/tmp/.X11-unix/X{number}") or os.path.exists(f"/tmp/.X{number}-lock"):
                continue
            r, w = os.pipe()
            # -noreset: by default the server resets each time its last client leaves,
            # and the next program can meet it mid-reset.
            xvfb = subprocess.Popen(["Xvfb", f":{number}", "-displayfd", str(w), "-screen", "0",
                                     "1280x1024x24", "-nolisten", "tcp", "-noreset"], pass_fds=(w,),
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            os.close(w)
            ready = os.read(r, 64).decode().strip()  # written once it accepts connections
            os.close(r)
            if ready:
                return xvfb, ":" + ready
            xvfb.wait()
        raise BenchError("Xvfb did not start")

    def window_startup(self):
        bare = os.path.join(self.bin, "bench-bare-window")
        if not os.path.exists(self.window) or not os.path.exists(bare):
            log("no window program built: start-up left out")
            return
        run_dir = os.path.join(self.work, "window")
        os.makedirs(run_dir)
        self.run([os.path.join(self.bin, "bench-make-paradox"), run_dir, "10"])
        self.settings(run_dir, Tipo="Standard", Caminho=run_dir)
        xvfb, display = self.start_xvfb()

        def shown(cmd):
            nonlocal xvfb, display
            for attempt in range(2):
                env = {"DISPLAY": display, "QT_QPA_PLATFORM": "xcb",
                       "QT_PLUGIN_PATH": os.path.join(self.bin, "plugins"),
                       "QT_QPA_GENERIC_PLUGINS": "ajcshownprobe"}
                try:
                    return self.measure(cmd, cwd=run_dir, env=env, timeout=60)[0]
                except (BenchError, subprocess.TimeoutExpired) as e:
                    if attempt == 1:
                        raise BenchError(str(e))
                    log(f"window start-up failed, X server started anew: {str(e)[:200]}")
                    xvfb.terminate()
                    xvfb.wait()
                    xvfb, display = self.start_xvfb()

        try:
            contenders = [("ours", [self.window]), ("bare", [bare])]
            for who, cmd in contenders:  # warm the caches; not counted
                shown(cmd)
            reps = max(WINDOW_ROUNDS, self.reps)
            log(f"window start-up, {reps} rounds")
            for rep in range(reps):
                for who, cmd in self.rounds(contenders, rep):
                    self.record(("window", 0, "start", who), shown(cmd))
        finally:
            xvfb.terminate()
            xvfb.wait()

    # -- the length of a run ----------------------------------------------------------------

    def estimate(self, backend):
        """Seconds the back-end's part will take, from COST."""
        if backend == "window":
            return 2 * (max(WINDOW_ROUNDS, self.reps) + 1) * 0.06 + 2
        total = 0.0
        cost = COST[backend]
        for rows in self.sizes["paradox" if backend == "paradox" else "sql"]:
            k = rows / 1000
            total += 2 * cost["load"] * k
            for who, reps in self.plan(backend, rows):
                first, second = cost[who]
                # A fresh table, then each run, a process of its own, and its check.
                total += reps * (k * (first + second + 3 * cost["reset"]) + 0.1)
        return total

    # -- the figures ----------------------------------------------------------------------

    def median(self, backend, rows, run, who):
        v = self.times.get((backend, rows, run, who))
        return statistics.median(v) if v else None

    def peak(self, backend, rows, who):
        """Peak memory of ours or lotes over both runs at `rows`, MiB."""
        v = self.rss.get((backend, rows, "first", who), []) + self.rss.get((backend, rows, "second", who), [])
        return max(v) / 1024 if v else None

    def cells(self):
        """(backend, rows, run) of every line of the tables, in order."""
        for backend in ("paradox",) + SQL_BACKENDS:
            for rows in self.sizes["paradox" if backend == "paradox" else "sql"]:
                for run in ("first", "second"):
                    yield backend, rows, run

    def timed(self, who):
        """(backend, rows, run, t) of each line where `who` was timed; t(other): other's median."""
        for backend, rows, run in self.cells():
            t = lambda other, b=backend, r=rows, n=run: self.median(b, r, n, other)
            if t(who) is not None:
                yield backend, rows, run, t

    def default_table(self, out, targets):
        table(out, "The default run: per row, as described",
              "Same-writes peer: pxlib's loop writing every visited row (Paradox), the script of one "
              "UPDATE per row, each committed by itself (servers). Above 1 a \"peer / ours\" means "
              "ours is faster; \"ours / Lotes=Sim\" above 1 is what the described run costs more.",
              ["back-end", "rows", "run", "ours s", "row floor s", "ours / row floor",
               "same-writes peer s", "peer / ours", "pxlib, changed rows s", "pxlib / ours",
               "Lotes=Sim s", "ours / Lotes=Sim", "ours max RSS MiB"])
        for backend, rows, run, t in self.timed("ours"):
            ours, floor, lotes = t("ours"), t("rowfloor"), t("lotes")
            same = t("pxlib-every") if backend == "paradox" else t("peer")
            pxlib = t("peer") if backend == "paradox" else None
            line(out, NAMES[backend], f"{rows:,}", run, fmt(ours), fmt(floor), ratio(ours, floor),
                 fmt(same), ratio(same, ours), fmt(pxlib), ratio(pxlib, ours), fmt(lotes),
                 ratio(ours, lotes), mib(self.peak(backend, rows, "ours")))
            name = f"{NAMES[backend]} {rows:,} {run} run"
            if rows < 100_000:
                continue
            if floor:
                targets.append((f"{name}: ours <= 1.3x the row floor", ours / floor <= 1.3,
                                f"{ours / floor:.2f}x"))
            if backend == "paradox" and rows == 1_000_000:
                # The loop that gives the same guarantees writes every visited row back; the one
                # writing only the changed rows writes none on a second run, and is shown only.
                if t("pxlib-every"):
                    targets.append((f"{name}: >= 4x faster than pxlib's loop writing every row",
                                    t("pxlib-every") / ours >= 4, f"{t('pxlib-every') / ours:.1f}x"))
            elif backend == "odbc" and same:
                targets.append((f"{name}: >= 1.2x faster than the psql script", same / ours >= 1.2,
                                f"{same / ours:.2f}x"))
            elif backend.startswith("firebird") and same:
                targets.append((f"{name}: at least as fast as the isql-fb script", same / ours >= 1,
                                f"{same / ours:.2f}x"))
        out.append("")

    def lotes_table(self, out, targets):
        table(out, "Lotes=Sim: rows held and written per block or chunk",
              "\"latest\": docs/benchmarks.md's latest figures for today's engine (2027-01-03, AMD "
              "EPYC, 15 CPUs, 24 GiB), ours and its ratio to the limit. Peer: pxlib's loop writing "
              "the changed rows (Paradox), the per-row script (servers).",
              ["back-end", "rows", "run", "Lotes=Sim s", "limit s", "Lotes / limit", "latest s",
               "latest / limit", "Lotes / latest", "peer s", "peer / Lotes",
               "floor or set-based UPDATE s", "Lotes / floor", "stored out of order s",
               "out of order / in order", "max RSS MiB"])
        for backend, rows, run, t in self.timed("lotes"):
            lotes, limit, peer, floor, shuffled = t("lotes"), t("limit"), t("peer"), t("floor"), t("shuffled")
            latest, latest_limit = LATEST.get((backend, rows, run), (None, None))
            line(out, NAMES[backend], f"{rows:,}", run, fmt(lotes), fmt(limit), ratio(lotes, limit),
                 fmt(latest), ratio(latest, latest_limit), ratio(lotes, latest), fmt(peer),
                 ratio(peer, lotes), fmt(floor), ratio(lotes, floor), fmt(shuffled), ratio(shuffled, lotes),
                 mib(self.peak(backend, rows, "lotes")))
            name = f"{NAMES[backend]} {rows:,} {run} run, Lotes=Sim"
            if latest:
                # The seconds compare on the same machine only; the ratio to the limit anywhere.
                targets.append((f"{name}: within 10% of the latest seconds ({fmt(latest)} s)",
                                lotes <= 1.1 * latest, f"{lotes / latest:.2f}x"))
            if limit and latest:
                bound = 1.1 * latest / latest_limit
                targets.append((f"{name}: within 10% of the latest ratio to the limit "
                                f"({latest / latest_limit:.2f}x)", lotes / limit <= bound,
                                f"{lotes / limit:.2f}x"))
            if limit and (backend != "paradox" or rows >= 100_000):
                targets.append((f"{name}: <= 1.3x the limit", lotes / limit <= 1.3, f"{lotes / limit:.2f}x"))
            if backend == "paradox":
                if shuffled and rows >= 100_000:
                    targets.append((f"{name}: the table stored out of order within 3x of it in order",
                                    shuffled / lotes <= 3, f"{shuffled / lotes:.2f}x"))
                if rows == 1_000_000 and peer:
                    targets.append((f"{name}: >= 30x faster than pxlib's loop", peer / lotes >= 30,
                                    f"{peer / lotes:.1f}x"))
                bound_floor = {100_000: 3, 1_000_000: 2.5}.get(rows)
                if bound_floor and floor:
                    targets.append((f"{name}: <= {bound_floor}x the floor", lotes / floor <= bound_floor,
                                    f"{lotes / floor:.2f}x"))
                continue
            if rows < 100_000:
                if backend == "odbc" and peer:
                    targets.append((f"{name}: faster than the script", lotes < peer, f"{peer / lotes:.2f}x"))
                continue
            script, times = ("psql", 5) if backend == "odbc" else ("isql-fb", 10)
            if peer:
                targets.append((f"{name}: >= {times}x faster than the {script} script",
                                peer / lotes >= times, f"{peer / lotes:.1f}x"))
            if floor:
                targets.append((f"{name}: <= 3x the set-based UPDATE", lotes / floor <= 3,
                                f"{lotes / floor:.2f}x"))
        out.append("")

    def growth_and_memory(self, out, targets):
        for backend in ("paradox",) + SQL_BACKENDS:
            sizes = self.sizes["paradox" if backend == "paradox" else "sql"]
            big = [r for r in sizes if r >= 100_000]
            for who, yardstick, mode in (("ours", "rowfloor", "default run"),
                                         ("lotes", "limit", "Lotes=Sim"),
                                         ("shuffled", "limit", "Lotes=Sim, stored out of order")):
                if len(big) >= 2:
                    lo, hi = big[0], big[-1]
                    for run in ("first", "second"):
                        a, b = (self.median(backend, r, run, who) for r in (lo, hi))
                        ya, yb = (self.median(backend, r, run, yardstick) for r in (lo, hi))
                        if not (a and b):
                            continue
                        beside = f" ({'row floor' if who == 'ours' else 'limit'} {yb / ya:.1f}x)" if ya and yb else ""
                        out.append(f"Growth {lo:,} -> {hi:,} rows, {NAMES[backend]}, {mode}, {run} run: "
                                   f"{b / a:.1f}x{beside}")
                        # Out of order, 100,000 rows are one flush and 1,000,000 several: shown only.
                        if who != "shuffled":
                            targets.append((f"{NAMES[backend]}, {mode}: growth {lo:,} -> {hi:,}, {run} run "
                                            f"<= 11x", b / a <= 11, f"{b / a:.1f}x"))
                peak = self.peak(backend, sizes[-1], who) if sizes else None
                if peak is not None:
                    out.append(f"Peak memory at {sizes[-1]:,} rows, {NAMES[backend]}, {mode}: {peak:.1f} MiB")
                    targets.append((f"{NAMES[backend]}, {mode}: peak memory at {sizes[-1]:,} rows <= 64 MiB",
                                    peak <= 64, f"{peak:.1f} MiB"))
        for backend, rows, run, t in self.timed("before"):
            beside = f", the limit {fmt(t('limit'))} s, {t('before') / t('limit'):.1f}x" if t("limit") else ""
            out.append(f"{NAMES[backend]} {rows:,} {run} run: the former per-row limit (before) "
                       f"{fmt(t('before'))} s{beside}")
        ours, bare = (self.median("window", 0, "start", w) for w in ("ours", "bare"))
        if ours and bare:
            out.append(f"Window start-up until shown: ours {ours * 1000:.0f} ms, bare Qt window "
                       f"{bare * 1000:.0f} ms, {ours / bare:.2f}x")
            targets.append(("window start-up <= 1.2x the bare Qt window", ours / bare <= 1.2,
                            f"{ours / bare:.2f}x"))
        out.append("")

    def report(self, seconds, estimated):
        out = [f"Machine: {machine()}",
               f"Repetitions: {self.reps} (medians); the per-row server programs above "
               f"{PER_ROW_REPS_ABOVE:,} rows: {self.per_row_reps}; window start-up: "
               f"{max(WINDOW_ROUNDS, self.reps)}",
               f"Length of the run: {seconds / 60:.1f} min (estimated {estimated / 60:.0f} min)", ""]
        targets = []
        self.default_table(out, targets)
        self.lotes_table(out, targets)
        self.growth_and_memory(out, targets)
        out += ["| target | figure | met |", "|---|---|---|"]
        out += [f"| {name} | {figure} | {'yes' if met else 'NO'} |" for name, met, figure in targets]
        return "\n".join(out) + "\n"


def table(out, title, intro, columns):
    out += ["## " + title, "", intro, "", "| " + " | ".join(columns) + " |", "|" + "---|" * len(columns)]


def line(out, *cells):
    out.append("| " + " | ".join(cells) + " |")


def fmt(s):
    return "—" if s is None else (f"{s:.3f}" if s < 10 else f"{s:.1f}")


def ratio(a, b):
    return "—" if a is None or b is None else f"{a / b:.2f}x"


def mib(m):
    return "—" if m is None else f"{m:.1f}"


def machine():
    cpu = "?"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    mem = os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES") / 2**30
    return (f"{cpu}, {os.cpu_count()} CPUs, {mem:.0f} GiB, Linux {platform.release()}, "
            f"{platform.freedesktop_os_release().get('PRETTY_NAME', '')}")


PARTS = {"paradox": ["paradox"], "firebird": ["firebird", "firebird-sync"],
         "firebird-off": ["firebird"], "firebird-on": ["firebird-sync"], "odbc": ["odbc"],
         "window": ["window"]}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build_dir")
    parser.add_argument("--quick", action="store_true", help="small sizes, to check the harness")
    parser.add_argument("--reps", type=int, default=None, help="repetitions (default 3; quick 1)")
    parser.add_argument("--per-row-reps", type=int, default=1,
                        help=f"repetitions of the per-row server programs above "
                             f"{PER_ROW_REPS_ABOVE:,} rows (default 1)")
    parser.add_argument("--only", default="paradox,firebird,odbc,window",
                        help="back-ends, comma-separated: " + ", ".join(PARTS) +
                             " (firebird: forced writes off and on)")
    parser.add_argument("--modes", default="default,lotes",
                        help="default (the per-row run), lotes (Lotes=Sim), or both")
    parser.add_argument("--with-before", action="store_true",
                        help="also the limits of the former per-row engine")
    parser.add_argument("--paradox-sizes", help="rows, comma-separated (default 100k,1M)")
    parser.add_argument("--sql-sizes", help="rows, comma-separated (default 100k,1M)")
    parser.add_argument("--estimate", action="store_true", help="print the estimate and stop")
    args = parser.parse_args()
    if args.reps is None:
        args.reps = 1 if args.quick else 3
    parts = args.only.split(",")
    modes = set(args.modes.split(","))
    if any(p not in PARTS for p in parts) or not modes or not modes <= {"default", "lotes"}:
        parser.error("unknown back-end or mode")
    backends = [b for p in parts for b in PARTS[p]]
    b = Bench(args)
    parts_estimated = {backend: b.estimate(backend) for backend in backends}
    estimated = sum(parts_estimated.values())
    sizes = lambda kind: ", ".join(f"{n:,}" for n in b.sizes[kind])
    log(f"estimated length of this run: {estimated / 60:.0f} min ("
        + ", ".join(f"{NAMES.get(k, k)} {v / 60:.0f}" for k, v in parts_estimated.items()) + ")"
        + (f"; Paradox at {sizes('paradox')} rows" if "paradox" in backends else "")
        + (f"; the servers at {sizes('sql')} rows" if set(backends) & set(SQL_BACKENDS) else ""))
    if args.estimate:
        shutil.rmtree(b.work, ignore_errors=True)
        return
    if not os.path.exists(b.cli):
        sys.exit(f"bench: {b.cli} is not built")
    began = time.perf_counter()
    failed = []
    try:
        for backend in backends:
            try:
                if backend.startswith("firebird"):
                    b.firebird("off" if backend == "firebird" else "on")
                else:
                    {"paradox": b.paradox, "odbc": b.odbc, "window": b.window_startup}[backend]()
            except BenchError as e:
                log(f"{backend} stopped: {e}")
                failed.append(backend)
        text = b.report(time.perf_counter() - began, estimated)
        if failed:
            text += f"\nLeft out or incomplete, after an error (see above): {', '.join(failed)}\n"
        print(text)
        results = os.path.join(b.build, "bench-results.md")
        with open(results, "w") as f:
            f.write(text)
        with open(os.path.join(b.build, "bench-results.json"), "w") as f:
            json.dump({"times": {"|".join(map(str, k)): v for k, v in b.times.items()},
                       "rss_kib": {"|".join(map(str, k)): v for k, v in b.rss.items()}}, f, indent=1)
        log(f"figures written to {results}")
    finally:
        shutil.rmtree(b.work, ignore_errors=True)
    if failed:
        sys.exit(1)


if __name__ == "__main__":
    main()
