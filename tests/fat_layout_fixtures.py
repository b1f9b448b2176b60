"""FAT floppies of the layouts mkfs.fat writes besides the usual one, made
with mkfs.fat and mtools, each checked with mdir:

- fats3.img (1440 KB): three FATs (PAC.COM).
- sectors2048.img (1440 KB): 2048-byte sectors, whose 224 root entries end
  inside a sector (PAC.COM, GAMES/ZAP.COM).
- deep.img (1440 KB): 40 folders D inside each other, ZAP.COM in the last,
  PAC.COM beside the first.
- long_path.img (1440 KB): five folders of 210-byte long names inside each
  other, Zap.com in the last (a long path of 1,062 bytes, an 8.3 path of 52),
  PAC.COM beside the first.
"""
import os
import subprocess
import tempfile

DEEP_LEVELS = 40
LONG_FOLDER = "Long folder %d " + "n" * 195


def long_folders():
    """The five long folder names of long_path.img, outermost first."""
    return [(LONG_FOLDER % level)[:210] for level in range(1, 6)]


def _run(*command):
    return subprocess.run(command, check=True, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL).stdout


def _floppy(work, image, options, files):
    """A 1440 KB floppy made with `options`, `files` ({path: bytes}) copied
    on in order, their folders made first; mdir must list each."""
    _run("mkfs.fat", *options, "-C", image, "1440")
    made = set()
    for path, data in files.items():
        folders = path.split("/")[:-1]
        for depth in range(1, len(folders) + 1):
            folder = "/".join(folders[:depth])
            if folder not in made:
                _run("mmd", "-i", image, "::" + folder)
                made.add(folder)
        local = os.path.join(work, "file")
        with open(local, "wb") as f:
            f.write(data)
        _run("mcopy", "-i", image, local, "::" + path)
    listed = _run("mdir", "-/", "-b", "-i", image, "::").decode()
    for path in files:
        assert "::/" + path in listed, "mdir lists " + path


def write_images(out, compack, exe2com):
    with tempfile.TemporaryDirectory() as work:
        _floppy(work, os.path.join(out, "fats3.img"), ["-f", "3"], {"PAC.COM": compack})
        _floppy(work, os.path.join(out, "sectors2048.img"), ["-S", "2048"],
                {"PAC.COM": compack, "GAMES/ZAP.COM": exe2com})
        _floppy(work, os.path.join(out, "deep.img"), [],
                {"D/" * DEEP_LEVELS + "ZAP.COM": exe2com, "PAC.COM": compack})
        _floppy(work, os.path.join(out, "long_path.img"), [],
                {"/".join(long_folders()) + "/Zap.com": exe2com, "PAC.COM": compack})
