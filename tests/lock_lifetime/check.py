"""Finds pointers and references that outlive the lock they were taken under.

A `Locked` without a name ends with its full expression, and its lock with it. clang follows what
`operator*` and `operator->` return (they are marked lifetimebound) into a variable that keeps it;
escapes.query names the forms that its analysis does not follow: a member reached through `->`, a
range-for over such a member, a pointer that a plain function hands back, an iterator or a view, a
pointer assigned, and a pointer or a reference returned.

usage: check.py CLANG_QUERY COMPILE_COMMANDS FOLDER...       every source of the build under them
                                                             that names a lock, itself or in a
                                                             header of the project
       check.py CLANG_QUERY COMPILE_COMMANDS --fixture FILE  the findings in FILE are its lines
                                                             marked `// escapes`, and no others
"""

import concurrent.futures
import functools
import json
import os
import pathlib
import re
import shlex
import subprocess
import sys

HERE = pathlib.Path(__file__).parent
TARGET = "--target=i686-w64-windows-gnu"
DIAGNOSTICS = ["-Wno-everything", "-Werror=dangling"]  # With its -gsl, -field and returned forms.
KEPT_FLAGS = ("-D", "-I", "-isystem", "-std=")
FINDING = re.compile(r'^(.+?):(\d+):\d+: (?:error: .*\[-Werror,-W(?:dangling|return-stack)'
                     r'|note: "escape" binds here)')
ANSWER = re.compile(r"^\d+ match(es)?\.$")
QUERY = HERE / "escapes.query"
ROOT = HERE.resolve().parent.parent
# Where the lock is defined. Elsewhere, only code that names one of its accessors, or a function
# that hands a lock on, can hold a temporary one.
LOCK_HEADER = ROOT / "src" / "base" / "lock.h"
NAMES_A_LOCK = re.compile(r"\bLock\w*")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.MULTILINE)
MATCHERS = sum(line.startswith("match ") for line in QUERY.open(encoding="utf-8"))
MARK = "// escapes"


def arguments(entry):
    return entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])


@functools.cache
def library_folders(compiler):
    """The C++ library's own header folders, as the build's compiler finds them."""
    probe = subprocess.run([compiler, "-x", "c++", "-E", "-v", "-"], input="", text=True,
                           capture_output=True, check=True).stderr
    listed = probe.split("#include <...> search starts here:")[1].split("End of search list.")[0]
    return [line.strip() for line in listed.splitlines() if "/c++" in line]


def clang_flags(entry):
    given = arguments(entry)
    flags = [TARGET, "-nostdinc++"]
    for folder in library_folders(given[0]):
        flags += ["-isystem", folder]
    index = 1
    while index < len(given):
        if given[index] in ("-D", "-I", "-isystem"):
            flags += given[index:index + 2]
            index += 1
        elif given[index].startswith(KEPT_FLAGS):
            flags.append(given[index])
        index += 1
    return flags + DIAGNOSTICS


@functools.cache
def read_source(path):
    """Whether the file names a lock, and what it includes, as (quoted, name) pairs."""
    text = path.read_text(encoding="utf-8", errors="replace")
    names = path != LOCK_HEADER and bool(NAMES_A_LOCK.search(text))
    return names, tuple((kind == '"', name) for kind, name in INCLUDE.findall(text))


def may_hold_lock(source, folders):
    """Whether the source, or any header of the project that it includes, names a lock. The
    headers are found as the compiler finds them, beside the file that includes them when it
    quotes them and then in the -I folders; the system's headers name none."""
    seen, pending = set(), [pathlib.Path(source)]
    while pending:
        path = pending.pop()
        if path in seen:
            continue
        seen.add(path)
        names, included = read_source(path)
        if names:
            return True
        for quoted, name in included:
            for folder in ([path.parent] if quoted else []) + folders:
                candidate = folder / name
                if candidate.is_file():
                    candidate = candidate.resolve()
                    if ROOT in candidate.parents:
                        pending.append(candidate)
                    break
    return False


def include_folders(entry):
    given = arguments(entry)
    folders = [flag[2:] or given[index + 1] for index, flag in enumerate(given)
               if flag.startswith("-I")]
    return [pathlib.Path(entry["directory"], folder) for folder in folders]


def check(tool, source, flags):
    """The findings in one source, and what clang said if it could not read the source."""
    run = subprocess.run([tool, "-f", str(QUERY), source, "--", *flags], capture_output=True,
                         text=True)
    said = run.stdout + run.stderr
    lines = said.splitlines()
    findings = {(match[1], int(match[2])) for match in map(FINDING.match, lines) if match}
    # clang-query goes on after an error in the source, and stops without a word at a matcher that
    # it cannot parse. An error that the lifetime analysis raises ends it before the matchers.
    errors = [line for line in lines if ": error: " in line and not FINDING.match(line)]
    answered = sum(bool(ANSWER.match(line)) for line in lines)
    unread = errors or (not findings and (run.returncode != 0 or answered != MATCHERS))
    return findings, (said or "no answer") if unread else ""


def check_sources(tool, sources):
    """Checks {source: compile command} and prints what it finds; true if nothing."""
    workers = int(os.environ.get("CHECK_JOBS", "4"))
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        runs = list(pool.map(lambda item: (item[0], *check(tool, item[0], clang_flags(item[1]))),
                             sources.items()))
    findings = set().union(*(found for _, found, _ in runs))
    unread = [(source, said) for source, _, said in runs if said]
    for source, said in unread:
        print(f"{source}: clang could not read it:\n{said}")
    for file, number in sorted(findings):
        text = pathlib.Path(file).read_text(encoding="utf-8").splitlines()[number - 1].strip()
        print(f"{file}:{number}: outlives its lock: {text}")
    print(f"{len(sources)} sources, {len(findings)} escapes, {len(unread)} unread")
    return findings, not unread


def main(tool, commands, *rest):
    entries = json.loads(pathlib.Path(commands).read_text(encoding="utf-8"))
    build = pathlib.Path(commands).resolve().parent
    paths = [(pathlib.Path(each["directory"], each["file"]).resolve(), each) for each in entries]
    paths = [(path, entry) for path, entry in paths if path.suffix == ".cpp"]  # Not resources.

    if rest[0] == "--fixture":
        fixture = pathlib.Path(rest[1]).resolve()
        # Any source of the lowest layer has the include path that the fixture needs.
        entry = next(entry for path, entry in paths if path.parts[-3:-1] == ("src", "base"))
        findings, read = check_sources(tool, {str(fixture): entry})
        lines = fixture.read_text(encoding="utf-8").splitlines()
        marked = {(str(fixture), number) for number, text in enumerate(lines, 1) if MARK in text}
        for file, number in sorted(marked - findings):
            print(f"{file}:{number}: not found: {lines[number - 1].strip()}")
        return read and findings == marked

    folders = [pathlib.Path(folder).resolve() for folder in rest]
    sources = {}
    for path, entry in paths:
        if build not in path.parents and any(folder in path.parents for folder in folders):
            sources.setdefault(str(path), entry)
    # Most sources hold no lock: clang need not read them.
    holding = {source: entry for source, entry in sources.items()
               if may_hold_lock(source, include_folders(entry))}
    print(f"{len(sources) - len(holding)} of {len(sources)} sources name no lock")
    findings, read = check_sources(tool, holding)
    return read and holding and not findings


if __name__ == "__main__":
    sys.exit(0 if main(*sys.argv[1:]) else 1)
