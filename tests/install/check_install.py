#!/usr/bin/env python3
"""Checks an installed tarvik: what was installed, and that it runs.

  check_install.py tree CMAKE BUILD_DIR
      installs BUILD_DIR into a temporary prefix with `CMAKE --install` and
      checks the files there and the installed tool
  check_install.py package DEB BUILD_DIR
      checks the package's fields and files, without installing it
  check_install.py run TARVIK BUILD_DIR
      checks that the program TARVIK lists the samples of BUILD_DIR

The DOS build is expected wherever BUILD_DIR holds TARVIK.COM.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

SAMPLE_LABELS = {  # the samples that carry a mark; the others must not appear
    "CONVERT.COM": b"(exe2com-ed)",
    "PACKED.COM": b"(compack-ed)",
    "BOTH.COM": b"(exe2com-ed and compack-ed)",
}
LABEL_COLUMN = 20
COMPACK_LABELS = {b"(compack-ed)", b"(exe2com-ed and compack-ed)"}


def expected_files(build_dir):
    files = ["bin/tarvik", "share/man/man1/tarvik.1"]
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
        with open(os.path.join(prefix, "share/man/man1/tarvik.1"), "rb") as page:
            left = re.findall(rb"@[A-Za-z_]+@", page.read())
        check(failures, "placeholders left in the manual page", left, [])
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
    check(failures, "Depends on a test library: " + depends,
          bool(re.search(r"gtest|gmock", depends)), False)

    listing = subprocess.run(["dpkg-deb", "--contents", deb], capture_output=True,
                             text=True, check=True).stdout
    files = sorted(line.split()[-1][len("./usr/"):] for line in listing.splitlines()
                   if not line.startswith("d"))
    check(failures, "files in the package", files, expected_files(build_dir))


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
