"""Byte-exact .COM images for the samples and the tests."""

JUMP = 0xE9
COMPACK = b"!too short memories"
EXE2COM = b"!too short$broken$ memories"


def com_image(size, payload=b"", gap=0, first=JUMP):
    """`size` bytes: `first`, filler, and `payload` ending `gap` bytes before the end.

    The filler is a run of NOPs (0x90), so it never hides or forms a marker.
    """
    if size == 0:
        return b""
    image = bytearray([0x90] * size)
    image[0] = first
    if payload:
        start = size - gap - len(payload)
        if start < 0:
            raise ValueError("payload does not fit")
        image[start:start + len(payload)] = payload
    return bytes(image)
