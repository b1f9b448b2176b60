#!/usr/bin/env python3
"""The bash completion file against the tool: sourced in bash, its
completions of `tarvik -` must be the options that `tarvik --help` lists,
with --help and --version, no more and no fewer, so that an option added
without its completion fails here; `tarvik --fi` gives --files0-from= and
no space after it, and the file of --files0-from and path arguments
complete as paths.

  completion_test.py TARVIK COMPLETION_FILE
"""
import os
import re
import subprocess
import sys
import tempfile

# Runs the function that `complete -p tarvik` names with the words given,
# the cursor at the end of the last, as bash does on a Tab; compopt, which
# works only inside a completion bash started, records what it is asked.
DRIVER = r'''
source "$1"
shift
function=$(complete -p tarvik | sed -n 's/.*-F \([^ ]*\) .*/\1/p')
[[ -n $function ]] || { echo "no completion function for tarvik" >&2; exit 1; }
compopt() { local IFS=' '; printf 'compopt %s\n' "$*" >> "$options"; }
options=$(mktemp)
COMP_WORDS=("$@")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
COMP_LINE="$*"
COMP_POINT=${#COMP_LINE}
"$function" tarvik "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
printf '%s\n' "${COMPREPLY[@]}"
cat "$options"
rm -f "$options"
'''


def complete(completion_file, words, cwd):
    """(the completions, the compopt options asked for)."""
    result = subprocess.run(["bash", "--norc", "--noprofile", "-c", DRIVER, "driver",
                             completion_file] + words, cwd=cwd, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit("bash failed on %r: %s" % (words, result.stderr))
    replies = [line for line in result.stdout.splitlines() if line]
    options = {line.split(" ", 1)[1] for line in replies if line.startswith("compopt ")}
    return sorted(line for line in replies if not line.startswith("compopt ")), options


def options_of_help(tarvik):
    """The options `tarvik --help` lists ("  -c  ...", "  --json  ...",
    "--files0-from=F" as "--files0-from="), with --help and --version,
    which it does not list but takes."""
    usage = subprocess.run([tarvik, "--help"], capture_output=True, text=True, check=True).stdout
    listed = re.findall(r"^  (-[^\s=]+=?)", usage, re.M)
    return sorted(set(listed) | {"--help", "--version"})


def main():
    tarvik, completion_file = sys.argv[1], os.path.abspath(sys.argv[2])
    failures = []

    def expect(what, actual, expected):
        if actual != expected:
            failures.append("%s:\n  expected %r\n  got      %r" % (what, expected, actual))

    options = options_of_help(tarvik)
    expect("--help lists options", len(options) > 2, True)
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, "games"))
        open(os.path.join(root, "games.lst"), "w").close()
        open(os.path.join(root, "other"), "w").close()
        cases = [
            ("tarvik -", ["tarvik", "-"], options, set()),
            ("tarvik --", ["tarvik", "--"], [o for o in options if o.startswith("--")], set()),
            ("tarvik --fi", ["tarvik", "--fi"], ["--files0-from="], {"-o nospace"}),
            ("tarvik --pro", ["tarvik", "--pro"], ["--progress"], set()),
            ("tarvik -c ga", ["tarvik", "-c", "ga"], ["games", "games.lst"], {"-o filenames"}),
            ("tarvik --files0-from ga", ["tarvik", "--files0-from", "ga"], ["games", "games.lst"],
             {"-o filenames"}),
            # bash makes the '=' a word of its own where COMP_WORDBREAKS holds it.
            ("tarvik --files0-from = ga", ["tarvik", "--files0-from", "=", "ga"],
             ["games", "games.lst"], {"-o filenames"}),
            ("tarvik --files0-from =", ["tarvik", "--files0-from", "="],
             ["games", "games.lst", "other"], {"-o filenames"}),
            ("tarvik --files0-from=ga", ["tarvik", "--files0-from=ga"],
             ["--files0-from=games", "--files0-from=games.lst"], {"-o filenames"}),
        ]
        for what, words, expected, expected_options in cases:
            replies, asked = complete(completion_file, words, root)
            expect(what, replies, sorted(expected))
            expect(what + ": compopt", asked, expected_options)
    for failure in failures:
        print("FAIL " + failure)
    print("completion: %d failure(s)" % len(failures))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
