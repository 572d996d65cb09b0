#!/usr/bin/env python3
"""Writes the small seed corpora under fuzz/corpus/: well-formed messages of every
kind the fuzz targets read, plus a few near-misses. Rerun after changing it."""
import os
import random

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fuzz", "corpus")


def frame(model, function, payload):
    body = [0xF0, 0x00, 0x3A, 0x5C, model, function] + list(payload)
    checksum = 0
    for b in body:
        checksum ^= b
    return bytes(body + [checksum & 0x7F, 0xF7])


def field(value, count):
    return [(value >> (7 * k)) & 0x7F for k in range(count)]


def pack8to7(data):
    bits = "".join(format(b, "08b") for b in data)
    bits += "0" * (-len(bits) % 7)
    return [int(bits[i:i + 7], 2) for i in range(0, len(bits), 7)]


def command(number, p2=0, p3=0, status=0, data=b""):
    payload = field(number, 2) + field(0, 2) + field(p2, 2) + field(p3, 5) + field(status, 2) + field(len(data), 2)
    return frame(0x10, 0x01, payload + (pack8to7(data) if data else []))


def ir_file(model, words, start=True, end=True, per_message=256):
    out = b""
    if start:
        out += frame(model, 0x7A, field(1, 2) + field(len(words), 2) if model == 0x10 else field(1, 1) + field(len(words), 2))
    for i in range(0, len(words), per_message):
        chunk = words[i:i + per_message]
        payload = field(len(chunk), 2)
        for w in chunk:
            payload += field(w, 5)
        out += frame(model, 0x7B, payload)
    if end:
        x = 0
        for w in words:
            x ^= w
        out += frame(model, 0x7C, field(x, 5))
    return out


def write(target, name, data):
    folder = os.path.join(ROOT, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def main():
    rng = random.Random(7)
    words = [rng.getrandbits(32) for _ in range(300)]

    commands = {
        "select-300": command(39, p3=300),
        "name": command(40, data=b"Clean Rhythm".ljust(32)),
        "ir-data": command(72, data=bytes(rng.getrandbits(8) for _ in range(1024))),
        "reply-ok": command(46, data=bytes(range(256)) * 2 + bytes(128)),
        "reply-status-2": command(73, status=2, p3=2048),
        "too-short": command(39)[:21],
        "declares-1025": bytes(list(command(46)[:19]) + field(1025, 2) + [0, 0xF7]),
    }
    for name, data in commands.items():
        write("CommandEnvelopeFuzz", name, data)

    controller = {
        "display": frame(0x10, 0x02, [0x26, 3, 0x41, 0x42, 0x43, 2, 0x44, 0x45]),
        "label": frame(0x10, 0x02, [0x15, 4, 2, 1, 3, 0x41, 0x42, 0x43]),
        "colour": frame(0x10, 0x02, [0x05, 2, 0, 127, 64, 0]),
        "ring": frame(0x10, 0x02, [0x35, 11, 1, 2]),
        "highlight": frame(0x10, 0x02, [0x05, 0, 3, 1]),
        "display-overlong": frame(0x10, 0x02, [0x06, 40, 0x41]),
        "footswitch": frame(0x10, 0x02, [0x10, 3, 127]),
    }
    for name, data in controller.items():
        write("ControllerMessagesFuzz", name, data)

    layouts = {
        "query-answer": frame(0x10, 0x64, [0, 0]),
        "status-fail": frame(0x10, 0x64, [1, 5]),
        "ir-start-16": frame(0x10, 0x7A, field(5, 2) + field(300, 2)),
        "ir-start-7": frame(0x07, 0x7A, [1, 5] + field(300, 2)),
        "ir-data": frame(0x10, 0x7B, field(3, 2) + field(1, 5) + field(2, 5)),
        "ir-end": frame(0x10, 0x7C, field(0xDEADBEEF, 5)),
        "knobs": frame(0x05, 0x38, [1, 2, 3] * 17),
        "effect-start": frame(0x05, 0x74, [1, 2, 3, 4, 0x7F]),
        "system-data-start": frame(0x10, 0x61, list(range(14))),
        "tuner": frame(0x05, 0x0D, [1, 2, 3]),
        "looper": frame(0x05, 0x23, [1, 2]),
    }
    for name, data in layouts.items():
        write("ReceivedLayoutsFuzz", name, data)
        write("ReplyMatchersFuzz", name, data)
    for name, data in controller.items():
        write("ReplyMatchersFuzz", "ctl-" + name, data)

    ir_files = {
        "full": ir_file(0x10, words),
        "no-start-no-end": ir_file(0x10, words[:40], start=False, end=False),
        "older-model": ir_file(0x07, words[:64], per_message=32),
        "junk-before": bytes([0x12, 0x34, 0xF0, 0x00]) + ir_file(0x10, words[:10]),
        "bad-xor": ir_file(0x10, words[:10])[:-7] + frame(0x10, 0x7C, field(1, 5)),
        "two-starts": ir_file(0x10, words[:5]) + ir_file(0x10, words[:5]),
    }
    for name, data in ir_files.items():
        write("IRFileDecoderFuzz", name, data)
        write("SysExSplitterFuzz", name, data)


if __name__ == "__main__":
    main()
