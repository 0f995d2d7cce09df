#!/usr/bin/env python3
"""The benchmark figures of docs/benchmarks.md.

    python3 bench/bench.py BUILD_DIR [--quick] [--reps N] [--only paradox,firebird,odbc,window]
                           [--paradox-sizes N,N] [--sql-sizes N,N]

Every figure is a whole process, timed from outside, beside the others of its row: each
repetition runs ours, the limit, the peer and the floor in turn, in an order that rotates.
Medians of the repetitions. Firebird needs AJC_FB_* and ODBC needs AJC_PG_* / ODBCSYSINI
(tools/testenv/*.sh start them); a back-end whose server is absent is left out.
Benchmarks print figures; they are not tests. A run whose result is wrong stops the bench.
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

FULL = {"paradox": [10_000, 100_000, 1_000_000], "sql": [10_000, 100_000]}
QUICK = {"paradox": [2_000, 20_000], "sql": [1_000, 3_000]}
# A start-up lasts tens of milliseconds, so the window takes more rounds.
WINDOW_ROUNDS = 30
TIME = "/usr/bin/time"


def log(*words):
    print("==>", *words, file=sys.stderr, flush=True)


class BenchError(Exception):
    """A contender failed or left a wrong result: that part's figures are left out."""


class Bench:
    def __init__(self, args):
        self.build = os.path.abspath(args.build_dir)
        self.bin = os.path.join(self.build, "bench")
        self.cli = os.path.join(self.build, "app", "ajustar-cgc-cli")
        self.window = os.path.join(self.build, "app", "ajustar-cgc")
        self.reps = args.reps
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
        self.rss = {}  # (backend, rows, run) -> [KiB] of ours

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
        os.makedirs(directory, exist_ok=True)
        lines = "".join(f"{k}={v}\r\n" for k, v in keys.items())
        self.write(os.path.join(directory, "Halvoren.ini"), "[BDados]\r\n" + lines)

    def rounds(self, contenders, rep):
        """The contenders in an order that rotates with the repetition."""
        k = rep % len(contenders)
        return contenders[k:] + contenders[:k]

    def ours_ran(self, out):
        if "Processo realizado com sucesso" not in out:
            raise BenchError("ajustar-cgc-cli did not report success:\n" + out)

    # -- Paradox --------------------------------------------------------------------------

    def paradox(self):
        for rows in self.sizes["paradox"]:
            base = os.path.join(self.work, "paradox", str(rows))
            pristine, adjusted = os.path.join(base, "pristine"), os.path.join(base, "adjusted")
            for d, extra in ((pristine, []), (adjusted, ["adjusted"])):
                os.makedirs(d)
                self.run([os.path.join(self.bin, "bench-make-paradox"), d, str(rows)] + extra)
            want = os.path.join(adjusted, "Cad_Fornecedores.DB")
            run_dir = os.path.join(base, "run")
            table = os.path.join(run_dir, "Cad_Fornecedores.DB")
            self.settings(run_dir, Tipo="Standard", Caminho=run_dir)
            contenders = [
                ("ours", [self.cli]),
                ("limit", [os.path.join(self.bin, "bench-paradox-limit"), table]),
                ("peer", [os.path.join(self.bin, "bench-pxlib-loop"), table]),
                ("floor", [os.path.join(self.bin, "bench-paradox-floor"), table]),
                ("before", [os.path.join(self.bin, "bench-paradox-limit-per-row"), table]),
            ]
            for rep in range(self.reps):
                log(f"Paradox {rows} rows, round {rep + 1} of {self.reps}")
                for who, cmd in self.rounds(contenders, rep):
                    shutil.copyfile(os.path.join(pristine, "Cad_Fornecedores.DB"), table)
                    for run in ("first", "second"):
                        seconds, rss, out = self.measure(cmd, cwd=run_dir)
                        self.record(("paradox", rows, run, who), seconds)
                        if who == "ours":
                            self.ours_ran(out)
                            self.rss.setdefault(("paradox", rows, run), []).append(rss)
                        # Ours and the limit change only the bytes a run changes.
                        if who != "peer" and not filecmp.cmp(table, want, shallow=False):
                            raise BenchError(f"{who}'s {run} run left the table unlike a run's")
            shutil.rmtree(base)

    # -- Firebird -------------------------------------------------------------------------

    def firebird(self):
        if not os.environ.get("AJC_FB_PORT"):
            log("no Firebird server (AJC_FB_*): Firebird left out")
            return
        # Forced writes on is a server's default; off is the other common set-up.
        for forced in ("off", "on"):
            self.firebird_with(forced)

    def firebird_with(self, forced):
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
                self.settings(run_dir, Tipo="Interbase", Caminho=db)
                script = os.path.join(run_dir, "updates.sql")
                with open(script, "w") as f:
                    subprocess.run([os.path.join(self.bin, "bench-sql-scripts"), "isql", str(rows)],
                                   stdout=f, check=True)
                self.run([tool, "load", db, str(rows)])
                contenders = [
                    ("ours", [self.cli]),
                    ("limit", [tool, "limit", db]),
                    ("floor", [tool, "floor", db]),
                ]
                # The per-row programs take a millisecond a row with forced writes on:
                # measured up to 100,000 rows.
                if rows <= 100_000:
                    contenders += [
                        ("before", [tool, "before", db]),
                        ("peer", [isql, "-q", "-bail", "-user", env["AJC_FB_USER"], "-password",
                                  env["AJC_FB_PASSWORD"], "-i", script, db]),
                    ]
                self.sql_rounds(backend, rows, run_dir, contenders,
                                reset=[tool, "reset", db], check=[tool, "check", db, str(rows)])
        finally:
            self.run([tool, "drop", db])

    def sql_rounds(self, backend, rows, run_dir, contenders, reset, check, env=None):
        for rep in range(self.reps):
            log(f"{backend} {rows} rows, round {rep + 1} of {self.reps}")
            for who, cmd in self.rounds(contenders, rep):
                self.run(reset, env=env or {})
                for run in ("first", "second"):
                    seconds, rss, out = self.measure(cmd, cwd=run_dir, env=env)
                    self.record((backend, rows, run, who), seconds)
                    if who == "ours":
                        self.ours_ran(out)
                        self.rss.setdefault((backend, rows, run), []).append(rss)
                    if who != "floor" and (rep == 0 or who == "ours"):
                        self.run(check, env=env or {})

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
                self.settings(run_dir, Tipo="MSSQL", Caminho=alias, UsuarioBD=env["AJC_PG_USER"],
                              SenhaBD="Sim")
                script, csv = os.path.join(run_dir, "updates.sql"), os.path.join(run_dir, "rows.csv")
                for kind, path in (("psql", script), ("csv", csv)):
                    with open(path, "w") as f:
                        subprocess.run([os.path.join(self.bin, "bench-sql-scripts"), kind, str(rows)],
                                       stdout=f, check=True)
                self.run(pg + ["-c", "DROP TABLE IF EXISTS pristine",
                               "-c", "CREATE TABLE pristine " + columns,
                               "-c", f"\\copy pristine FROM '{csv}' WITH (FORMAT csv)"], env=pg_env)
                contenders = [
                    ("ours", [self.cli]),
                    ("limit", [tool, "limit", env["AJC_PG_DSN"]]),
                    ("floor", [tool, "floor", env["AJC_PG_DSN"]]),
                ]
                # As for Firebird, the per-row programs are measured up to 100,000 rows:
                # above that they only take the bench's time.
                if rows <= 100_000:
                    contenders[2:2] = [
                        ("before", [tool, "before", env["AJC_PG_DSN"]]),
                        ("peer", pg + ["-f", script]),
                    ]
                self.sql_rounds("odbc", rows, run_dir, contenders, reset=reset,
                                check=[tool, "check", env["AJC_PG_DSN"], str(rows)], env=pg_env)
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

    # -- the figures ----------------------------------------------------------------------

    def median(self, key):
        v = self.times.get(key)
        return statistics.median(v) if v else None

    def report(self):
        out = []
        fmt = lambda s: "—" if s is None else (f"{s:.3f}" if s < 10 else f"{s:.1f}")
        ratio = lambda a, b: "—" if a is None or b is None else f"{a / b:.2f}x"
        targets = []

        out.append(f"Machine: {machine()}")
        out.append(f"Repetitions: {self.reps} (medians); window start-up: {max(WINDOW_ROUNDS, self.reps)}")
        out.append("")
        out.append("| back-end | rows | run | ours s | limit s | ours / limit | before s | peer s "
                   "| peer / ours | floor or set-based UPDATE s | ours / floor | ours max RSS MiB |")
        out.append("|---|---|---|---|---|---|---|---|---|---|---|---|")
        names = {"paradox": "Paradox", "firebird": "Firebird", "odbc": "PostgreSQL via ODBC",
                 "firebird-sync": "Firebird, forced writes on"}
        for backend in ("paradox", "firebird", "firebird-sync", "odbc"):
            sizes = self.sizes["paradox" if backend == "paradox" else "sql"]
            for rows in sizes:
                for run in ("first", "second"):
                    k = lambda who: (backend, rows, run, who)
                    ours, limit, before, peer, floor = (self.median(k(w)) for w in
                                                        ("ours", "limit", "before", "peer", "floor"))
                    if ours is None:
                        continue
                    rss = self.rss.get((backend, rows, run))
                    out.append(f"| {names[backend]} | {rows:,} | {run} | {fmt(ours)} | {fmt(limit)} "
                               f"| {ratio(ours, limit)} | {fmt(before)} | {fmt(peer)} "
                               f"| {ratio(peer, ours)} | {fmt(floor)} | {ratio(ours, floor)} "
                               f"| {max(rss) / 1024:.1f} |")
                    if backend.startswith("firebird"):
                        self.firebird_targets(targets, names[backend], rows, run,
                                              ours, limit, peer, floor)
                        continue
                    bound = 1.3
                    if limit is None or (peer is None and backend == "paradox"):
                        continue
                    if backend != "paradox" or rows >= 100_000:
                        targets.append((f"{names[backend]} {rows:,} {run} run: ours <= {bound}x "
                                        f"the limit", ours / limit <= bound,
                                        f"{ours / limit:.2f}x"))
                    if backend == "odbc" and rows >= 100_000:
                        if peer:
                            targets.append((f"{names[backend]} {rows:,} {run} run: >= 5x faster "
                                            f"than the psql script", peer / ours >= 5,
                                            f"{peer / ours:.2f}x"))
                        if floor:
                            targets.append((f"{names[backend]} {rows:,} {run} run: <= 3x the "
                                            f"set-based UPDATE", ours / floor <= 3,
                                            f"{ours / floor:.2f}x"))
                    elif backend != "paradox":
                        targets.append((f"{names[backend]} {rows:,} {run} run: faster than the "
                                        f"script", ours < peer, f"{peer / ours:.2f}x"))
                    else:
                        if rows == 1_000_000:
                            targets.append((f"Paradox 1,000,000 {run} run: >= 30x faster than pxlib",
                                            peer / ours >= 30, f"{peer / ours:.1f}x"))
                        bound_floor = {100_000: 3, 1_000_000: 2.5}.get(rows)
                        if bound_floor and floor:
                            targets.append((f"Paradox {rows:,} {run} run: ours <= {bound_floor}x the floor",
                                            ours / floor <= bound_floor, f"{ours / floor:.2f}x"))
        big = [r for r in self.sizes["paradox"] if r >= 100_000]
        out.append("")
        for rows in self.sizes["paradox"]:
            for run in ("first", "second"):
                before, limit = (self.median(("paradox", rows, run, w)) for w in ("before", "limit"))
                if before and limit:
                    out.append(f"Paradox {rows:,} {run} run: the per-row limit (before) {fmt(before)} s, "
                               f"the per-block limit {fmt(limit)} s, {before / limit:.1f}x")
        if len(big) >= 2:
            lo, hi = big[0], big[-1]
            for run in ("first", "second"):
                a, b = self.median(("paradox", lo, run, "ours")), self.median(("paradox", hi, run, "ours"))
                la, lb = (self.median(("paradox", r, run, "limit")) for r in (lo, hi))
                if a and b and la and lb:
                    out.append(f"Growth {lo:,} -> {hi:,} rows, Paradox {run} run: ours {b / a:.1f}x, "
                               f"limit {lb / la:.1f}x")
                    targets.append((f"growth {lo:,} -> {hi:,}, {run} run <= 11x", b / a <= 11,
                                    f"{b / a:.1f}x"))
        sql = [r for r in self.sizes["sql"] if r >= 100_000]
        if len(sql) >= 2:
            lo, hi = sql[0], sql[-1]
            for run in ("first", "second"):
                a, b = self.median(("odbc", lo, run, "ours")), self.median(("odbc", hi, run, "ours"))
                if a and b:
                    out.append(f"Growth {lo:,} -> {hi:,} rows, PostgreSQL via ODBC {run} run: "
                               f"ours {b / a:.1f}x")
                    targets.append((f"PostgreSQL via ODBC growth {lo:,} -> {hi:,}, {run} run <= 11x",
                                    b / a <= 11, f"{b / a:.1f}x"))
            rss = [max(v) for k, v in self.rss.items() if k[0] == "odbc" and k[1] == hi]
            if rss:
                targets.append((f"PostgreSQL via ODBC peak memory at {hi:,} rows <= 64 MiB",
                                max(rss) / 1024 <= 64, f"{max(rss) / 1024:.1f} MiB"))
        hi = self.sizes["paradox"][-1]
        rss = [max(v) for k, v in self.rss.items() if k[0] == "paradox" and k[1] == hi]
        if rss:
            out.append(f"Peak memory of ajustar-cgc-cli at {hi:,} Paradox rows: {max(rss) / 1024:.1f} MiB")
            targets.append((f"peak memory at {hi:,} rows <= 64 MiB", max(rss) / 1024 <= 64,
                            f"{max(rss) / 1024:.1f} MiB"))
        for backend in ("firebird", "firebird-sync"):
            sizes = [r for r in self.sizes["sql"] if r >= 100_000]
            if len(sizes) < 2:
                continue
            lo, hi = sizes[0], sizes[-1]
            for run in ("first", "second"):
                a, b = (self.median((backend, r, run, "ours")) for r in (lo, hi))
                if a and b:
                    out.append(f"Growth {lo:,} -> {hi:,} rows, {names[backend]} {run} run: "
                               f"ours {b / a:.1f}x")
                    targets.append((f"{names[backend]} growth {lo:,} -> {hi:,}, {run} run <= 11x",
                                    b / a <= 11, f"{b / a:.1f}x"))
            rss = self.rss.get((backend, hi, "first"), []) + self.rss.get((backend, hi, "second"), [])
            if rss:
                out.append(f"Peak memory of ajustar-cgc-cli at {hi:,} rows, {names[backend]}: "
                           f"{max(rss) / 1024:.1f} MiB")
                targets.append((f"{names[backend]} peak memory at {hi:,} rows <= 64 MiB",
                                max(rss) / 1024 <= 64, f"{max(rss) / 1024:.1f} MiB"))
        ours, bare = self.median(("window", 0, "start", "ours")), self.median(("window", 0, "start", "bare"))
        if ours and bare:
            out.append(f"Window start-up until shown: ours {ours * 1000:.0f} ms, bare Qt window "
                       f"{bare * 1000:.0f} ms, {ours / bare:.2f}x")
            targets.append(("window start-up <= 1.2x the bare Qt window", ours / bare <= 1.2,
                            f"{ours / bare:.2f}x"))
        out.append("")
        out.append("| target | figure | met |")
        out.append("|---|---|---|")
        for name, met, figure in targets:
            out.append(f"| {name} | {figure} | {'yes' if met else 'NO'} |")
        return "\n".join(out) + "\n"


    @staticmethod
    def firebird_targets(targets, name, rows, run, ours, limit, peer, floor):
        if limit:
            targets.append((f"{name} {rows:,} {run} run: ours <= 1.3x the limit",
                            ours / limit <= 1.3, f"{ours / limit:.2f}x"))
        if rows != 100_000:
            return
        if peer:
            targets.append((f"{name} {rows:,} {run} run: >= 10x faster than the isql-fb script",
                            peer / ours >= 10, f"{peer / ours:.1f}x"))
        if floor:
            targets.append((f"{name} {rows:,} {run} run: <= 3x the set-based UPDATE",
                            ours / floor <= 3, f"{ours / floor:.2f}x"))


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


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build_dir")
    parser.add_argument("--quick", action="store_true", help="small sizes, to check the harness")
    parser.add_argument("--reps", type=int, default=None, help="repetitions (default 3; quick 1)")
    parser.add_argument("--only", default="paradox,firebird,odbc,window")
    parser.add_argument("--paradox-sizes", help="rows, comma-separated (default 10k,100k,1M)")
    parser.add_argument("--sql-sizes", help="rows, comma-separated (default 10k,100k)")
    args = parser.parse_args()
    if args.reps is None:
        args.reps = 1 if args.quick else 3
    b = Bench(args)
    if not os.path.exists(b.cli):
        sys.exit(f"bench: {b.cli} is not built")
    failed = []
    try:
        for part in args.only.split(","):
            try:
                {"paradox": b.paradox, "firebird": b.firebird, "odbc": b.odbc,
                 "window": b.window_startup}[part]()
            except BenchError as e:
                log(f"{part} stopped: {e}")
                failed.append(part)
        text = b.report()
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
