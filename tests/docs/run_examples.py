#!/usr/bin/env python3
"""Runs the examples of the README, the pages in doc/ and the manual page
against the built tool, and checks what they say of the build.

    run_examples.py TARVIK SOURCE_DIR

The examples run in a temporary folder that holds the tree they speak of
(`games`, `dos`, `cd`, `util`, and `build`, a link to the build that made
TARVIK, for the first run on the samples), with `tarvik` first on PATH and
HOME set to the folder, so that `~/dos` is the tree's. What is extracted:

  - transcripts: the README's fenced blocks and the manual's literal displays
    that begin with `$ COMMAND` (continued on lines that begin with `> `),
    each command followed by what it prints, standard output and standard
    error as one terminal shows them. The whole output must match; lines that
    name a file of the tree come in the order its folder lists them, which
    the documents cannot know, so those lines are compared as a set in their
    places;
  - the README's tables with an example column: each command there must end
    with status 0, and every text it `prints` must be a line of its output;
  - the manual's one-line examples (`.Dl $ COMMAND`), and the README's `man -l`
    command: these must end with status 0.

The pages in doc/ (every `*.md`) give examples as the README does. A command
that builds, installs, needs root, a package, DOSBox or a collection the tree
does not hold is skipped, with the reason printed. Besides, the documents
must agree with the build:

  - their commands that configure, build and test are ones the continuous
    integration script runs;
  - the README's first run installs a package for every library and program
    that CMake requires of the build, and its "Build and test" installs
    exactly what the integration script installs before it runs the suite
    (GoogleTest's package among them); every package they name, it installs;
  - a size they give `TARVIK.COM` is a bound the build keeps;
  - each JSON record they show (the manual's too) has the keys, in their
    order, of a record the tool prints;
  - each link between them leads to a file, and to a heading it holds.
"""
import io
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE_DIR, "samples"))
sys.path.insert(0, os.path.dirname(HERE))
from bounded_run import run_bounded, timed_out_text  # noqa: E402
from comfile import COMPACK, EXE2COM, com_image  # noqa: E402

PACKED = com_image(3000, b"\0" + COMPACK + b"\0", gap=40)
CONVERTED = com_image(1800, EXE2COM + b"\r\n$", gap=8)
BOTH = com_image(5000, COMPACK + b"\0" + EXE2COM, gap=1)
PLAIN = com_image(700)

COMMAND_WORDS = ("tarvik ", "./build/tarvik ", "find ", "printf ", "PATH=")
# Why a command cannot run here, by a text it holds; the first that matches.
SKIP_REASONS = [
    ("/srv/dos", "searches /srv/dos, a collection the tree does not hold"),
    ("/usr/bin/tarvik", "runs the installed program"),
    ("@CMAKE_INSTALL_FULL_BINDIR@", "runs the installed program"),
    ("apt-get", "installs packages (root, network)"),
    ("dpkg", "installs or removes the package (root)"),
    ("cpack", "builds the package"),
    ("cmake", "configures or builds the tool"),
    ("ctest", "runs the tests (this is one)"),
    ("xargs rm", "removes an installed tree (root)"),
    ("rmdir ", "removes the folders of an installed tree (root)"),
    ("prefix=$(sed", "reads the prefix of an installed tree, for its removal"),
    ("dosbox", "runs DOSBox"),
    ("mformat", "makes a floppy image for DOSBox"),
    ("mmd", "makes a floppy image for DOSBox"),
    ("mcopy", "makes a floppy image for DOSBox"),
    ("mtype", "reads the floppy image DOSBox wrote"),
    ("run_linux.py", "runs the end-to-end table"),
    ("fuzz/run.sh", "runs the fuzz targets"),
    ("bench/run.py", "runs the benchmark"),
]


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def zip_bytes(entries):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in entries.items():
            z.writestr(name, data)
    return out.getvalue()


def make_iso(path, files, staging):
    for name, data in files.items():
        write(os.path.join(staging, name), data)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    subprocess.run(["genisoimage", "-quiet", "-R", "-J", "-o", path, staging], check=True)


def make_floppy(path, folder, name, data, staging):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    write(os.path.join(staging, name), data)
    env = dict(os.environ, MTOOLS_SKIP_CHECK="1")
    for command in (["mformat", "-C", "-f", "1440", "-i", path, "::"],
                    ["mmd", "-i", path, "::" + folder],
                    ["mcopy", "-i", path, os.path.join(staging, name), "::" + folder]):
        subprocess.run(command, check=True, env=env)


def make_tree(root, build_dir):
    """The folders the examples search."""
    os.symlink(build_dir, os.path.join(root, "build"))
    arcade = zip_bytes({"SUB/PAC.COM": PACKED, "SUB/README.TXT": b"a game\r\n"})
    for name, data in {"PACKED.COM": PACKED, "BOTH.COM": BOTH, "ZORK.COM": PLAIN,
                       "ARCADE.ZIP": arcade, "arcade/PONG.COM": CONVERTED}.items():
        write(os.path.join(root, "games", name), data)
    os.makedirs(os.path.join(root, "util"))
    write(os.path.join(root, "dos", "games", "ARCADE.ZIP"), arcade)
    staging = os.path.join(root, ".staging")
    make_iso(os.path.join(root, "dos", "cd", "SHAREWARE.ISO"),
             {"GAMES/ARC.ZIP": zip_bytes({"PAC.COM": CONVERTED})}, os.path.join(staging, "iso"))
    make_floppy(os.path.join(root, "dos", "floppies", "DISK1.IMG"), "UTIL", "ZAP.COM", BOTH,
                os.path.join(staging, "img"))
    os.makedirs(os.path.join(root, "cd"))
    shutil.copy(os.path.join(root, "dos", "cd", "SHAREWARE.ISO"), os.path.join(root, "cd"))
    shutil.rmtree(staging)


class Example:
    """A command from a document, and what it must print: `output`, the whole
    of it (a transcript), or `lines`, each one of its lines (a table), or
    neither: only status 0."""

    def __init__(self, where, command, output=None, lines=()):
        self.where, self.command, self.output, self.lines = where, command, output, list(lines)


def transcript_examples(where, block):
    """The commands of a transcript, each with the lines that follow it."""
    examples = []
    for line in block:
        if line.startswith("$ "):
            examples.append(Example(where, line[2:], output=[]))
        elif line.startswith("> ") and examples and not examples[-1].output:
            examples[-1].command += "\n" + line[2:]
        elif examples:
            examples[-1].output.append(line)
    return examples


def joined_commands(block):
    """The commands of a shell block: continuation lines joined, comments left out."""
    commands, pending = [], ""
    for line in block:
        if not pending and (not line.strip() or line.lstrip().startswith("#")):
            continue
        pending += line.rstrip("\\").rstrip() + " " if line.endswith("\\") else line.strip()
        if not line.endswith("\\"):
            commands.append(" ".join(pending.split()))
            pending = ""
    return commands


def fenced_blocks(text):
    """(info string, lines) of each fenced block of a Markdown text."""
    blocks, info, lines = [], None, []
    for line in text.splitlines():
        if line.startswith("```"):
            if info is None:
                info, lines = line[3:].strip(), []
            else:
                blocks.append((info, lines))
                info = None
        elif info is not None:
            lines.append(line)
    return blocks


def outside_code(text, separator):
    """`text` split at each `separator` that lies outside a code span."""
    parts, current, in_code = [], "", False
    for char in text:
        if char == "`":
            in_code = not in_code
        if char == separator and not in_code:
            parts.append(current)
            current = ""
        else:
            current += char
    return parts + [current]


def table_examples(where, text):
    """The example column of each table that has one: in each clause of a cell,
    the code spans that are commands, and those after `prints`, its lines."""
    examples, example_column = [], None
    for line in text.splitlines():
        if not line.startswith("|"):
            example_column = None
            continue
        cells = [cell.strip() for cell in outside_code(line.replace("\\|", "\x00"), "|")[1:-1]]
        cells = [cell.replace("\x00", "|") for cell in cells]
        if example_column is None:
            example_column = cells.index("example") if "example" in cells else -1
            continue
        if example_column < 0 or set(cells[0]) <= set("-"):
            continue
        for clause in outside_code(cells[example_column], ";"):
            lines = []
            printed = clause.split(" prints ", 1)
            commands = [span for span in re.findall(r"`([^`]+)`", printed[0])
                        if span.startswith(COMMAND_WORDS)]
            if len(printed) == 2:  # `A`, or `A` and `B` ...: what follows is prose
                spans = re.match(r"\s*`[^`]+`(?:\s+and\s+`[^`]+`)*", printed[1])
                lines = re.findall(r"`([^`]+)`", spans.group(0)) if spans else []
            examples += [Example(f"{where}, the row of {cells[0]}", command, lines=lines)
                         for command in commands]
    return examples


def markdown_pages(source_dir):
    """(name, text) of the README and of each page in doc/."""
    pages = [("README", os.path.join(source_dir, "README.md"))]
    doc = os.path.join(source_dir, "doc")
    pages += [(f"doc/{name}", os.path.join(doc, name)) for name in sorted(os.listdir(doc))
              if name.endswith(".md")]
    texts = []
    for name, path in pages:
        with open(path) as f:
            texts.append((name, f.read()))
    return texts


def page_examples(where, text):
    transcripts, shell = [], []
    for info, block in fenced_blocks(text):
        if block and block[0].startswith("$ "):
            transcripts += transcript_examples(where, block)
        elif info == "sh":
            shell += [Example(where, command) for command in joined_commands(block)]
    return transcripts, table_examples(where, text), shell


def mdoc_text(line):
    return line.replace("\\e", "\\").replace("\\&", "").replace("\\-", "-")


def manual_examples(text):
    """The manual's literal displays that are transcripts, and its one-line examples."""
    transcripts, one_line, block = [], [], None
    for line in text.splitlines():
        if line.startswith(".Bd -literal"):
            block = []
        elif line.startswith(".Ed") and block is not None:
            if block and block[0].startswith("$ "):
                transcripts += transcript_examples("manual", block)
            block = None
        elif block is not None:
            block.append(mdoc_text(line))
        elif line.startswith(".Dl $ "):
            one_line.append(Example("manual", mdoc_text(line[len(".Dl $ "):])))
    return transcripts, one_line


def skip_reason(command, otherwise=None):
    for text, reason in SKIP_REASONS:
        if text in command:
            return reason
    if "| jq " in command and not shutil.which("jq"):
        return "pipes into jq, which is not installed"
    return otherwise


def names_a_file(word, cwd):
    """Whether a printed word names an entry of the tree (a container's entries
    by the container), in any case, with either separator."""
    path = word.split("{", 1)[0].replace("\\", "/").strip("/")
    folder = cwd
    for part in path.split("/") if path else ():
        if not os.path.isdir(folder):
            return False
        match = [name for name in os.listdir(folder) if name.lower() == part.lower()]
        if not match:
            return False
        folder = os.path.join(folder, match[0])
    return bool(path)


def in_comparable_order(lines, cwd):
    """The lines, with those that name files of the tree sorted among their own
    places: the documents show one order a folder may list its files in."""
    naming = [i for i, line in enumerate(lines)
              if any(names_a_file(word, cwd) for word in line.split())]
    ordered = list(lines)
    for place, line in zip(naming, sorted(lines[i] for i in naming)):
        ordered[place] = line
    return ordered


def run(command, root, bin_dir):
    env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ.get("PATH", ""), HOME=root,
               LC_ALL="C", MANPAGER="cat", MANWIDTH="80")
    # One pipe for both streams, as on a terminal: the tool keeps their order.
    done = run_bounded(["bash", "-c", command], 60, cwd=root, env=env, stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT)
    return done.stdout.decode("utf-8", "replace"), done.returncode


def problem(example, root, bin_dir):
    """What is wrong with the example's run, or None."""
    try:
        out, status = run(example.command, root, bin_dir)
    except subprocess.TimeoutExpired as timed_out:
        printed = (timed_out.output or b"").decode("utf-8", "replace").splitlines()
        return (timed_out_text(timed_out.timeout) + "\n  printed so far:\n"
                + "".join(f"    {line}\n" for line in printed))
    lines = out.splitlines()
    if example.output is not None:
        if in_comparable_order(lines, root) != in_comparable_order(example.output, root):
            return ("the output differs\n  shown:\n" + "".join(f"    {line}\n" for line in example.output)
                    + "  printed:\n" + "".join(f"    {line}\n" for line in lines))
        return None
    if status != 0:
        return f"status {status}\n" + "".join(f"    {line}\n" for line in lines)
    if re.search(r"@[A-Z_]+@", out):  # a page or text that CMake has not filled in
        return "it printed a placeholder:\n" + "".join(f"    {line}\n" for line in lines)
    missing = [line for line in example.lines if line not in lines]
    if missing:
        return ("these lines were not printed: " + ", ".join(map(repr, missing))
                + "\n  printed:\n" + "".join(f"    {line}\n" for line in lines))
    return None


def ci_commands(path):
    with open(path) as f:
        return set(joined_commands(f.read().splitlines()))


# The Debian package of each CMake package the build requires (None: part of
# the compiler's); a pkg-config module `libX` comes in `libX-dev`.
CMAKE_PACKAGES = {"PkgConfig": "pkg-config", "ZLIB": "zlib1g-dev", "BZip2": "libbz2-dev",
                  "Threads": None, "Python3": "python3", "GTest": "libgtest-dev"}


def required_packages(cmake_files):
    """The Debian packages that the REQUIRED finds of these CMake files need,
    and the problems of finds this test cannot map to one."""
    packages, problems = set(), []
    for path in cmake_files:
        with open(path) as f:
            text = f.read()
        for name in re.findall(r"find_package\(\s*(\w+)\s+REQUIRED", text):
            if name not in CMAKE_PACKAGES:
                problems.append(f"{os.path.basename(path)}: find_package({name}) has no Debian "
                                "package in CMAKE_PACKAGES")
            elif CMAKE_PACKAGES[name]:
                packages.add(CMAKE_PACKAGES[name])
        for module in re.findall(r"pkg_check_modules\(\s*\w+\s+REQUIRED\s+(?:IMPORTED_TARGET\s+)?"
                                 r"([\w.+-]+)", text):
            packages.add(module + "-dev")
    return packages, problems


def installed_packages(commands):
    """The packages that these `apt-get install` commands name."""
    packages = set()
    for command in commands:
        for part in command.split("&&"):
            words = part.split()
            if words[:2] == ["apt-get", "install"]:
                skip_value = False
                for word in words[2:]:
                    if skip_value:
                        skip_value = False
                    elif word == "-o":
                        skip_value = True
                    elif not word.startswith("-"):
                        packages.add(word)
    return packages


def package_problems(source_dir, pages):
    """What the README's package lists lack, or name beyond .ci/run's."""
    with open(os.path.join(source_dir, ".ci", "run")) as f:
        ci = joined_commands(f.read().splitlines())
    first_suite = next(i for i, command in enumerate(ci) if "ctest --test-dir build " in command)
    ci_all, ci_before_suite = installed_packages(ci), installed_packages(ci[:first_suite])
    readme = dict(pages)["README"]
    blocks = [joined_commands(block) for info, block in fenced_blocks(readme) if info == "sh"]
    first_run = next((b for b in blocks if any("-DBUILD_TESTING=OFF" in c for c in b)), [])
    test_run = next((b for b in blocks if any("-DBUILD_TESTING=ON" in c for c in b)), [])
    problems = []
    for name, block in (("first run", first_run), ("Build and test", test_run)):
        if "apt-get update" not in block or not installed_packages(block):
            problems.append(f"the README's {name} does not run `apt-get update` and then "
                            "`apt-get install` before it builds")
        beyond = installed_packages(block) - ci_all
        if beyond:
            problems.append(f"the README's {name} installs what .ci/run does not: "
                            + " ".join(sorted(beyond)))
    build = [os.path.join(source_dir, "CMakeLists.txt")]
    cmake_dir = os.path.join(source_dir, "cmake")
    build += [os.path.join(cmake_dir, name) for name in sorted(os.listdir(cmake_dir))
              if name.endswith(".cmake")]
    needed, unmapped = required_packages(build)
    needed_by_tests, unmapped_tests = required_packages(
        [os.path.join(source_dir, "tests", "CMakeLists.txt")])
    problems += unmapped + unmapped_tests
    lacking = needed - installed_packages(first_run)
    if lacking:
        problems.append("the README's first run does not install what CMake requires of the "
                        "build: " + " ".join(sorted(lacking)))
    lacking = needed_by_tests - installed_packages(test_run)
    if lacking:
        problems.append("the README's Build and test does not install what CMake requires of "
                        "the tests: " + " ".join(sorted(lacking)))
    if installed_packages(test_run) != ci_before_suite:
        problems.append("the README's Build and test installs other packages than .ci/run "
                        "before its suite: it lacks "
                        + (" ".join(sorted(ci_before_suite - installed_packages(test_run))) or "none")
                        + "; it adds "
                        + (" ".join(sorted(installed_packages(test_run) - ci_before_suite)) or "none"))
    return problems


SIZE_CLAIM = re.compile(r"`TARVIK\.COM` is at most ([\d,]+) bytes")


def com_size_problems(tool, pages):
    """A size the documents give TARVIK.COM must be a bound its build keeps;
    no other figure of bytes may stand beside its name."""
    problems, bounds = [], []
    for name, text in pages:
        for sentence in re.split(r"\.\s", " ".join(text.split())):
            if "TARVIK.COM" not in sentence or not re.search(r"\d[\d,]* bytes", sentence):
                continue
            claim = SIZE_CLAIM.search(sentence)
            if claim:
                bounds.append((name, int(claim.group(1).replace(",", ""))))
            else:
                problems.append(f"{name}: a size of TARVIK.COM the test cannot check: {sentence}")
    com = os.path.join(os.path.dirname(tool), "TARVIK.COM")
    if not os.path.exists(com):
        print(f"SKIP the size of TARVIK.COM: {com} is not built")
        return problems
    size = os.path.getsize(com)
    for name, bound in bounds:
        if size > bound:
            problems.append(f"{name}: TARVIK.COM is said to be at most {bound:,} bytes; "
                            f"the build made {size:,}")
    return problems


def record_shapes(tool, root):
    """The key lists of the records the tool prints: files, entries, messages
    about paths and entries, the count."""
    def records(command, stdin=b""):
        done = run_bounded(command, 60, cwd=root, input=stdin, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE)
        return [json.loads(line) for line in done.stdout.decode("utf-8", "surrogateescape")
                .splitlines()]
    damaged = os.path.join(root, ".damaged")
    write(os.path.join(damaged, "OUT.ZIP"), zip_bytes({"IN.ZIP": b"PK\x03\x04" + b"x" * 40}))
    found = records([tool, "--json", "-s", "-a", "games", damaged])
    found += records([tool, "--json", "--files0-from=-"], b"y" * 5000 + b"\0")
    shutil.rmtree(damaged)
    return {tuple(record) for record in found}


def shown_records(pages, manual):
    """(where, record) of each JSON record the documents show: a line of its
    own (in a display), which must be one, or a code span that parses as one
    (prose may write `{"count": N}`)."""
    shown = []
    texts = [(name, re.findall(r"^(\{.*\})$", text, re.M), re.findall(r"`(\{[^`]*\})`", text))
             for name, text in pages]
    texts.append(("manual", [mdoc_text(line) for line in manual.splitlines() if line.startswith("{")],
                  [mdoc_text(line)[len(".Ql "):] for line in manual.splitlines()
                   if line.startswith(".Ql {")]))
    for where, lines, spans in texts:
        for candidate in lines + spans:
            try:
                record = json.loads(candidate)
            except ValueError:
                record = candidate if candidate in lines else None
            if isinstance(record, dict) and ("path" in record or "count" in record) \
                    or isinstance(record, str) and re.match(r'\{"(path|count)"', record):
                shown.append((where, record))
    return shown


def record_problems(tool, root, pages, manual):
    shapes = record_shapes(tool, root)
    shown = shown_records(pages, manual)
    problems = [f"{where}: the record {record} is no JSON object" for where, record in shown
                if isinstance(record, str)]
    problems += [f"{where}: the record {json.dumps(record)} has keys the tool does not print so "
                 f"(it prints {', '.join(str(list(shape)) for shape in sorted(shapes))})"
                 for where, record in shown if isinstance(record, dict) and tuple(record) not in shapes]
    if not any(where == "manual" for where, _ in shown):
        problems.append("no JSON record found in the manual: the test's reading of it is out of date")
    return problems


def anchor(heading):
    """The anchor GitHub gives a heading."""
    text = re.sub(r"[^\w\- ]", "", heading.strip().lower())
    return text.replace(" ", "-")


def link_problems(source_dir, pages):
    """Each relative link of the pages must name a file there, and a heading it holds."""
    anchors = {}
    for name, text in pages:
        anchors[name] = {anchor(h) for h in re.findall(r"^#+ (.+)$", strip_fences(text), re.M)}
    problems = []
    for name, text in pages:
        folder = os.path.dirname(name) if name != "README" else ""
        for target in re.findall(r"\]\(([^)\s]+)\)", strip_fences(text)):
            if re.match(r"\w+:", target):
                continue
            path, _, fragment = target.partition("#")
            file_name = os.path.normpath(os.path.join(folder, path)) if path else name
            key = "README" if file_name == "README.md" else file_name
            if path and not os.path.exists(os.path.join(source_dir, file_name)):
                problems.append(f"{name}: the link {target} names no file")
            elif fragment and key in anchors and fragment not in anchors[key]:
                problems.append(f"{name}: the link {target} names no heading of {key}")
    return problems


def strip_fences(text):
    """The text without its fenced blocks."""
    kept, fenced = [], False
    for line in text.splitlines():
        if line.startswith("```"):
            fenced = not fenced
        elif not fenced:
            kept.append(line)
    return "\n".join(kept)


def main():
    tool, source_dir = os.path.abspath(sys.argv[1]), sys.argv[2]
    pages = markdown_pages(source_dir)
    transcripts, tables, shell = [], [], []
    for name, text in pages:
        page_transcripts, page_tables, page_shell = page_examples(name, text)
        transcripts += page_transcripts
        tables += page_tables
        shell += page_shell
    with open(os.path.join(source_dir, "doc", "tarvik.1.in")) as f:
        manual = f.read()
    manual_transcripts, one_line = manual_examples(manual)
    failures = []
    # The first run and the test run, as the documents give them, are what CI runs.
    ci = ci_commands(os.path.join(source_dir, ".ci", "run"))
    for example in shell:
        if example.command.startswith("cmake -S . -B build -DBUILD_TESTING=") \
                and example.command not in ci:
            failures.append(f"{example.where}: `{example.command}` is not a command of .ci/run")
    readme_kinds = page_examples("README", dict(pages)["README"])[:2]
    if not (all(readme_kinds) and manual_transcripts and one_line):
        failures.append("a kind of example was not found: the documents' layout changed")
    failures += package_problems(source_dir, pages)
    failures += com_size_problems(tool, pages)
    failures += link_problems(source_dir, pages)
    examples = transcripts + tables + shell + manual_transcripts + one_line
    root = tempfile.mkdtemp(prefix="tarvik-docs-")
    try:
        make_tree(root, os.path.dirname(tool))
        failures += record_problems(tool, root, pages, manual)
        bin_dir = os.path.join(root, ".bin")
        os.makedirs(bin_dir)
        write(os.path.join(bin_dir, "tarvik"), f'#!/bin/sh\nexec "{tool}" "$@"\n'.encode())
        os.chmod(os.path.join(bin_dir, "tarvik"), 0o755)
        ran = 0
        for example in examples:
            # Of the shell blocks only the manual page's command runs: the rest build,
            # install and test.
            in_shell_block = example in shell and not example.command.startswith("man -l ")
            reason = skip_reason(example.command, in_shell_block and "builds, installs or tests")
            if reason:
                print(f"SKIP {example.where}: {example.command}: {reason}")
                continue
            ran += 1
            wrong = problem(example, root, bin_dir)
            if wrong:
                failures.append(f"{example.where}: {example.command}: {wrong}")
    finally:
        shutil.rmtree(root)
    for failure in failures:
        print("FAIL " + failure)
    print(f"{ran} examples ran, {len(examples) - ran} skipped, {len(failures)} failed")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
