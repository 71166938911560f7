"""aiosmtpd handler of the test mail servers.

Started as  python3 -m aiosmtpd -n -l 127.0.0.1:PORT -c mailservers_smtp.Handler MODE FOLDER [FLAG...]

MODE record:  every accepted message is written to FOLDER as N.env (the envelope: "MAIL <from>"
              and one "RCPT <to>" line per recipient) and N.data (the data as received, with the
              dots of dot-stuffing removed); N counts from 1.  Every HELO/EHLO argument is
              appended to FOLDER/helo.log.
MODE deliver: every message goes to FOLDER/<local part of each recipient>/Maildir/new, owned
              by the dovecot user, so the POP3 server of the harness serves it; an unknown
              user is refused at RCPT.
MODE discard: messages are accepted and dropped.
reject-helo:  "HELO host" and "EHLO host" are answered "550 HELO refused".
refuse-rcpt=ADDRESS:  "RCPT TO:<ADDRESS>" is answered "550 No such user here".
slow-mail=MS: every "MAIL FROM" is answered MS milliseconds late (a slow server: a client that
              sends a queue spends at least that long between two messages).
slow-quit=MS: "QUIT" is answered MS milliseconds late.
"""
import asyncio
import os
import pwd
import socket
import time


class Handler:
    def __init__(self, mode, folder, *flags):
        if mode not in ("record", "deliver", "discard"):
            raise SystemExit("unknown mode " + mode)
        self.mode = mode
        self.folder = folder
        self.reject_helo = "reject-helo" in flags
        self.refused = [f.split("=", 1)[1] for f in flags if f.startswith("refuse-rcpt=")]
        self.slow_mail = self._delay(flags, "slow-mail=")
        self.slow_quit = self._delay(flags, "slow-quit=")
        self.count = 0
        self.seq = 0
        try:
            pw = pwd.getpwnam("dovecot")
            self.owner = (pw.pw_uid, pw.pw_gid)
        except KeyError:
            self.owner = None

    @staticmethod
    def _delay(flags, name):
        for flag in flags:
            if flag.startswith(name):
                return int(flag[len(name):]) / 1000.0
        return 0

    @classmethod
    def from_cli(cls, parser, *args):
        if len(args) < 2:
            parser.error("MODE and FOLDER are required")
        return cls(*args)

    def _helo(self, session, hostname):
        with open(os.path.join(self.folder, "helo.log"), "a") as f:
            f.write(hostname + "\n")
        if self.reject_helo:
            return "550 HELO refused"
        session.host_name = hostname
        return None

    async def handle_HELO(self, server, session, envelope, hostname):
        status = self._helo(session, hostname)
        return status or "250 " + server.hostname

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        status = self._helo(session, hostname)
        return [status] if status else responses

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        if self.slow_mail:
            await asyncio.sleep(self.slow_mail)
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 OK"

    async def handle_QUIT(self, server, session, envelope):
        if self.slow_quit:
            await asyncio.sleep(self.slow_quit)
        return "221 Bye"

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address in self.refused:
            return "550 No such user here"
        if self.mode == "deliver":
            user = address.split("@", 1)[0]
            if not user or "/" in user or user.startswith(".") or \
                    not os.path.isdir(self._maildir(user)):
                return "550 No such user here"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    def _maildir(self, user):
        return os.path.join(self.folder, user, "Maildir")

    def _write(self, path, data):
        tmp = path + ".tmp"
        with open(tmp, "wb") as f:
            f.write(data)
        os.replace(tmp, path)

    async def handle_DATA(self, server, session, envelope):
        data = envelope.original_content
        if data is None:
            data = envelope.content if isinstance(envelope.content, bytes) \
                else envelope.content.encode("utf-8", "surrogateescape")
        if self.mode == "record":
            self.count += 1
            base = os.path.join(self.folder, str(self.count))
            self._write(base + ".data", data)
            env = "MAIL " + (envelope.mail_from or "") + "\n"
            for rcpt in envelope.rcpt_tos:
                env += "RCPT " + rcpt + "\n"
            self._write(base + ".env", env.encode("utf-8", "surrogateescape"))
        elif self.mode == "deliver":
            for rcpt in envelope.rcpt_tos:
                user = rcpt.split("@", 1)[0]
                maildir = self._maildir(user)
                self.seq += 1
                name = "%d.M%dP%d_%d.%s" % (time.time(), time.time_ns() % 1000000,
                                            os.getpid(), self.seq, socket.gethostname())
                tmp = os.path.join(maildir, "tmp", name)
                with open(tmp, "wb") as f:
                    f.write(data)
                if self.owner:
                    os.chown(tmp, *self.owner)
                os.rename(tmp, os.path.join(maildir, "new", name))
        return "250 Message accepted"
