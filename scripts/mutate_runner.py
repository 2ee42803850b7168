"""The runner of a mutation run, scripts/mutate (which starts it with Debian's
python3): it takes the mutants that mutate_generator makes, builds each in a
copy of the tree and runs the tests that cover its file, as their ctest
labels say, and reports the score. tests/mutate/runner_test checks its
choice of tests.
"""

import argparse
import fcntl
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import threading
import time
import xml.etree.ElementTree as ElementTree
from dataclasses import dataclass
from pathlib import Path

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from mutate_generator import (  # noqa: E402
    ROOT,
    SOURCE_SUFFIXES,
    generate_mutants,
    read_equivalents,
    sample,
    why_not_mutated,
)

USAGE = """\
scripts/mutate [options] [path ...]

Makes single-change mutants of the C++ sources given (files, or folders
searched for .cpp and .h), builds each in a copy of the tree under
build-mutate/ and runs the tests that cover its file, stopping at the first
failing test. Prints per folder the killed and surviving mutants and the
score, killed / (killed + survived), and writes the same to
build-mutate/report.txt. The tests that cover a file are those whose ctest
label covers:<folder>,... (tests/CMakeLists.txt) names its folder or one
above it; a file that no test covers stops the run before any mutant.

  --since COMMIT    the C++ sources changed since COMMIT (working tree
                    included), besides any paths given
  --per-file N      at most N mutants per file, a sample fixed by the seed
  --seed S          the seed of that sample (default 1)
  -j, --jobs N      mutants built and tested at once, each in a copy of its
                    own (default 1; each copy takes about 300 MB)
  --time-limit MIN  start no mutant MIN minutes after the start (the copies'
                    build included) and stop those running then: the report
                    gives what was done, and how many were not run
  --timeout SEC     the test time after which a mutant counts as killed
                    ("timeout"); default: 60 s plus three times the time the
                    same tests take without a mutant
  --list            only list the mutants (nothing is built)
  --report FILE     the report's file (default build-mutate/report.txt)

Mutants: relational and equality boundaries (< <=, > >=, == !=), && ||,
if and while conditions negated, integer constants +-1, a call statement
dropped, a checked call dropped (if (!f()) becomes if (false)), adjacent
arguments of one type swapped (literals of a kind, or names declared with
the same type in the file), a returned constant changed. Comments, string
and character literals, preprocessor lines, static_assert and assert, and
code the Linux build leaves out (#ifdef _WIN32 and the like, windows/
folders) are left alone; test code (tests/, fuzz/, bench/) is not mutated.

A mutant that does not compile counts apart ("not compiled"), never as
killed; so do mutants marked equivalent in scripts/mutate-equivalent.txt,
and kills that do not repeat ("unsure": the failing test passed when run
again on the same mutant).
"""

# ---------------------------------------------------------------------------
# Which tests run against a mutant: those whose label covers:<folder>,...
# (given where tests/CMakeLists.txt declares them) names the mutated file's
# folder or a folder above it. They run a test program at a time, those
# likeliest to kill it soon first, as a mutant's run ends at its first
# failing test. A test without such a label (the browser, stress, kit, load,
# documents' and Windows tests) never runs.

COVERS = "covers:"


class NotCovered(Exception):
    """A file that no test covers, or a covers: label that names no folder."""


@dataclass(frozen=True)
class TestCase:
    number: int  # ctest's number of the test, as ctest -I takes it
    name: str


@dataclass(frozen=True)
class ListedTest:
    case: TestCase
    program: str  # the file name of the program it runs
    folders: tuple  # the source folders that its covers: label names


@dataclass(frozen=True)
class TestGroup:
    """The tests of one test program, of one label, that cover a file, in
    ctest's order."""

    program: str
    folders: tuple  # those that their label names
    cases: tuple


def listed_tests(listing):
    """The tests of ctest's listing (--show-only=json-v1, parsed), each with the
    folders its covers: label names (none where it has no such label)."""
    tests = []
    for number, test in enumerate(listing["tests"], 1):
        folders = []
        for prop in test.get("properties", []):
            if prop["name"] == "LABELS":
                for label in prop["value"]:
                    if label.startswith(COVERS):
                        folders += label[len(COVERS):].split(",")
        program = Path(test.get("command", [""])[0]).name
        tests.append(ListedTest(TestCase(number, test["name"]), program, tuple(folders)))
    return tests


def check_labels(tests, root):
    """Every covers: label names folders of the tree: one misspelt would cover
    nothing, and its tests would silently drop out of mutation runs."""
    wrong = set()
    for test in tests:
        for folder in test.folders:
            if not folder or folder != folder.strip("/") or not (root / folder).is_dir():
                wrong.add(f"the tests of {test.program} are labelled {COVERS}{','.join(test.folders)}: "
                          f"{folder!r} is no folder of {root}")
    if wrong:
        raise NotCovered("\n".join(sorted(wrong)))


def enclosing_folders(path):
    """The folders that hold a file, its own and those above it."""
    parts = path.split("/")[:-1]
    return {"/".join(parts[:length]) for length in range(1, len(parts) + 1)}


def covering_groups(tests, path):
    """The tests that cover a file (a name relative to the tree), by test
    program and label in ctest's order; NotCovered when there are none."""
    folders = enclosing_folders(path)
    chosen = {}
    for test in tests:
        if folders.intersection(test.folders):
            chosen.setdefault((test.program, test.folders), []).append(test.case)
    if not chosen:
        folder = path.rpartition("/")[0] or "."
        raise NotCovered(f"no test covers {path}: label the tests of its code {COVERS}{folder} "
                         f"(or a folder above it) in tests/CMakeLists.txt")
    return [TestGroup(program, folders, tuple(cases)) for (program, folders), cases in chosen.items()]


def run_order(groups, path, seconds):
    """A file's groups in the order they run: the closest first (a label that
    names the file's own folder before one that names a folder above it),
    then the narrowest (a label of fewer folders aims at them more), then the
    quickest, as timed without a mutant."""
    folders = enclosing_folders(path)

    def order(group):
        depth = max(folder.count("/") + 1 for folder in group.folders if folder in folders)
        return (-depth, len(group.folders), seconds[group])

    return sorted(groups, key=order)


# ---------------------------------------------------------------------------
# The runner.


def git(*arguments):
    return subprocess.run(
        ["git", *arguments], cwd=ROOT, check=True, stdout=subprocess.PIPE, text=True
    ).stdout.splitlines()


def chosen_files(paths, since):
    """The repository's C++ sources named by paths (files or folders) and,
    with since, those changed since that commit: relative names, sorted."""
    files = set()
    for path in paths:
        absolute = Path(path).resolve()
        try:
            relative = absolute.relative_to(ROOT).as_posix()
        except ValueError:
            sys.exit(f"mutate: {path} lies outside the repository {ROOT}")
        if absolute.is_dir():
            listed = git("ls-files", "--cached", "--others", "--exclude-standard", "--", relative or ".")
            files.update(name for name in listed if name.endswith(SOURCE_SUFFIXES) and (ROOT / name).is_file())
        elif absolute.is_file():
            files.add(relative)
        else:
            sys.exit(f"mutate: no such file or folder: {path}")
    if since:
        changed = git("diff", "--name-only", "--diff-filter=d", since, "--")
        changed += git("ls-files", "--others", "--exclude-standard")
        files.update(name for name in changed if name.endswith(SOURCE_SUFFIXES) and (ROOT / name).is_file())
    return sorted(files)


@dataclass
class Outcome:
    status: str  # killed, timeout, survived, not compiled, unsure, error, not run
    detail: str = ""
    seconds: float = 0.0


class Stopped(Exception):
    """The run's time limit came, or it was interrupted."""


class Slot:
    """A copy of the working tree and its build, where one mutant at a time is
    built and tested."""

    def __init__(self, number, base, jobs):
        self.number = number
        # The build inside the copy, as build/ in the working tree: the same
        # relative paths, so that ccache finds what either compiled.
        self.directory = base / f"slot-{number}"
        self.source = self.directory
        self.build = self.directory / "build"
        self.jobs = jobs
        self.process = None  # the command running, for an interruption
        self.stop = None  # set: the run is interrupted

    def sync(self, files):
        """Makes the copy equal to the working tree, touching only what differs,
        so that the build after is incremental."""
        wanted = set(files)
        for name in files:
            original = ROOT / name
            copy = self.source / name
            data = original.read_bytes()
            if not copy.is_file() or copy.read_bytes() != data:
                copy.parent.mkdir(parents=True, exist_ok=True)
                copy.write_bytes(data)
                shutil.copymode(original, copy)
        for folder, _, names in os.walk(self.source, topdown=False):
            relative = Path(folder).relative_to(self.source)
            if relative.parts[:1] == ("build",):
                continue
            for name in names:
                if (relative / name).as_posix() not in wanted:
                    (Path(folder) / name).unlink()
            if relative.parts and not any(Path(folder).iterdir()):
                Path(folder).rmdir()

    def configure(self):
        if (self.build / "CMakeCache.txt").exists():
            return
        launcher = []
        if shutil.which("ccache"):
            launcher = ["-DCMAKE_CXX_COMPILER_LAUNCHER=ccache", "-DCMAKE_C_COMPILER_LAUNCHER=ccache"]
        # The copy holds the tracked files only: the web panel is built with
        # the working tree's uPlot (node_modules/, from the install script).
        uplot = []
        if (ROOT / "node_modules" / "uplot").is_dir():
            uplot = [f"-DQUARN_UPLOT_DIR={ROOT / 'node_modules' / 'uplot'}"]
        # Ninja, whose check of what is out of date takes a moment where make's
        # takes seconds; the programs load the library, so a new one needs no
        # new link of them.
        self.run(["cmake", "-S", str(self.source), "-B", str(self.build), "-G", "Ninja", "-DQUARN_BENCHMARKS=OFF",
                  "-DCMAKE_LINK_DEPENDS_NO_SHARED=ON", "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON", *launcher, *uplot],
                 check=True)

    def compile(self, deadline=None):
        """Builds everything: (succeeded, output)."""
        result = self.run(["cmake", "--build", str(self.build), "-j", str(self.jobs)], deadline=deadline)
        return result.returncode == 0, result.stdout

    def built_sources(self):
        commands = json.loads((self.build / "compile_commands.json").read_text())
        names = set()
        for command in commands:
            path = Path(command["directory"], command["file"]).resolve()
            try:
                names.add(path.relative_to(self.source.resolve()).as_posix())
            except ValueError:
                pass
        return names

    def tests(self):
        """The tests of this build as ctest lists them, with their labels."""
        return listed_tests(json.loads(self.run(["ctest", "--test-dir", str(self.build), "-N",
                                                 "--show-only=json-v1"], check=True).stdout))

    def run_tests(self, cases, timeout, deadline):
        """Runs the tests until the first that fails: None when all pass, else
        (status, test name) with status "killed" or "timeout"."""
        junit = self.build / "mutate-junit.xml"
        junit.unlink(missing_ok=True)
        selection = "0,0,0," + ",".join(str(case.number) for case in cases)
        command = ["ctest", "--test-dir", str(self.build), "-I", selection, "--stop-on-failure", "--no-tests=error",
                   "--output-junit", str(junit)]
        try:
            result = self.run(command, timeout=timeout, deadline=deadline)
        except subprocess.TimeoutExpired:
            return ("timeout", None)
        if result.returncode == 0:
            ran = len(ElementTree.parse(junit).getroot().findall(".//testcase")) if junit.exists() else 0
            if ran != len(cases):
                raise RuntimeError(f"ctest ran {ran} of the {len(cases)} tests chosen:\n" + result.stdout[-3000:])
            return None
        failed = failed_test(junit) if junit.exists() else None
        if failed is None:
            raise RuntimeError("ctest failed, naming no failing test:\n" + result.stdout[-3000:])
        return failed

    def run(self, command, check=False, timeout=None, deadline=None):
        """Runs a command in a process group of its own, which is killed, with
        anything it left in this slot, at the timeout or the deadline."""
        limit = timeout
        if deadline is not None:
            left = deadline - time.monotonic()
            if left <= 0:
                raise Stopped()
            limit = left if limit is None else min(limit, left)
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                        errors="replace", start_new_session=True)
        try:
            output, _ = self.process.communicate(timeout=limit)
        except subprocess.TimeoutExpired:
            self.kill()
            self.process.communicate()
            if deadline is not None and time.monotonic() >= deadline:
                raise Stopped()
            raise
        finally:
            returncode = self.process.returncode
            self.process = None
        if self.stop is not None and self.stop.is_set():
            raise Stopped()
        if check and returncode != 0:
            sys.exit(f"mutate: {' '.join(command)} failed:\n{output[-3000:]}")
        return subprocess.CompletedProcess(command, returncode, output)

    def kill(self):
        """Ends the running command's process group and the programs of this
        slot that it started elsewhere (in tmux, say), by their ids. The
        thread that started the command collects it."""
        process = self.process
        if process is None:
            return
        children = {}
        for pid, parent in parent_pids().items():
            children.setdefault(parent, []).append(pid)
        ended = []
        waiting = [process.pid]
        while waiting:  # the command's descendants, whatever their group
            pid = waiting.pop()
            ended.append(pid)
            waiting.extend(children.get(pid, []))
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        build = str(self.build.resolve()) + "/"
        for pid in parent_pids():
            try:
                if os.readlink(f"/proc/{pid}/exe").startswith(build):
                    ended.append(pid)
            except OSError:
                continue
        ended = list(dict.fromkeys(ended))
        for pid in ended[1:]:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        # The shared cards of the tests ended (a test removes its own at its end).
        for pid in ended:
            for card in Path("/dev/shm").glob(f"quarnsim-{os.geteuid()}-test-{pid}-*"):
                card.unlink(missing_ok=True)


def parent_pids():
    """Process id -> its parent's, of every process there is."""
    parents = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                with open(f"/proc/{name}/stat") as stat:
                    parents[int(name)] = int(stat.read().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                pass
    return parents


def failed_test(junit):
    """(status, name) of the test that failed in a ctest JUnit file."""
    for case in ElementTree.parse(junit).getroot().iter("testcase"):
        failure = case.find("failure")
        if case.get("status") == "fail" or failure is not None:
            message = (failure.get("message", "") if failure is not None else "") + case.get("status", "")
            output = case.findtext("system-out") or ""
            timed_out = "Timeout" in message or "Test timeout" in output
            return ("timeout" if timed_out else "killed", case.get("name"))
    return None


def first_error(output):
    for line in output.splitlines():
        if "error:" in line or "Error " in line:
            return " ".join(line.split())[:200]
    return " ".join(output.strip().splitlines()[-1:])[:200]


def duration(seconds):
    minutes, seconds = divmod(int(round(seconds)), 60)
    return f"{minutes} min {seconds} s" if minutes else f"{seconds} s"


class Runner:
    """Runs the mutants in the slots, one at a time in each, in their order."""

    def __init__(self, mutants, slots, groups, timeouts, deadline):
        self.mutants = mutants
        self.slots = slots
        self.groups = groups  # file -> [TestGroup], in the order they run
        self.timeouts = timeouts  # file -> seconds of testing after which a mutant counts as killed
        self.deadline = deadline
        self.outcomes = [Outcome("not run", "the run stopped first") for _ in mutants]
        self.next = 0
        self.done = 0
        self.lock = threading.Lock()
        self.stop = threading.Event()

    def run(self):
        threads = [threading.Thread(target=self.work, args=(slot,)) for slot in self.slots]
        for thread in threads:
            thread.start()
        try:
            for thread in threads:
                while thread.is_alive():
                    thread.join(0.5)
        except KeyboardInterrupt:
            print("mutate: interrupted; the report gives what was done", flush=True)
            self.stop.set()
            for slot in self.slots:
                slot.kill()
            for thread in threads:
                thread.join()
        return self.outcomes

    def work(self, slot):
        slot.stop = self.stop
        while not self.stop.is_set():
            with self.lock:
                if self.next >= len(self.mutants) or (self.deadline and time.monotonic() >= self.deadline):
                    return
                index = self.next
                self.next += 1
            mutant = self.mutants[index]
            try:
                outcome = self.test(slot, mutant)
            except Stopped:
                return
            except Exception as error:  # a fault of the run, not of the mutant: said as such
                outcome = Outcome("error", " ".join(str(error).split())[:300])
            with self.lock:
                self.outcomes[index] = outcome
                self.done += 1
                detail = f" ({outcome.detail})" if outcome.detail else ""
                print(f"[{self.done}/{len(self.mutants)}] {mutant.path}:{mutant.line} {mutant.change}: "
                      f"{outcome.status}{detail}, {outcome.seconds:.0f} s", flush=True)

    def test(self, slot, mutant):
        started = time.monotonic()
        path = slot.source / mutant.path
        original = path.read_text(encoding="utf-8", errors="surrogateescape")
        path.write_text(mutant.apply(original), encoding="utf-8", errors="surrogateescape")
        try:
            outcome = self.build_and_test(slot, mutant)
        finally:
            path.write_text(original, encoding="utf-8", errors="surrogateescape")
        outcome.seconds = time.monotonic() - started
        return outcome

    def build_and_test(self, slot, mutant):
        built, output = slot.compile(self.deadline)
        if not built:
            if "Error running test executable" in output:
                # Compiled, but a test program failed to list its tests.
                program = re.search(r"Path: '([^']*)'", output)
                name = Path(program.group(1)).name if program else "a test program"
                return Outcome("killed", f"by {name} failing to list its tests")
            return Outcome("not compiled", first_error(output))
        budget = self.timeouts[mutant.path]
        testing_started = time.monotonic()
        for group in self.groups[mutant.path]:
            left = budget - (time.monotonic() - testing_started)
            if left <= 0:
                return Outcome("timeout", f"no end after {budget:.0f} s")
            failed = slot.run_tests(group.cases, left, self.deadline)
            if failed is None:
                continue
            status, name = failed
            if status == "timeout":
                return Outcome("timeout", f"{name} ran out of time" if name else f"no end after {budget:.0f} s")
            # A kill counts when the test fails again on the same mutant.
            case = [case for case in group.cases if case.name == name]
            again = slot.run_tests(case, budget, self.deadline) if case else ("killed", name)
            if again is None:
                return Outcome("unsure", f"{name} failed once, then passed")
            return Outcome("killed", f"by {name}")
        return Outcome("survived")


KILLED = ("killed", "timeout")
APART = ("not compiled", "unsure", "error", "not run")


def score_text(killed, survived):
    if killed + survived == 0:
        return "no score (no mutant killed or survived)"
    return f"score {100 * killed / (killed + survived):.1f} % ({killed} killed, {survived} survived)"


def report(command_line, mutants, outcomes, equivalent, skipped, setup_seconds, seconds):
    """The run's results per top folder: scores, then the mutants by outcome."""
    lines = [f"$ {command_line}",
             f"{len(mutants)} mutants in {duration(seconds)}: {duration(setup_seconds)} to build the copies and run "
             f"the tests without a mutant, {duration(seconds - setup_seconds)} for the mutants", ""]
    folders = sorted({path.split("/")[0] for path in [m.path for m in mutants] + [m.path for m, _ in equivalent]})
    totals = {"killed": 0, "survived": 0}

    def mutant_line(mutant, note=""):
        note = f"  [{note}]" if note else ""
        return f"    {mutant.path}:{mutant.line}  {mutant.change}  |  {mutant.line_text}{note}"

    for folder in folders:
        pairs = [(m, o) for m, o in zip(mutants, outcomes) if m.path.split("/")[0] == folder]
        marked = [(m, why) for m, why in equivalent if m.path.split("/")[0] == folder]
        killed = sum(o.status in KILLED for _, o in pairs)
        survived = sum(o.status == "survived" for _, o in pairs)
        totals["killed"] += killed
        totals["survived"] += survived
        apart = [f"{sum(o.status == status for _, o in pairs)} {status}" for status in APART
                 if any(o.status == status for _, o in pairs)]
        if marked:
            apart.append(f"{len(marked)} equivalent")
        lines.append(f"{folder}/: {score_text(killed, survived)}" + (f"; apart: {', '.join(apart)}" if apart else ""))
        for path in sorted({m.path for m, _ in pairs}):
            file_killed = sum(o.status in KILLED for m, o in pairs if m.path == path)
            file_survived = sum(o.status == "survived" for m, o in pairs if m.path == path)
            lines.append(f"  {path}: {score_text(file_killed, file_survived)}")
        for title, statuses in (("survived", ("survived",)), ("killed", KILLED)) + tuple(
                (status, (status,)) for status in APART):
            chosen = [(m, o) for m, o in pairs if o.status in statuses]
            if chosen:
                lines.append(f"  {title}:")
                for mutant, outcome in chosen:
                    note = outcome.detail if outcome.status != "timeout" else f"timeout: {outcome.detail}"
                    lines.append(mutant_line(mutant, note))
        if marked:
            lines.append("  equivalent (scripts/mutate-equivalent.txt):")
            for mutant, why in marked:
                lines.append(mutant_line(mutant, why))
        lines.append("")
    lines.append(f"all: {score_text(totals['killed'], totals['survived'])}")
    for path, why in skipped:
        lines.append(f"not mutated: {path}: {why}")
    return "\n".join(lines) + "\n"


def parse_arguments(argv):
    parser = argparse.ArgumentParser(prog="scripts/mutate", usage=USAGE, add_help=False)
    parser.add_argument("paths", nargs="*")
    parser.add_argument("-h", "--help", action="store_true")
    parser.add_argument("--since")
    parser.add_argument("--per-file", type=int)
    parser.add_argument("--seed", default="1")
    parser.add_argument("-j", "--jobs", type=int, default=1)
    parser.add_argument("--time-limit", type=float)
    parser.add_argument("--timeout", type=float)
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--report", type=Path, default=ROOT / "build-mutate" / "report.txt")
    options = parser.parse_args(argv)
    if options.help:
        print(USAGE, end="")
        sys.exit(0)
    if not options.paths and not options.since:
        parser.error("no sources given (paths, or --since COMMIT)")
    if options.jobs < 1 or (options.per_file is not None and options.per_file < 1):
        parser.error("--jobs and --per-file take a number of at least 1")
    return options


def main(argv):
    sys.stdout.reconfigure(errors="replace", line_buffering=True)
    options = parse_arguments(argv)
    started = time.monotonic()
    deadline = started + options.time_limit * 60 if options.time_limit else None
    files = chosen_files(options.paths, options.since)

    # The mutants, the equivalent ones apart.
    equivalents = read_equivalents()
    skipped, equivalent, planned = [], [], {}
    for path in files:
        why = why_not_mutated(path, None)
        if why:
            skipped.append((path, why))
            continue
        source = (ROOT / path).read_text(encoding="utf-8", errors="surrogateescape")
        mutants = []
        for mutant in generate_mutants(path, source):
            if mutant.key() in equivalents:
                equivalent.append((mutant, equivalents[mutant.key()]))
            else:
                mutants.append(mutant)
        planned[path] = sample(mutants, options.per_file, options.seed)
    if options.list:
        for path, mutants in planned.items():
            for mutant in mutants:
                print(f"{mutant.path}:{mutant.line}  {mutant.change}  |  {mutant.line_text}")
        for mutant, why in equivalent:
            print(f"{mutant.path}:{mutant.line}  {mutant.change}  |  {mutant.line_text}  [equivalent: {why}]")
        for path, why in skipped:
            print(f"not mutated: {path}: {why}")
        return 0
    if not any(planned.values()):
        for path, why in skipped:
            print(f"not mutated: {path}: {why}")
        sys.exit("mutate: no mutants to run")

    subprocess.run([str(ROOT / "scripts" / "install-dependencies"), "--linux-build", "ccache", "ninja-build"], check=True)
    cores = os.cpu_count() or 1
    base = ROOT / "build-mutate"
    base.mkdir(exist_ok=True)
    lock = open(base / "lock", "w")
    try:
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        sys.exit(f"mutate: another mutation run uses {base}")
    slots = [Slot(number, base, max(1, cores // options.jobs)) for number in range(1, options.jobs + 1)]
    ACTIVE_SLOTS.extend(slots)
    tree = [name for name in git("ls-files", "--cached", "--others", "--exclude-standard")
            if (ROOT / name).is_file() and not name.startswith("build")]

    # The first copy: built, its tests listed and run once without a mutant.
    first = slots[0]
    first.jobs = cores
    print(f"mutate: building {first.directory.relative_to(ROOT)}", flush=True)
    first.sync(tree)
    first.configure()
    built, output = first.compile()
    if not built:
        sys.exit(f"mutate: the tree does not build without a mutant:\n{output[-3000:]}")
    first.jobs = slots[-1].jobs
    built_sources = first.built_sources()
    for path in list(planned):
        why = why_not_mutated(path, built_sources)
        if why:
            skipped.append((path, why))
            del planned[path]
    tests = first.tests()
    groups, uncovered = {}, []
    try:
        check_labels(tests, ROOT)
        for path in planned:
            try:
                groups[path] = covering_groups(tests, path)
            except NotCovered as error:
                uncovered.append(str(error))
        if uncovered:
            raise NotCovered("\n".join(uncovered))
    except NotCovered as error:
        sys.exit("mutate: " + str(error).replace("\n", "\nmutate: "))
    baseline = {}
    for group in sorted({group for chosen in groups.values() for group in chosen}, key=lambda g: g.program):
        print(f"mutate: {len(group.cases)} tests of {group.program} without a mutant", flush=True)
        group_started = time.monotonic()
        failed = first.run_tests(group.cases, None, None)
        if failed:
            sys.exit(f"mutate: {failed[1]} fails without a mutant: the run would count it as a kill")
        baseline[group] = time.monotonic() - group_started
    timeouts = {}
    for path in planned:
        groups[path] = run_order(groups[path], path, baseline)
        tested = sum(baseline[group] for group in groups[path])
        timeouts[path] = options.timeout if options.timeout else 60 + 3 * tested
    for slot in slots[1:]:
        print(f"mutate: building {slot.directory.relative_to(ROOT)}", flush=True)
        slot.sync(tree)
        slot.configure()
        built, output = slot.compile()
        if not built:
            sys.exit(f"mutate: {slot.directory} does not build without a mutant:\n{output[-3000:]}")

    mutants = [mutant for path in sorted(planned) for mutant in planned[path]]
    print(f"mutate: {len(mutants)} mutants of {len(planned)} files, {len(slots)} at once", flush=True)
    setup_seconds = time.monotonic() - started
    outcomes = Runner(mutants, slots, groups, timeouts, deadline).run()

    command_line = "scripts/mutate " + " ".join(argv)
    text = report(command_line, mutants, outcomes, equivalent, skipped, setup_seconds, time.monotonic() - started)
    print()
    print(text, end="")
    options.report.parent.mkdir(parents=True, exist_ok=True)
    options.report.write_text(text, encoding="utf-8", errors="replace")
    print(f"(written to {options.report})")
    return 0


ACTIVE_SLOTS = []  # for an interruption while the copies are made


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except KeyboardInterrupt:
        for active in ACTIVE_SLOTS:
            active.kill()
        sys.exit("mutate: interrupted")
