#!/usr/bin/env python3
"""Transfers across separate hosts while the network between them fails.

Builds a small network of its own (network namespaces, veth pairs on a bridge that lives in a
namespace of its own, so nothing reaches the machine's own network): a PostgreSQL host, three
daemon hosts (directory, authentication and both database proxies on each) and client hosts
running "vyk transfer --json". Each phase runs many concurrent transfers over fresh accounts,
two attempts per account from different clients and daemons, while one fault is applied and
healed. Every attempt and its answer go into a history; after each phase a checker compares
the history with the database:

  - no account answered "transferred" twice;
  - every copy answered as a success is stored, with its transfer mark, dated within the attempt;
  - every stored copy has its mark, and a later attempt is refused with
    WS_DBProxyServ_DataAlreadyExists naming the mark's date;
  - no transaction or lock is left in the database once the fault is healed;
  - every daemon still runs as the same process and serves a whole transfer again.

--planted runs the daemons with a preloaded library that drops the transfer mark's insert
(a fault planted for this test only); the run then passes only if the checker reports it.

Exit status: 0 passed, 1 failed, 77 skipped (no root or a missing tool; under CI=true a
missing prerequisite fails instead).
"""

import argparse
import concurrent.futures
import datetime
import json
import os
import pwd
import random
import shutil
import signal
import subprocess
import sys
import threading
import time

SKIP = 77
PREFIX = "vmh-"
NET = "10.231.7"
PG_HOST = NET + ".1"
DIRECTORY_PORT, AUTH_PORT, USERID_PORT, RANKINGS_PORT = 7000, 7001, 7002, 7003
PG_PORT = 5432
PASSWORD = "grid start"

PROFILES = {
    # accounts per phase, client hosts, concurrent attempts, rounds of all faults
    "ci": dict(accounts=16, clients=2, concurrency=8, rounds=1, hold=4.0),
    "long": dict(accounts=100, clients=4, concurrency=16, rounds=2, hold=8.0),
}


def log(text):
    print(time.strftime("%H:%M:%S ") + text, flush=True)


def unavailable(reason):
    if os.environ.get("CI") == "true":
        print("FAIL: " + reason + " (required under CI)", flush=True)
        sys.exit(1)
    print("SKIP: " + reason, flush=True)
    sys.exit(SKIP)


def run(args, check=True, **kwargs):
    result = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                            **kwargs)
    if check and result.returncode != 0:
        raise RuntimeError("%s: exit %d\n%s" % (" ".join(args), result.returncode, result.stdout))
    return result


def pid_alive(pid):
    try:
        os.kill(pid, 0)
        return True
    except ProcessLookupError:
        return False
    except PermissionError:
        return True


def find_pg_bindir():
    if os.environ.get("PG_BINDIR"):
        return os.environ["PG_BINDIR"]
    if shutil.which("pg_config"):
        out = run(["pg_config", "--bindir"], check=False).stdout.strip()
        if os.access(os.path.join(out, "initdb"), os.X_OK):
            return out
    candidates = sorted(
        (d for d in (os.path.join("/usr/lib/postgresql", v, "bin")
                     for v in (os.listdir("/usr/lib/postgresql")
                               if os.path.isdir("/usr/lib/postgresql") else []))
         if os.access(os.path.join(d, "initdb"), os.X_OK)),
        key=lambda d: [int(p) if p.isdigit() else 0 for p in d.split("/")[-2].split(".")])
    if candidates:
        return candidates[-1]
    if shutil.which("initdb"):
        return os.path.dirname(shutil.which("initdb"))
    return None


def pg_user():
    for name in (os.environ.get("VYKD_PG_OS_USER"), "postgres", "vykd-pg"):
        if name:
            try:
                pwd.getpwnam(name)
                return name
            except KeyError:
                pass
    run(["useradd", "--system", "--no-create-home", "--home-dir", "/nonexistent", "--shell",
         "/usr/sbin/nologin", "vykd-pg"])
    return "vykd-pg"


def remove_leftovers():
    """Namespaces and folders of earlier runs whose process is gone (a crash, a kill)."""
    listed = run(["ip", "netns", "list"], check=False).stdout.split()
    for name in listed:
        if not name.startswith(PREFIX):
            continue
        owner = name[len(PREFIX):].split("-")[0]
        if owner.isdigit() and not pid_alive(int(owner)):
            for pid in run(["ip", "netns", "pids", name], check=False).stdout.split():
                try:
                    os.kill(int(pid), signal.SIGKILL)
                except (ProcessLookupError, ValueError):
                    pass
            run(["ip", "netns", "del", name], check=False)
    for entry in os.listdir("/tmp"):
        if entry.startswith(PREFIX):
            owner = entry[len(PREFIX):].split("-")[0]
            if owner.isdigit() and not pid_alive(int(owner)):
                shutil.rmtree(os.path.join("/tmp", entry), ignore_errors=True)


class Network:
    """The namespaces, the bridge and the nftables rules of the faults."""

    def __init__(self, tag):
        self.tag = tag
        self.switch = self.ns("sw")
        self.hosts = {}  # role -> (namespace, address)

    def ns(self, role):
        return "%s%s-%s" % (PREFIX, self.tag, role)

    def build(self, roles):
        run(["ip", "netns", "add", self.switch])
        run(["ip", "-n", self.switch, "link", "add", "br0", "type", "bridge"])
        run(["ip", "-n", self.switch, "link", "set", "br0", "up"])
        for index, (role, address) in enumerate(roles):
            name = self.ns(role)
            run(["ip", "netns", "add", name])
            port = "p%d" % index
            run(["ip", "-n", name, "link", "add", "eth0", "type", "veth", "peer", "name", port,
                 "netns", self.switch])
            run(["ip", "-n", self.switch, "link", "set", port, "master", "br0", "up"])
            run(["ip", "-n", name, "addr", "add", address + "/24", "dev", "eth0"])
            run(["ip", "-n", name, "link", "set", "eth0", "up"])
            run(["ip", "-n", name, "link", "set", "lo", "up"])
            self.hosts[role] = (name, address)

    def exec_prefix(self, role):
        return ["ip", "netns", "exec", self.hosts[role][0]]

    def nft(self, role, script):
        subprocess.run(self.exec_prefix(role) + ["nft", "-f", "-"], input=script, text=True,
                       check=True)

    def cut(self, role, match_in, match_out):
        """Drops what matches on the host, both ways; heal() removes it."""
        rules = "table inet fault {\n"
        if match_in:
            rules += "  chain in { type filter hook input priority 0; %s drop; }\n" % match_in
        if match_out:
            rules += "  chain out { type filter hook output priority 0; %s drop; }\n" % match_out
        rules += "}\n"
        self.nft(role, rules)

    def cut_at_copy(self, role):
        """Armed: the first statement inserting a transfer mark that the host sends to the
        database still goes out, and from then on everything between the two is dropped, so
        the copy's transaction is open on the server with its row locked and its answer
        lost. (A Parse message of an unnamed statement: its text starts 6 bytes in.)"""
        text = "INSERT INTO tr".encode().hex()
        self.nft(role, "table inet fault {\n set cut { type ipv4_addr; flags dynamic; }\n"
                 " chain out { type filter hook output priority 0;\n"
                 "  ip daddr %s tcp dport %d @ih,48,%d 0x%s add @cut { ip daddr } accept\n"
                 "  ip daddr @cut drop\n }\n"
                 " chain in { type filter hook input priority 0; ip saddr @cut drop\n }\n}\n"
                 % (PG_HOST, PG_PORT, len(text) * 4, text))

    def cut_happened(self, role):
        listed = run(self.exec_prefix(role) + ["nft", "list", "set", "inet", "fault", "cut"],
                     check=False).stdout
        return PG_HOST in listed

    def heal(self, role):
        run(self.exec_prefix(role) + ["nft", "delete", "table", "inet", "fault"], check=False)

    def destroy(self):
        for name, _ in list(self.hosts.values()) + [(self.switch, None)]:
            for pid in run(["ip", "netns", "pids", name], check=False).stdout.split():
                try:
                    os.kill(int(pid), signal.SIGKILL)
                except (ProcessLookupError, ValueError):
                    pass
            run(["ip", "netns", "del", name], check=False)


class Postgres:
    def __init__(self, net, folder, bindir, user):
        self.net, self.folder, self.bindir, self.user = net, folder, bindir, user

    def as_user(self, args):
        return self.net.exec_prefix("pg") + ["runuser", "-u", self.user, "--"] + args

    def create(self):
        os.makedirs(self.folder, mode=0o700)
        shutil.chown(self.folder, self.user)
        run(self.as_user([self.bindir + "/initdb", "-D", self.folder + "/data", "-U", "vykd",
                          "--auth=trust", "--encoding=UTF8", "--locale=C", "-N"]), cwd="/")
        with open(self.folder + "/data/postgresql.conf", "a") as conf:
            conf.write("listen_addresses = '%s'\nport = %d\nunix_socket_directories = '%s'\n"
                       "unix_socket_permissions = 0700\nmax_connections = 200\nfsync = off\n"
                       % (PG_HOST, PG_PORT, self.folder))
        # TCP only from the test's own subnet.
        with open(self.folder + "/data/pg_hba.conf", "w") as hba:
            hba.write("local all all trust\nhost all all %s.0/24 trust\n" % NET)
        self.start()
        run(self.as_user([self.bindir + "/createdb", "-h", self.folder, "-p", str(PG_PORT), "-U",
                          "vykd", "vykd"]), cwd="/")

    def start(self):
        run(self.as_user([self.bindir + "/pg_ctl", "-D", self.folder + "/data", "-l",
                          self.folder + "/server.log", "-w", "-t", "60", "start"]), cwd="/")

    def stop(self):
        run(self.as_user([self.bindir + "/pg_ctl", "-D", self.folder + "/data", "-m", "fast", "-w",
                          "-t", "60", "stop"]), cwd="/", check=False)

    def query(self, sql):
        out = run([self.bindir + "/psql", "-X", "-h", self.folder, "-p", str(PG_PORT), "-U", "vykd",
                   "-d", "vykd", "-At", "-F", "\t", "-v", "ON_ERROR_STOP=1", "-c", sql]).stdout
        return [line.split("\t") for line in out.splitlines() if line]


def record_of(account):
    # Distinct per account, with the bytes that text handling would damage.
    return bytes([0x4B, 0x34, 0x00, 0xFF, 0x27, 0x5C, 0x0A]) + bytes(
        (account * 31 + i) % 256 for i in range(24))


def utc_text(seconds):
    return datetime.datetime.fromtimestamp(int(seconds), datetime.timezone.utc).strftime(
        "%Y-%m-%d %H:%M:%S UTC")


class Service:
    """The daemons, the accounts and the clients' attempts."""

    def __init__(self, args, net, pg, work, daemons, clients):
        self.args, self.net, self.pg, self.work = args, net, pg, work
        self.daemons = daemons  # roles "d0".."d2"
        self.clients = clients
        self.processes = {}
        self.history = []
        self.lock = threading.Lock()
        self.next_account = 0

    def address(self, role):
        return self.net.hosts[role][1]

    def config_path(self, role):
        return os.path.join(self.work, role, "vykd.conf")

    def write_configs(self):
        os.makedirs(os.path.join(self.work, "init"))
        storage = ("[storage]\nbackend = postgresql\nconnection = host=%s port=%d dbname=vykd "
                   "user=vykd\nconnections = 8\n" % (PG_HOST, PG_PORT))
        keys = os.path.join(self.work, "init", "keys")
        with open(os.path.join(self.work, "init", "vykd.conf"), "w") as conf:
            conf.write("[keys]\nfolder = %s\n%s[auth]\nlisten = 127.0.0.1:1\n"
                       "password_operations = 1\npassword_memory_bytes = 8192\n" % (keys, storage))
        run([self.args.vykd, "init", "-c", os.path.join(self.work, "init", "vykd.conf")])
        os.makedirs(os.path.join(self.work, "clients"))
        shutil.copy(os.path.join(keys, "_vykkver.pub"), os.path.join(self.work, "clients"))
        with open(os.path.join(self.work, "password"), "w") as out:
            out.write(PASSWORD + "\n")
        for index, role in enumerate(self.daemons):
            folder = os.path.join(self.work, role)
            os.makedirs(folder)
            run(["cp", "-a", keys, os.path.join(folder, "keys")])
            me = self.address(role)
            order = self.daemons[index:] + self.daemons[:index]
            text = ("[daemon]\nlog_file = vykd.log\nports_file = vykd.ports\npid_file = vykd.pid\n"
                    "[keys]\nfolder = %s\n%s"
                    # The cheapest password hashing: this run is not about its cost. Every
                    # client host logs in from one address with many attempts at once.
                    "[auth]\nlisten = %s:%d\npassword_operations = 1\n"
                    "password_memory_bytes = 8192\nmax_queued_logins = 4096\n"
                    "max_queued_logins_per_address = 4096\nthrottle_address_failures = 1000000\n"
                    "[dbproxy]\nlisten = %s:%d\nlisten = %s:%d\n[directory]\nlisten = %s:%d\n"
                    "[service /HelixServers/Auth/AuthServer]\naddress = %s:%d\n"
                    "display = AuthServer\n"
                    % (os.path.join(folder, "keys"), storage, me, AUTH_PORT, me, USERID_PORT, me,
                       RANKINGS_PORT, me, DIRECTORY_PORT, me, AUTH_PORT))
            entry = 0
            for display, port in (("UserID Server", USERID_PORT),
                                  ("Rankings Server", RANKINGS_PORT)):
                for other in order:
                    entry += 1
                    text += "[service /QT7700/%s %d]\naddress = %s:%d\ndisplay = %s\n" % (
                        display, entry, self.address(other), port, display)
            with open(self.config_path(role), "w") as conf:
                conf.write(text)

    def with_password(self, command):
        """The command with the accounts' password on its descriptor 3."""
        return ["bash", "-c", 'exec "$@" 3<"$0"', os.path.join(self.work, "password")] + command

    def vykd(self, role, arguments, password=False):
        command = self.net.exec_prefix(role) + [self.args.vykd] + arguments + [
            "-c", self.config_path(role)]
        return run(self.with_password(command) if password else command)

    def start_daemons(self):
        self.vykd(self.daemons[0], ["migrate"])
        env = dict(os.environ)
        if self.args.planted:
            env["LD_PRELOAD"] = self.args.planted
        for role in self.daemons:
            ports = os.path.join(self.work, role, "vykd.ports")
            self.processes[role] = subprocess.Popen(
                self.net.exec_prefix(role) + [self.args.vykd, "run", "-c", self.config_path(role)],
                stdout=subprocess.DEVNULL, stderr=open(os.path.join(self.work, role, "stderr"),
                                                       "w"), env=env)
            deadline = time.time() + 30
            while not os.path.exists(ports):
                if self.processes[role].poll() is not None or time.time() > deadline:
                    raise RuntimeError("%s did not start:\n%s" % (role, self.daemon_log(role)))
                time.sleep(0.05)

    def daemon_log(self, role):
        try:
            with open(os.path.join(self.work, role, "vykd.log"), errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def stop_daemons(self):
        for process in self.processes.values():
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
        for process in self.processes.values():
            try:
                process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()

    def add_accounts(self, count):
        first = self.next_account
        self.next_account += count
        role = self.daemons[0]

        def add(account):
            name = "racer%d" % account
            path = os.path.join(self.work, "init", "record%d" % account)
            with open(path, "wb") as out:
                out.write(record_of(account))
            self.vykd(role, ["account", "add", name, "--password-fd", "3"], password=True)
            self.vykd(role, ["ratings", "set", name, "--kadrel4", path])
            return account

        with concurrent.futures.ThreadPoolExecutor(8) as pool:
            return list(pool.map(add, range(first, first + count)))

    def attempt(self, phase, client, account, first_daemon, timeout_ms=4000):
        """One "vyk transfer" of one account from one client host, recorded."""
        index = self.daemons.index(first_daemon)
        order = self.daemons[index:] + self.daemons[:index]
        servers = []
        for role in order:
            servers += ["--server", "%s:%d" % (self.address(role), DIRECTORY_PORT)]
        command = self.net.exec_prefix(client) + [self.args.vyk, "transfer", "--json"] + servers + [
            "--user", "racer%d" % account, "--password-fd", "3", "--timeout", str(timeout_ms)]
        started = time.time()
        result = subprocess.run(self.with_password(command),
                                cwd=os.path.join(self.work, "clients"), stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True, timeout=120)
        ended = time.time()
        answer = None
        for line in result.stdout.splitlines():
            try:
                answer = json.loads(line)
            except ValueError:
                pass
        entry = {"phase": phase, "client": client, "account": account, "daemons": order,
                 "started": started, "ended": ended, "exit": result.returncode, "answer": answer,
                 "stderr": result.stderr[-400:]}
        entry["outcome"] = classify(entry)
        with self.lock:
            self.history.append(entry)
        return entry

    def attempt_until_answered(self, phase, client, account, first_daemon, timeout_ms,
                               retries):
        """An attempt of the checker's, repeated while it ends in an error (a slow machine
        timing out a step): only an answer, success or refusal, tells about the copy."""
        entry = self.attempt(phase, client, account, first_daemon, timeout_ms)
        while entry["outcome"] == "error" and retries > 0:
            retries -= 1
            entry = self.attempt(phase, client, account, first_daemon, timeout_ms)
        return entry

    def run_attempts(self, phase, jobs, concurrency, retries=0):
        with concurrent.futures.ThreadPoolExecutor(concurrency) as pool:
            futures = [pool.submit(self.attempt_until_answered, phase, *job, retries=retries)
                       for job in jobs]
            return [f.result() for f in futures]


def classify(entry):
    answer = entry["answer"]
    if answer and answer.get("transferred") and entry["exit"] == 0:
        return "success"
    if answer and answer.get("steps"):
        last = answer["steps"][-1]
        if last.get("step") == "copy" and last.get("status") == "WS_DBProxyServ_DataAlreadyExists":
            return "refused"
    return "error"


class Checker:
    def __init__(self, service):
        self.service = service
        self.violations = []
        self.verified = set()

    def fail(self, text):
        self.violations.append(text)
        log("VIOLATION: " + text)

    def stored(self):
        rows = self.service.pg.query(
            "SELECT substr(a.user_name, 6), coalesce(t.transferred_at::text, ''), "
            "coalesce(encode(q.record, 'hex'), ''), encode(k.record, 'hex') FROM accounts a "
            "JOIN kadrel4_ratings k USING (user_id) LEFT JOIN transfers t USING (user_id) "
            "LEFT JOIN qt7700_ratings q USING (user_id) WHERE a.user_name LIKE 'racer%'")
        return {int(r[0]): {"mark": int(r[1]) if r[1] else None, "copy": r[2], "source": r[3]}
                for r in rows}

    def check(self, phase):
        service = self.service
        state = self.stored()
        with service.lock:
            history = list(service.history)
        successes = {}
        for entry in history:
            if entry["outcome"] == "success":
                successes.setdefault(entry["account"], []).append(entry)
        # 1. At most once.
        for account, entries in successes.items():
            if len(entries) > 1:
                self.fail("%s: racer%d answered as transferred %d times" %
                          (phase, account, len(entries)))
        # 2. Every success is stored, marked, dated within its attempt.
        for account, entries in successes.items():
            row = state.get(account)
            if not row or not row["copy"]:
                self.fail("%s: racer%d answered as transferred but no copy is stored" %
                          (phase, account))
                continue
            if row["copy"] != row["source"]:
                self.fail("%s: racer%d's stored copy differs from its KADREL4 record" %
                          (phase, account))
            if row["mark"] is None:
                self.fail("%s: racer%d answered as transferred but has no transfer mark" %
                          (phase, account))
            elif not any(int(e["started"]) - 1 <= row["mark"] <= e["ended"] + 1 for e in entries):
                self.fail("%s: racer%d's mark %s is outside its successful attempt" %
                          (phase, account, utc_text(row["mark"])))
        # 3. Every stored copy has its mark and is refused to a later attempt, with the date.
        for account, row in state.items():
            if row["copy"] and row["mark"] is None:
                self.fail("%s: racer%d has a stored copy without a transfer mark" %
                          (phase, account))
            if row["mark"] is not None and not row["copy"]:
                self.fail("%s: racer%d has a transfer mark without a copy" % (phase, account))
        to_verify = sorted(a for a, r in state.items()
                           if (r["copy"] or r["mark"] is not None) and a not in self.verified)
        clients = service.clients
        jobs = [(clients[i % len(clients)], account,
                 service.daemons[i % len(service.daemons)], 15000)
                for i, account in enumerate(to_verify)]
        for entry in service.run_attempts("verify " + phase, jobs, service.args.concurrency,
                                          retries=2):
            account = entry["account"]
            self.verified.add(account)
            mark = state[account]["mark"]
            if entry["outcome"] != "refused":
                self.fail("%s: a later attempt on stored racer%d was not refused (%s)" %
                          (phase, account, describe(entry)))
                continue
            text = entry["answer"]["steps"][-1].get("reply_text", "")
            if mark is None or utc_text(mark) not in text:
                self.fail("%s: the refusal of racer%d does not name its date %s: %r" %
                          (phase, account, utc_text(mark) if mark else "(none)", text))
        # 4. Nothing left in the database.
        self.check_database_idle(phase)
        # 5. Every daemon the same process, serving again.
        self.check_daemons_serve(phase)

    def check_database_idle(self, phase):
        query = ("SELECT (SELECT count(*) FROM pg_stat_activity WHERE datname = 'vykd' AND "
                 "pid <> pg_backend_pid() AND backend_type = 'client backend' AND "
                 "(xact_start IS NOT NULL OR state LIKE 'idle in transaction%')), "
                 "(SELECT count(*) FROM pg_locks WHERE pid IS NOT NULL AND "
                 "pid <> pg_backend_pid()),"
                 " (SELECT string_agg(coalesce(state, '') || ': ' || left(query, 60), ' | ') "
                 "FROM pg_stat_activity WHERE datname = 'vykd' AND pid <> pg_backend_pid() AND "
                 "xact_start IS NOT NULL)")
        # A statement in flight when the fault healed may still be finishing; a
        # transaction left behind would stay until the server's idle timeout (30 s).
        deadline = time.time() + 10
        while True:
            row = self.service.pg.query(query)[0]
            transactions, locks, what = (row + ["", "", ""])[:3]
            if transactions == "0" and locks == "0":
                return
            if time.time() > deadline:
                self.fail("%s: %s transactions and %s locks left after healing: %s" %
                          (phase, transactions, locks, what))
                return
            time.sleep(0.5)

    def check_daemons_serve(self, phase):
        service = self.service
        for role, process in service.processes.items():
            if process.poll() is not None:
                self.fail("%s: daemon %s ended (exit %s)" % (phase, role, process.returncode))
        accounts = service.add_accounts(len(service.daemons))
        client = service.clients[0]
        for account, role in zip(accounts, service.daemons):
            # The client reaches only this daemon host (the others refuse at once), so
            # the directory, the login and both proxies of the transfer are this daemon's.
            others = ", ".join(service.address(r) for r in service.daemons if r != role)
            service.net.nft(client, "table inet fault { chain out { type filter hook output "
                            "priority 0; ip daddr { %s } meta l4proto tcp reject with tcp reset;"
                            " }\n}\n" % others)
            try:
                entry = service.attempt_until_answered("serve " + phase, client, account, role,
                                                       15000, retries=2)
            finally:
                service.net.heal(client)
            if entry["outcome"] != "success":
                self.fail("%s: daemon %s does not serve a transfer again (%s)" %
                          (phase, role, describe(entry)))
                continue
            # Served by that daemon itself: its directory lists its own authentication
            # server only and its own proxies first.
            user_id = service.pg.query("SELECT user_id FROM accounts WHERE user_name = 'racer%d'"
                                       % entry["account"])[0][0]
            for line in ("user_id=%s login WS_Success" % user_id,
                         "account %s 1005/7 QT7700 record" % user_id):
                deadline = time.time() + 3  # the log is written behind the answers
                while line not in service.daemon_log(role) and time.time() < deadline:
                    time.sleep(0.1)
                if line not in service.daemon_log(role):
                    self.fail("%s: daemon %s did not serve the transfer of racer%d itself "
                              "(no '%s' in its log)" % (phase, role, entry["account"], line))


def describe(entry):
    answer = entry["answer"]
    if not answer:
        return "exit %d, %s" % (entry["exit"], entry["stderr"].strip()[-200:])
    return ", ".join("%s %s" % (s.get("step"), s.get("status")) for s in answer.get("steps", []))


def counts(history, phase):
    out = {"attempts": 0, "successes": 0, "refusals": 0, "errors": 0}
    for entry in history:
        if entry["phase"] == phase:
            out["attempts"] += 1
            out[{"success": "successes", "refused": "refusals", "error": "errors"}[
                entry["outcome"]]] += 1
    return out


def run_phase(service, checker, name, apply, heal, hold, profile, whole=False):
    """Two attempts per fresh account, from different clients through different daemons,
    with the fault applied once a quarter of them has ended and healed after hold seconds."""
    accounts = service.add_accounts(profile["accounts"])
    jobs = []
    for i, account in enumerate(accounts):
        for k in range(2):
            client = service.clients[(i + k) % len(service.clients)]
            jobs.append((client, account, service.daemons[(i + k) % len(service.daemons)]))
    random.Random(len(service.history)).shuffle(jobs)
    log("phase %s: %d attempts over %d accounts" % (name, len(jobs), len(accounts)))
    done = {"n": 0}
    fault_applied = threading.Event()

    def attempt(job):
        entry = service.attempt(name, *job)
        with service.lock:
            done["n"] += 1
            if done["n"] >= len(jobs) // 4:
                fault_applied.set()
        return entry

    if whole:
        apply()
        log("  fault on for the whole run")

    def fault():
        if whole:
            return
        fault_applied.wait()
        if apply:
            log("  fault on")
            apply()
        time.sleep(hold)
        if heal:
            heal()
            log("  healed")

    injector = threading.Thread(target=fault)
    injector.start()
    with concurrent.futures.ThreadPoolExecutor(profile["concurrency"]) as pool:
        list(pool.map(attempt, jobs))
    fault_applied.set()
    injector.join()
    if whole:
        heal()
        log("  healed")
    before = len(checker.violations)
    first = counts(service.history, name)
    if first["successes"] == 0:
        # A run in which nothing gets through proves nothing about the copies.
        checker.fail("%s: not one transfer succeeded" % name)
    checker.check(name)
    figures = counts(service.history, name)
    # Answers lost or failed although the copy was made: the mark is dated within the
    # failed attempt and no successful attempt of that account covers that date.
    state = checker.stored()
    figures["stored_unanswered"] = 0
    for entry in service.history:
        mark = state.get(entry["account"], {}).get("mark")
        if entry["phase"] != name or entry["outcome"] != "error" or mark is None:
            continue

        def within(e):
            return int(e["started"]) - 1 <= mark <= e["ended"] + 1

        if within(entry) and not any(e["account"] == entry["account"] and
                                     e["outcome"] == "success" and within(e)
                                     for e in service.history):
            figures["stored_unanswered"] += 1
    verify = counts(service.history, "verify " + name)
    log("  %s: %s; later attempts %s; %d violations" %
        (name, figures, verify, len(checker.violations) - before))
    return figures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--vykd", required=True)
    parser.add_argument("--vyk", required=True)
    parser.add_argument("--work", required=True, help="a folder for this run's files")
    parser.add_argument("--planted", help="a library preloaded into every daemon: the planted "
                        "fault; the run passes only when the checker reports it")
    parser.add_argument("--history", help="write the history here as JSON")
    args = parser.parse_args()
    profile = dict(PROFILES[os.environ.get("VYKD_MULTIHOST_PROFILE", "ci")])
    args.concurrency = profile["concurrency"]
    args.vykd, args.vyk = os.path.abspath(args.vykd), os.path.abspath(args.vyk)

    if os.geteuid() != 0:
        unavailable("needs root to build network namespaces")
    for tool in ("ip", "nft", "runuser"):
        if not shutil.which(tool):
            unavailable("needs %s" % tool)
    bindir = find_pg_bindir()
    if not bindir or not os.access(os.path.join(bindir, "psql"), os.X_OK):
        unavailable("needs the PostgreSQL server binaries and psql (Debian's postgresql)")
    remove_leftovers()
    tag = str(os.getpid())
    probe = PREFIX + tag + "-probe"
    if run(["ip", "netns", "add", probe], check=False).returncode != 0:
        unavailable("cannot make a network namespace")
    nft_ok = run(["ip", "netns", "exec", probe, "nft", "list", "ruleset"],
                 check=False).returncode == 0
    run(["ip", "netns", "del", probe], check=False)
    if not nft_ok:
        unavailable("nft does not work in a network namespace")

    daemons = ["d0", "d1", "d2"]
    clients = ["c%d" % i for i in range(profile["clients"])]
    roles = [("pg", PG_HOST)] + [(d, "%s.%d" % (NET, 11 + i)) for i, d in enumerate(daemons)] + [
        (c, "%s.%d" % (NET, 21 + i)) for i, c in enumerate(clients)]
    work = os.path.join(os.path.abspath(args.work), "run-" + tag)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    net = Network(tag)
    pg = Postgres(net, "/tmp/%s%s-pg" % (PREFIX, tag), bindir, pg_user())
    service = Service(args, net, pg, work, daemons, clients)
    checker = Checker(service)
    started = time.time()

    def on_signal(number, frame):
        raise KeyboardInterrupt()

    signal.signal(signal.SIGTERM, on_signal)
    table = []
    try:
        net.build(roles)
        pg.create()
        service.write_configs()
        service.start_daemons()

        def heal_d0():
            if not net.cut_happened("d0"):
                checker.fail("d0 sent no transfer mark to the database while the cut was armed")
            else:
                log("  d0 cut from the database in the middle of a copy")
            net.heal("d0")

        others = 'iifname != "lo"'
        phases = [
            ("database cut from d0 mid-copy", lambda: net.cut_at_copy("d0"), heal_d0),
            ("answers lost to c0", None, None),  # applied for the whole phase, below
            ("d1 cut from everything", lambda: net.cut("d1", others, 'oifname != "lo"'),
             lambda: net.heal("d1")),
            ("database stopped and started", pg.stop, pg.start),
        ]
        if args.planted:
            phases = [("planted fault", None, None)]
        for round_number in range(profile["rounds"]):
            for name, apply, heal in phases:
                label = name if profile["rounds"] == 1 else "%s #%d" % (name, round_number + 1)
                if name == "answers lost to c0":
                    # The requests reach the Rankings Servers; of what they send back on a
                    # connection, the first two data segments (the authentication challenge
                    # and its outcome) pass and every later one (the answer) is dropped.
                    rules = ("table inet fault { chain in { type filter hook input priority 0; "
                             "tcp sport %d ip length > 64 ct mark 0 ct mark set 1 accept; "
                             "tcp sport %d ip length > 64 ct mark 1 ct mark set 2 accept; "
                             "tcp sport %d ip length > 64 ct mark 2 drop; }\n}\n"
                             % (RANKINGS_PORT, RANKINGS_PORT, RANKINGS_PORT))
                    figures = run_phase(service, checker, label, lambda: net.nft("c0", rules),
                                        lambda: net.heal("c0"), 0, profile, whole=True)
                else:
                    figures = run_phase(service, checker, label, apply, heal, profile["hold"],
                                        profile)
                table.append((label, figures))
        log("final check after healing")
        checker.check("after healing")
    except KeyboardInterrupt:
        log("interrupted")
        checker.violations.append("interrupted")
    except Exception as error:  # a broken setup is a failure with its reason
        log("ERROR: %s" % error)
        checker.violations.append("setup: %s" % error)
        for role in service.processes:
            log("%s log tail:\n%s" % (role, service.daemon_log(role)[-1500:]))
    finally:
        service.stop_daemons()
        pg.stop()
        net.destroy()
        shutil.rmtree(pg.folder, ignore_errors=True)
        if args.history:
            with open(args.history, "w") as out:
                json.dump(service.history, out, indent=1)

    log("%d attempts in %.0f s" % (len(service.history), time.time() - started))
    for label, figures in table:
        log("  %-36s attempts %3d  successes %3d  refusals %3d  errors %3d  "
            "(of them stored, answer lost %d)" % (
                label, figures["attempts"], figures["successes"], figures["refusals"],
                figures["errors"], figures.get("stored_unanswered", 0)))
    setup_failed = any(v.startswith("setup:") or v == "interrupted" for v in checker.violations)
    if args.planted:
        if setup_failed:
            print("FAIL: the run with the planted fault broke before the checker ran")
            return 1
        expected = ("answered as transferred 2 times", "stored copy without a transfer mark",
                    "was not refused")
        missing = [kind for kind in expected if not any(kind in v for v in checker.violations)]
        if missing:
            print("FAIL: the checker did not report daemons that skip the transfer mark as "
                  "expected; missing: %s" % "; ".join(missing))
            return 1
        print("PASS: the checker reported the planted fault (%d violations)" %
              len(checker.violations))
        return 0
    if checker.violations:
        print("FAIL: %d violations; the daemons' files are in %s" % (len(checker.violations),
                                                                     work))
        return 1
    shutil.rmtree(work, ignore_errors=True)
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
