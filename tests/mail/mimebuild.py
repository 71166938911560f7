#!/usr/bin/python3
"""Writes messages built by Python's email package (policy SMTP: CR LF line ends) into the
folder given, NAME.eml each, and NAME.want beside it: what the message reader should make of
it, one item per line, texts in hexadecimal:
  from NAME ADDRESS / to NAME ADDRESS / cc NAME ADDRESS / subject TEXT / charset N / encoding N
  body LINE                      (one per line of the text)
  att FILENAME ENCODING DATA     (one per attachment, in order)
"""
import binascii
import os
import sys
from email import policy
from email.message import EmailMessage, Message

out = sys.argv[1]
GAME = bytes((i * 37 + 11) % 256 for i in range(700))
SMALL = bytes(range(90))


def hx(b):
    if isinstance(b, str):
        b = b.encode("latin-1")
    return b.hex() or "."


def crlf(text):
    return text.replace("\n", "\r\n").encode("latin-1")


def write(name, msg, want, raw=None):
    with open(os.path.join(out, name + ".eml"), "wb") as f:
        f.write(raw if raw is not None else msg.as_bytes(policy=policy.SMTP))
    with open(os.path.join(out, name + ".want"), "w") as f:
        f.write("\n".join(want) + "\n")


def head(msg):
    msg["From"] = "Ann Lee <ann@example.org>"
    msg["To"] = "Bob Brown <bob@example.org>, carl@example.org"
    msg["Cc"] = '"Lee, Dora" <dora@example.org>'
    msg["Subject"] = "Game 7, move 21"
    return ["from " + hx("Ann Lee") + " " + hx("ann@example.org"),
            "to " + hx("Bob Brown") + " " + hx("bob@example.org"),
            "to . " + hx("carl@example.org"),
            "cc " + hx("Lee, Dora") + " " + hx("dora@example.org"),
            "subject " + hx("Game 7, move 21")]


def body(*lines):
    return ["body " + hx(l) for l in lines]


# A nested alternative group (text and HTML) followed by a base64 attachment.
m = EmailMessage(policy=policy.SMTP)
w = head(m)
m.set_content("Your move.\n\nRegards\n")
m.add_alternative("<p>Your move.</p>\n", subtype="html")
m.add_attachment(GAME, maintype="application", subtype="octet-stream", filename="game.vld")
write("nested", m, w + ["charset 0", "encoding 0"] + body("Your move.", "", "Regards") +
      ["att " + hx("_alt.0") + " 0 " + hx(crlf("<p>Your move.</p>\n")),
       "att " + hx("game.vld") + " 1 " + hx(GAME)])

# A quoted-printable text of its own.
m = EmailMessage(policy=policy.SMTP)
w = head(m)
text = "Caf\xe9 au lait = 3 \xa3\n" + "x" * 100 + " long line that the encoder breaks softly\n"
m.set_content(text, charset="iso-8859-1", cte="quoted-printable")
write("quoted", m, w + ["charset 1", "encoding 0"] + body(*text.rstrip("\n").split("\n")))

# Multipart alternative at the top: the text and an unnamed HTML part.
m = EmailMessage(policy=policy.SMTP)
w = head(m)
m.set_content("plain\n")
m.add_alternative("<b>rich</b>\n", subtype="html")
write("alternative", m, w + ["charset 0", "encoding 0"] + body("plain") +
      ["att " + hx("_alt.0") + " 0 " + hx(crlf("<b>rich</b>\n"))])

# A name given only in Content-Disposition, a quoted-printable attachment, a base64 first part.
m = EmailMessage(policy=policy.SMTP)
w = head(m)
m["MIME-Version"] = "1.0"
m.make_mixed()
m.add_attachment(SMALL, maintype="image", subtype="gif", filename="board.gif")
m.add_attachment(b"line one\r\nline = two\r\n", maintype="text", subtype="plain",
                 cte="quoted-printable", filename="notes.txt")
m.add_attachment(b"\x00\x01 raw", maintype="application", subtype="octet-stream")
write("attachments", m, w + ["charset 0", "encoding 0"] +
      ["att " + hx("board.gif") + " 1 " + hx(SMALL),
       "att " + hx("notes.txt") + " 2 " + hx(b"line one\r\nline = two\r\n"),
       "att " + hx("att.2") + " 1 " + hx(b"\x00\x01 raw")])

# Uuencoded blocks inside a plain text message without MIME.
m = Message(policy=policy.SMTP)
w = head(m)
uu = "".join(binascii.b2a_uu(SMALL[i:i + 45], backtick=True).decode("ascii") for i in range(0, len(SMALL), 45))
uu2 = binascii.b2a_uu(b"tiny", backtick=True).decode("ascii")
m.set_payload("Two files:\n\nbegin 644 small.bin\n" + uu + "`\nend\nbetween\nbegin 600 ../../tiny.vld\n" +
              uu2 + "`\nend\nafter the blocks\n")
write("uuencoded", m, w + ["charset 0", "encoding 1"] + body("Two files:") +
      ["att " + hx("small.bin") + " 1 " + hx(SMALL), "att " + hx("tiny.vld") + " 1 " + hx(b"tiny")])

# Mail of other programs whose text is not plain text, or stands in a group of its own: the
# first part without a name is the text, whatever its type.
HTML = ("<p>Gr\u00fc\u00dfe aus M\u00fcnchen, \u00e9t\u00e9 \u00e0 No\u00ebl, "
        "\u0421\u043f\u0430\u0441\u0438\u0431\u043e \u0437\u0430 \u043f\u0430\u0440\u0442\u0438\u044e, "
        "\u8c22\u8c22\u4f60\u7684\u68cb\u5c40</p>\n<p>Zug 12: Sf3</p>\n")
HTML_LINES = [l.encode("utf-8") for l in HTML.rstrip("\n").split("\n")]
PNG = bytes((i * 13) % 256 for i in range(200))


def html_message():
    m = EmailMessage(policy=policy.SMTP)
    w = head(m)
    m.set_content(HTML, subtype="html", cte="quoted-printable")
    return m, w


m, w = html_message()
write("html", m, w + ["charset 1", "encoding 0"] + body(*HTML_LINES))

m, w = html_message()
m.add_attachment(GAME, maintype="application", subtype="octet-stream", filename="game.vld")
write("htmlmixed", m, w + ["charset 1", "encoding 0"] + body(*HTML_LINES) +
      ["att " + hx("game.vld") + " 1 " + hx(GAME)])

# multipart/mixed holding multipart/related (the HTML and its picture), then the game.
m, w = html_message()
m.add_related(PNG, "image", "png", cid="<board@example.org>")
m.add_attachment(GAME, maintype="application", subtype="octet-stream", filename="game.vld")
write("related", m, w + ["charset 1", "encoding 0"] + body(*HTML_LINES) +
      ["att " + hx("att.0") + " 1 " + hx(PNG), "att " + hx("game.vld") + " 1 " + hx(GAME)])

# multipart/related at the top holding an alternative group (text and HTML) and the picture.
m = EmailMessage(policy=policy.SMTP)
w = head(m)
m["MIME-Version"] = "1.0"
m.make_related()
group = EmailMessage(policy=policy.SMTP)
group.set_content("Gr\u00fc\u00dfe, \u8c22\u8c22\n", cte="quoted-printable")
group.add_alternative(HTML, subtype="html", cte="quoted-printable")
del group["MIME-Version"]
m.attach(group)
picture = EmailMessage(policy=policy.SMTP)
picture.set_content(PNG, "image", "png", cid="<board@example.org>", disposition="inline")
del picture["MIME-Version"]
m.attach(picture)
write("relatedgroup", m, w + ["charset 1", "encoding 0"] + body("Gr\u00fc\u00dfe, \u8c22\u8c22".encode("utf-8")) +
      ["att " + hx("_alt.0") + " 2 " + hx(HTML.replace("\n", "\r\n").encode("utf-8")),
       "att " + hx("att.1") + " 1 " + hx(PNG)])

# A forwarded message as the first part: its lines, as they stand in the file, are the text.
inner = EmailMessage(policy=policy.SMTP)
inner["From"] = "Carl <carl@example.org>"
inner["Subject"] = "Partie 4"
inner.set_content("Zug 12: Sf3\n\nGru\u00df\n", cte="quoted-printable")
m = EmailMessage(policy=policy.SMTP)
w = head(m)
m["MIME-Version"] = "1.0"
m.make_mixed()
m.add_attachment(inner)
m.add_attachment(GAME, maintype="application", subtype="octet-stream", filename="game.vld")
raw = m.as_bytes(policy=policy.SMTP)
delimiter = b"\r\n--" + m.get_boundary().encode("ascii")
first = raw.split(delimiter)[1]          # the first part, from the line end after its delimiter
content = first.split(b"\r\n\r\n", 1)[1]  # after its header block
lines = content.split(b"\r\n")
if content.endswith(b"\r\n"):
    lines.pop()
write("forwarded", m, w + ["charset 0", "encoding 0"] + body(*lines) +
      ["att " + hx("game.vld") + " 1 " + hx(GAME)], raw)
