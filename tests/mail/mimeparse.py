#!/usr/bin/python3
"""Describes a message file as Python's email package (default policy) reads it, one item per
line, every text in hexadecimal (header texts as the bytes they were written in):
  from NAME ADDRESS / to NAME ADDRESS / cc NAME ADDRESS / subject TEXT
  part CONTENT-TYPE FILENAME PAYLOAD   (every leaf part, in order; FILENAME "-" when none)
  uu FILENAME DATA                     (uuencoded blocks inside a text part)
  defects N
"""
import binascii
import sys
from email import policy
from email.parser import BytesParser


def hx(s):
    if s is None:
        return "-"
    if isinstance(s, str):
        s = s.encode("utf-8", "surrogateescape")
    return s.hex() or "."


def uu_blocks(payload):
    lines = payload.split(b"\n")
    out = []
    i = 0
    while i < len(lines):
        if lines[i].startswith(b"begin "):
            name = lines[i].split(b" ", 2)[2]
            data = b""
            i += 1
            while i < len(lines) and lines[i] != b"end":
                if lines[i] and lines[i] != b"`":
                    data += binascii.a2b_uu(lines[i])
                i += 1
            out.append((name, data))
        i += 1
    return out


def main():
    with open(sys.argv[1], "rb") as f:
        msg = BytesParser(policy=policy.default).parse(f)
    print("from", *(hx(x) for x in (msg["from"].addresses[0].display_name, msg["from"].addresses[0].addr_spec)))
    for tag in ("to", "cc"):
        if msg[tag] is not None:
            for a in msg[tag].addresses:
                print(tag, hx(a.display_name), hx(a.addr_spec))
    if msg["subject"] is not None:
        print("subject", hx(str(msg["subject"])))
    defects = len(msg.defects)
    for part in msg.walk():
        defects += len(part.defects)
        if part.is_multipart():
            continue
        payload = part.get_payload(decode=True)
        if part.get_content_maintype() == "text":
            payload = payload.replace(b"\r\n", b"\n")
        print("part", part.get_content_type(), hx(part.get_filename()), hx(payload))
        if part.get_content_type() == "text/plain" and b"\nbegin " in b"\n" + payload:
            for name, data in uu_blocks(payload):
                print("uu", hx(name), hx(data))
    print("defects", defects)


main()
