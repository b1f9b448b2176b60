#!/usr/bin/env python3
"""Checks that the tool links none of the outside libraries it reads archives with.

    tool_libraries.py TOOL

libarchive, liblhasa, zlib, libbz2, liblzma, libzstd and the VM disks' libraries (libbfio,
libvmdk) live in the readers module, loaded only under -a; the tool's own dynamic section
(readelf -d) must name none of them. Nor may the tool's own code call into libstdc++ (a
function's static or an exception would: 3 ms at every start where the linker then keeps
it; clang's driver names it whether used or not, so its symbols are what is looked at). Prints each one named and exits 1,
or exits 0 in silence.
"""
import re
import subprocess
import sys

NEEDED = re.compile(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]")
MODULE_ONLY = ("libarchive.so", "liblhasa.so", "libz.so", "libbz2.so", "liblzma.so", "libzstd.so",
               "libbfio.so", "libvmdk.so")
LIBSTDCXX_SYMBOL = re.compile(r"\sUND\s+(\S+@(?:GLIBCXX|CXXABI)_\S+)")


def main():
    dynamic = subprocess.run(["readelf", "--dynamic", "--wide", sys.argv[1]],
                             capture_output=True, text=True, check=True).stdout
    needed = NEEDED.findall(dynamic)
    if not needed:
        print("no NEEDED entries read from", sys.argv[1])
        return 1
    linked = [name for name in needed if name.startswith(MODULE_ONLY)]
    for name in linked:
        print(f"{sys.argv[1]} links {name}, which only the readers module may")
    symbols = subprocess.run(["readelf", "--dyn-syms", "--wide", sys.argv[1]],
                             capture_output=True, text=True, check=True).stdout
    called = LIBSTDCXX_SYMBOL.findall(symbols)
    for symbol in called:
        print(f"{sys.argv[1]} calls {symbol}, which only the readers module may")
    return 1 if linked or called else 0


if __name__ == "__main__":
    sys.exit(main())
