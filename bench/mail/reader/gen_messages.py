"""Writes the folder of the message-reading benchmark: COUNT small messages (a few KB each,
CR LF lines) made by Python's email package, seeded so that every run reads the same files.

About two in three are plain text; the rest carry a base64 attachment (a binary file or a
game file), a quoted-printable text attachment, or an alternative plain/HTML pair. Subjects
and names are sometimes encoded words.

    python3 gen_messages.py FOLDER [COUNT]
"""
import email.policy
import os
import random
import sys
from email.message import EmailMessage

WORDS = ("move game white black knight bishop rook queen king pawn castle check mate draw "
         "opening gambit defence variation tournament round club letter reply thanks regards "
         "position analysis correspondence chess move next week board time control").split()


def text(rng, size):
    lines, line, total = [], [], 0
    while total < size:
        w = rng.choice(WORDS)
        if sum(len(x) + 1 for x in line) + len(w) > 70:
            lines.append(" ".join(line))
            total += len(lines[-1]) + 2
            line = []
            if rng.random() < 0.1:
                lines.append("")
        line.append(w)
    lines.append(" ".join(line))
    return "\n".join(lines) + "\n"


def message(rng, i):
    m = EmailMessage(policy=email.policy.SMTP)
    first = rng.choice(["Ann", "Bob", "Carl", "Dora", "Jörg", "Zoë"])
    m["From"] = f"{first} Player <player{i % 97}@example.org>"
    m["To"] = f"Opponent {i % 13} <opponent{i % 13}@example.net>"
    if rng.random() < 0.3:
        m["Cc"] = "club@example.com"
    m["Subject"] = f"{rng.choice(['Game', 'Re: Game', 'Move', 'Résumé'])} {i}: " + " ".join(rng.choice(WORDS) for _ in range(4))
    m["X-Mailer"] = "bench"
    body = text(rng, rng.randint(800, 3000))
    kind = rng.random()
    if kind < 0.65:
        m.set_content(body)
    elif kind < 0.85:
        m.set_content(body)
        m.add_attachment(rng.randbytes(rng.randint(1000, 6000)), maintype="application",
                         subtype="octet-stream", filename=f"data{i}.bin")
    elif kind < 0.95:
        m.set_content(body)
        pgn = text(rng, rng.randint(500, 2500)).replace("move", "é4")
        m.add_attachment(pgn, subtype="plain", cte="quoted-printable", filename=f"game{i}.txt")
    else:
        m.set_content(body)
        m.add_alternative("<html><body><p>" + body.replace("\n", "<br>\n") + "</p></body></html>\n",
                          subtype="html")
    return m.as_bytes()


def main():
    folder = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 20000
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(20261227)
    for i in range(count):
        with open(os.path.join(folder, f"msg{i:05d}.eml"), "wb") as f:
            f.write(message(rng, i))


if __name__ == "__main__":
    main()
