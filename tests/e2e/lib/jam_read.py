#!/usr/bin/env python3
"""A small reader of JAM message bases, written from the JAM format's
description: the base header and the message headers with their subfields
in BASE.jhr, the index in BASE.jdx, the texts in BASE.jdt.

read_area(base) returns the messages in index order, each a dict with the
header words, the subfields by name (lists of bytes) and the text (bytes).
Run as a script it prints every message of a base."""
import struct
import sys

SUBFIELDS = {0: "OADDRESS", 1: "DADDRESS", 2: "SENDERNAME", 3: "RECEIVERNAME", 4: "MSGID", 5: "REPLYID",
             6: "SUBJECT", 7: "PID", 8: "TRACE", 9: "ENCLOSEDFILE", 10: "ENCLOSEDFILEWALIAS",
             11: "ENCLOSEDFREQ", 12: "ENCLOSEDFILEWCARD", 13: "ENCLOSEDINDIRECFILE", 1000: "EMBINDAT",
             2000: "FTSKLUDGE", 2001: "SEENBY2D", 2002: "PATH2D", 2003: "FLAGS", 2004: "TZUTCINFO"}
HEADER_WORDS = ("revision", "reserved", "subfield_len", "times_read", "msgid_crc", "reply_crc", "reply_to",
                "reply_1st", "reply_next", "date_written", "date_received", "date_processed", "number",
                "attribute", "attribute2", "text_offset", "text_len", "password_crc", "cost")
MSG_DELETED = 0x80000000


class JamError(Exception):
    pass


def read_area(base):
    with open(base + ".jhr", "rb") as f:
        jhr = f.read()
    with open(base + ".jdx", "rb") as f:
        jdx = f.read()
    with open(base + ".jdt", "rb") as f:
        jdt = f.read()
    if len(jhr) < 1024 or jhr[:4] != b"JAM\0":
        raise JamError("no JAM base header in " + base + ".jhr")
    created, mod_counter, active, password_crc, base_number = struct.unpack_from("<5I", jhr, 4)
    if len(jdx) % 8:
        raise JamError("index size %d is not a multiple of 8" % len(jdx))
    messages = []
    for i in range(len(jdx) // 8):
        to_crc, offset = struct.unpack_from("<2I", jdx, i * 8)
        if offset == 0xFFFFFFFF:
            continue
        if jhr[offset:offset + 4] != b"JAM\0":
            raise JamError("no message header at offset %d" % offset)
        values = struct.unpack_from("<2H17I", jhr, offset + 4)
        msg = dict(zip(HEADER_WORDS, values))
        msg["index"] = i
        if msg["revision"] != 1:
            raise JamError("message %d: revision %d" % (i, msg["revision"]))
        at = offset + 4 + struct.calcsize("<2H17I")
        end = at + msg["subfield_len"]
        fields = {}
        while at < end:
            lo, hi, length = struct.unpack_from("<2HI", jhr, at)
            at += 8
            name = SUBFIELDS.get(lo, "ID%d" % lo)
            fields.setdefault(name, []).append(jhr[at:at + length])
            at += length
        if at != end:
            raise JamError("message %d: subfields overrun their length" % i)
        msg["fields"] = fields
        msg["text"] = jdt[msg["text_offset"]:msg["text_offset"] + msg["text_len"]]
        if len(msg["text"]) != msg["text_len"]:
            raise JamError("message %d: text runs past the end of the .jdt file" % i)
        msg["deleted"] = bool(msg["attribute"] & MSG_DELETED)
        messages.append(msg)
    if sum(1 for m in messages if not m["deleted"]) != active:
        raise JamError("base header counts %d active messages, the index %d" % (active, len(messages)))
    return messages


def show(msg):
    out = []
    for key in ("number", "attribute", "date_written", "date_processed"):
        out.append("%s: %s" % (key, hex(msg[key]) if key == "attribute" else msg[key]))
    for name, values in msg["fields"].items():
        for value in values:
            out.append("%s: %s" % (name, value.decode("cp437")))
    out.append("text:")
    out.extend(line.decode("cp437") for line in msg["text"].split(b"\r"))
    return "\n".join(out)


if __name__ == "__main__":
    for m in read_area(sys.argv[1]):
        print(show(m))
        print("=" * 79)
