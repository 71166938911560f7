"""Reads a queued message file with Python's email package and prints what it holds as JSON:
the address fields, the subject, the X-Mailer line, the header lines that decide how the message
is read (MIME version, priority, return receipt), whether any line opens a uuencoded block, the
text body and each attachment's file name with its decoded bytes in hexadecimal, and how many
defects the package found in any part."""
import email
import email.policy
import json
import re
import sys

with open(sys.argv[1], "rb") as f:
    raw = f.read()
    f.seek(0)
    msg = email.message_from_binary_file(f, policy=email.policy.default)

out = {
    "from": str(msg.get("From", "")),
    "to": str(msg.get("To", "")),
    "cc": str(msg.get("Cc", "")),
    "subject": str(msg.get("Subject", "")),
    "mailer": str(msg.get("X-Mailer", "")),
    "mime": str(msg.get("Mime-Version", "")),
    "priority": str(msg.get("X-Priority", "")),
    "receipt": str(msg.get("Return-Receipt-To", "")),
    "uuencoded": any(re.match(rb"begin [0-7]{3} ", line) for line in raw.split(b"\r\n")),
    "defects": 0,
    "body": "",
    "attachments": [],
}
for part in msg.walk():
    if part.is_multipart():
        continue
    name = part.get_filename()
    if name is None and part.get_content_type() == "text/plain" and not out["body"]:
        out["body"] = part.get_payload(decode=True).decode("latin-1")
    else:
        out["attachments"].append({"name": name or "", "hex": part.get_payload(decode=True).hex()})
# Every part's defects, the message's own among them (walk() gives the message first); counted
# last, as decoding a payload adds what it meets.
out["defects"] = sum(len(part.defects) for part in msg.walk())
print(json.dumps(out))
