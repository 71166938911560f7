#!/usr/bin/python3
"""Writes messages whose attachment names Python's email package (policy SMTP: CR LF line
ends) writes in its own way: names outside US-ASCII in the starred parameter form, whole or in
pieces, as common mail programs do.

  namebuild.py FOLDER HEXNAME...

For the i-th name (UTF-8 bytes in hexadecimal) it writes FOLDER/mixed_i.eml (a text and the
file as an attachment) and FOLDER/single_i.eml (the file as the whole message). The file's data
is the bytes (i * 7 + k) % 256 for k in 0..299.
"""
import os
import sys
from email import policy
from email.message import EmailMessage

out = sys.argv[1]
for i, hexname in enumerate(sys.argv[2:]):
    name = bytes.fromhex(hexname).decode("utf-8")
    data = bytes((i * 7 + k) % 256 for k in range(300))

    m = EmailMessage(policy=policy.SMTP)
    m["From"] = "Ann Lee <ann@example.org>"
    m["To"] = "bob@example.org"
    m["Subject"] = "Game"
    m.set_content("Your move.\n")
    m.add_attachment(data, maintype="application", subtype="octet-stream", filename=name)
    with open(os.path.join(out, "mixed_%d.eml" % i), "wb") as f:
        f.write(m.as_bytes())

    m = EmailMessage(policy=policy.SMTP)
    m["From"] = "Ann Lee <ann@example.org>"
    m["To"] = "bob@example.org"
    m["Subject"] = "Game"
    m.set_content(data, maintype="application", subtype="octet-stream", filename=name)
    with open(os.path.join(out, "single_%d.eml" % i), "wb") as f:
        f.write(m.as_bytes())
