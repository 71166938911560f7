"""Reference answers of Python's standard library for the codec tests.

Reads requests "<op> <hex bytes>" one a line from stdin and writes one line of hex bytes per
request ("ERR <text>" when Python refuses the input).
"""
import binascii
import email.header
import email.quoprimime
import quopri
import sys


def header_decode(data):
    text = data.decode("latin-1")
    parts = []
    for piece, _charset in email.header.decode_header(text):
        parts.append(piece.encode("latin-1") if isinstance(piece, str) else piece)
    return b"".join(parts)


OPS = {
    "b64enc": lambda d: binascii.b2a_base64(d, newline=False),
    "b64dec": binascii.a2b_base64,
    "qpenc": lambda d: quopri.encodestring(d),
    "qpdec": quopri.decodestring,
    "uuenc": lambda d: binascii.b2a_uu(d, backtick=True).rstrip(b"\n"),
    "uudec": binascii.a2b_uu,
    "hdrdec": header_decode,
    "wordb": lambda d: b"=?iso-8859-1?B?" + binascii.b2a_base64(d, newline=False) + b"?=",
    "wordq": lambda d: email.quoprimime.header_encode(d, charset="iso-8859-1").encode("latin-1"),
}


def main():
    out = []
    for line in sys.stdin.buffer.read().decode("ascii").splitlines():
        op, _, arg = line.partition(" ")
        try:
            out.append(OPS[op](bytes.fromhex(arg)).hex())
        except Exception as e:  # noqa: BLE001 - reported back to the test
            out.append("ERR " + type(e).__name__)
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
