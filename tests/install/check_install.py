#!/usr/bin/env python3
"""Checks an installed tarvik: what was installed, and that it runs.

  check_install.py tree CMAKE BUILD_DIR
      installs BUILD_DIR into a temporary prefix with `CMAKE --install` and
      checks the files there and the installed tool
  check_install.py package DEB BUILD_DIR
      checks the package's fields and files, without installing it
  check_install.py run TARVIK BUILD_DIR
      checks that the program TARVIK lists the samples of BUILD_DIR

The DOS build is expected wherever BUILD_DIR holds TARVIK.COM. The tree and
the package must both hold the documents Debian asks for: the copyright file
in its machine-readable format with LICENSE's terms, the changelog and the
manual page, each compressed with gzip -9n; and the bash completion file,
where bash-completion looks for it by the command's name.
"""
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SAMPLE_LABELS = {  # the samples that carry a mark; the others must not appear
    "CONVERT.COM": b"(exe2com-ed)",
    "PACKED.COM": b"(compack-ed)",
    "BOTH.COM": b"(exe2com-ed and compack-ed)",
}
LABEL_COLUMN = 20
COMPACK_LABELS = {b"(compack-ed)", b"(exe2com-ed and compack-ed)"}


MANUAL_PAGE = "share/man/man1/tarvik.1.gz"
CHANGELOG = "share/doc/tarvik/changelog.gz"
COPYRIGHT = "share/doc/tarvik/copyright"
BASH_COMPLETION = "share/bash-completion/completions/tarvik"
COPYRIGHT_FORMAT = "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
PACKAGE_PREFIX = "./usr/"


def expected_files(build_dir):
    files = ["bin/tarvik", "libexec/tarvik/tarvik-readers.so", MANUAL_PAGE, CHANGELOG, COPYRIGHT,
             BASH_COMPLETION]
    if os.path.exists(os.path.join(build_dir, "TARVIK.COM")):
        files.append("share/tarvik/TARVIK.COM")
    return sorted(files)


def check(failures, what, actual, expected):
    if actual != expected:
        failures.append(f"{what}:\n  expected {expected!r}\n  got      {actual!r}")


def listing_runs(build_dir):
    """(arguments, stdout, stderr) for runs over the samples, which are listed
    in the order their folder lists them."""
    in_folder_order = [name for name in os.listdir(os.path.join(build_dir, "samples"))
                       if name in SAMPLE_LABELS]
    full = b""
    compack_only = b""
    for name in in_folder_order:
        path = b"samples/" + name.lower().encode()
        label = SAMPLE_LABELS[name]
        full += path + b" " * (LABEL_COLUMN - len(name)) + label + b"\n"
        if label in COMPACK_LABELS:
            compack_only += path + b"\n"
    count = b"\nThere are 3 (compack-ed or/and exe2com-ed) files.\n"
    return [(["samples"], full, count), (["-c", "samples"], compack_only, b"")]


def check_runs(failures, tarvik, build_dir):
    for arguments, stdout, stderr in listing_runs(build_dir):
        result = subprocess.run([tarvik] + arguments, cwd=build_dir, capture_output=True)
        what = " ".join([tarvik] + arguments)
        check(failures, what + ": stdout", result.stdout, stdout)
        check(failures, what + ": stderr", result.stderr, stderr)
        check(failures, what + ": status", result.returncode, 0)


def files_under(root):
    found = []
    for folder, _, names in os.walk(root):
        found += [os.path.relpath(os.path.join(folder, name), root) for name in names]
    return sorted(found)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def check_compressed(failures, path, original):
    """`path` must be `original` compressed as gzip -9n does it."""
    data = read(path)
    what = os.path.basename(path)
    # The header: deflate, no file name (FLG bit 3), no time stamp, and the
    # mark of the slowest, best compression (XFL 2).
    check(failures, what + ": gzip header", (data[:3], data[3] & 0x08, data[4:8], data[8]),
          (b"\x1f\x8b\x08", 0, b"\0\0\0\0", 2))
    check(failures, what + ": contents", gzip.decompress(data), original)


def licence_parts():
    """The copyright holders and the terms, as LICENSE gives them."""
    licence = read(os.path.join(SOURCE_DIR, "LICENSE")).decode()
    holders = re.search(r"^Copyright \(c\) (.+)$", licence, re.M).group(1)
    terms = licence[licence.index("Permission is hereby granted"):].strip()
    return holders, terms


def copyright_paragraphs(text):
    """The paragraphs of a machine-readable copyright file, as lists of
    (field, value) with continuation lines joined by newlines, " ." as an
    empty line."""
    paragraphs = []
    for block in text.strip().split("\n\n"):
        fields = []
        for line in block.split("\n"):
            if line.startswith(" "):
                name, value = fields[-1]
                fields[-1] = (name, value + "\n" + ("" if line == " ." else line[1:]))
            else:
                name, _, value = line.partition(":")
                fields.append((name, value.strip()))
        paragraphs.append(fields)
    return paragraphs


def check_copyright(failures, path):
    paragraphs = copyright_paragraphs(read(path).decode())
    holders, terms = licence_parts()
    check(failures, "copyright: header", paragraphs[0],
          [("Format", COPYRIGHT_FORMAT), ("Upstream-Name", "tarvik")])
    check(failures, "copyright: the files paragraph", paragraphs[1:],
          [[("Files", "*"), ("Copyright", holders), ("License", "Expat\n" + terms)]])


def check_documents(failures, prefix, build_dir):
    check_compressed(failures, os.path.join(prefix, MANUAL_PAGE),
                     read(os.path.join(build_dir, "tarvik.1")))
    changelog = read(os.path.join(SOURCE_DIR, "doc", "changelog"))
    check_compressed(failures, os.path.join(prefix, CHANGELOG), changelog)
    latest = re.match(rb"tarvik \(([^)]+)\) ", changelog)
    check(failures, "version of the changelog's latest entry",
          latest and latest.group(1).decode(), project_version(build_dir))
    check_copyright(failures, os.path.join(prefix, COPYRIGHT))
    check(failures, BASH_COMPLETION + " is completion/tarvik.bash",
          read(os.path.join(prefix, BASH_COMPLETION)),
          read(os.path.join(SOURCE_DIR, "completion", "tarvik.bash")))


def check_tree(failures, cmake, build_dir):
    prefix = tempfile.mkdtemp(prefix="tarvik-install-")
    try:
        result = subprocess.run([cmake, "--install", build_dir, "--prefix", prefix],
                                capture_output=True, text=True)
        if result.returncode != 0:
            failures.append("cmake --install failed:\n" + result.stdout + result.stderr)
            return
        check(failures, "installed files", files_under(prefix), expected_files(build_dir))
        tarvik = os.path.join(prefix, "bin", "tarvik")
        check(failures, "bin/tarvik executable", os.access(tarvik, os.X_OK), True)
        with gzip.open(os.path.join(prefix, MANUAL_PAGE)) as page:
            left = re.findall(rb"@[A-Za-z_]+@", page.read())
        check(failures, "placeholders left in the manual page", left, [])
        check_documents(failures, prefix, build_dir)
        check_runs(failures, tarvik, build_dir)
    finally:
        shutil.rmtree(prefix)


def project_version(build_dir):
    with open(os.path.join(build_dir, "CMakeCache.txt")) as cache:
        for line in cache:
            if line.startswith("CMAKE_PROJECT_VERSION:"):
                return line.split("=", 1)[1].strip()
    return None


def check_package(failures, deb, build_dir):
    def field(name):
        return subprocess.run(["dpkg-deb", "--field", deb, name], capture_output=True,
                              text=True, check=True).stdout.strip()

    check(failures, "Package", field("Package"), "tarvik")
    check(failures, "Version", field("Version"), project_version(build_dir))
    maintainer = field("Maintainer")
    check(failures, "Maintainer has a name and an address",
          bool(re.fullmatch(r"[^<>]+ <[^<>@\s]+@[^<>@\s]+>", maintainer)), True)
    depends = field("Depends")
    check(failures, "Depends names the C library: " + depends,
          bool(re.search(r"(^|, )libc6 \(>= ", depends)), True)
    # The readers that -a links, as dpkg-shlibdeps names them, and the VM
    # disks' libraries, which the readers load by name.
    for library in ("libarchive13", "liblhasa0", "libvmdk1", "libbfio1"):
        check(failures, "Depends names %s: %s" % (library, depends),
              bool(re.search(r"(^|, )%s \(>= " % library, depends)), True)
    # The stream decoders' libraries, which the readers link too (dpkg-shlibdeps
    # names libbz2 with no version).
    for library in ("libbz2-1.0", "liblzma5", "libzstd1"):
        check(failures, "Depends names %s: %s" % (library, depends),
              bool(re.search(r"(^|, )%s( \(>= [^)]*\))?(,|$)" % re.escape(library), depends)),
              True)
    check(failures, "Depends on a test library: " + depends,
          bool(re.search(r"gtest|gmock", depends)), False)

    listing = subprocess.run(["dpkg-deb", "--contents", deb], capture_output=True,
                             text=True, check=True).stdout
    paths = [line.split()[-1] for line in listing.splitlines() if not line.startswith("d")]
    check(failures, "files outside " + PACKAGE_PREFIX,
          [path for path in paths if not path.startswith(PACKAGE_PREFIX)], [])
    files = sorted(path[len(PACKAGE_PREFIX):] for path in paths)
    check(failures, "files in the package", files, expected_files(build_dir))

    unpacked = tempfile.mkdtemp(prefix="tarvik-package-")
    try:
        subprocess.run(["dpkg-deb", "--extract", deb, unpacked], check=True)
        check_documents(failures, os.path.join(unpacked, PACKAGE_PREFIX), build_dir)
        sections = subprocess.run(["readelf", "--section-headers", "--wide",
                                   os.path.join(unpacked, PACKAGE_PREFIX, "bin/tarvik")],
                                  capture_output=True, text=True, check=True).stdout
        check(failures, "bin/tarvik has a .comment section", " .comment " in sections, False)
    finally:
        shutil.rmtree(unpacked)


def main():
    mode, program, build_dir = sys.argv[1:4]
    failures = []
    if mode == "tree":
        check_tree(failures, program, build_dir)
    elif mode == "package":
        check_package(failures, program, build_dir)
    elif mode == "run":
        check_runs(failures, program, build_dir)
    else:
        sys.exit(f"unknown mode {mode!r}")
    for failure in failures:
        print("FAIL " + failure)
    print(f"{mode}: {len(failures)} failure(s)")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
