#!/usr/bin/python3
"""An independent reader and writer of the engine's save files, for the tests.

    SaveReader.py dump FILE          prints the file as JSON (records by data number)
    SaveReader.py lines FILE         prints one line per record (see item_line)
    SaveReader.py write DESC OUT     writes a save file from a JSON description

Format (little-endian): "VTSD", version 481, record count, 1024, then 1024 u32 record offsets
(entry n-1 for data number n, 0 = absent); from 4112 the records: u32 data number, then an item:
kind (0 variable, 1 image, 2 group), 1, u16 variable number, u32 stored size, u32 raw size, body.
Variable bodies are snappy-compressed, image bodies and the area pack (data number 1024) zlib.

Written from the format description only; it shares no code with the engine.
"""
import json
import struct
import sys
import zlib

import snappy

MAGIC = b"VTSD"
VERSION = 481
DIRECTORY = 1024
RECORDS = 4112


class Damaged(Exception):
    pass


def u32(data, at):
    if at + 4 > len(data):
        raise Damaged("u32 past the end at %d" % at)
    return struct.unpack_from("<I", data, at)[0]


def parse_variable(raw):
    vtype, dims = u32(raw, 0), u32(raw, 4)
    if vtype not in (1, 2, 3) or dims > 8:
        raise Damaged("type %d, %d dimensions" % (vtype, dims))
    sizes = [u32(raw, 8 + 4 * i) for i in range(dims)]
    at = 8 + 4 * dims
    nbytes = u32(raw, at)
    data = raw[at + 4:]
    if len(data) != nbytes:
        raise Damaged("data bytes %d, body holds %d" % (nbytes, len(data)))
    values = []
    if vtype in (1, 2):
        if nbytes % 8:
            raise Damaged("numbers of %d bytes" % nbytes)
        fmt = "<q" if vtype == 1 else "<d"
        values = [struct.unpack_from(fmt, data, i)[0] for i in range(0, nbytes, 8)]
    else:
        i = 0
        while i < nbytes:
            n = u32(data, i)
            if i + 4 + n > nbytes:
                raise Damaged("text past the data")
            values.append(data[i + 4:i + 4 + n].hex())
            i += 4 + n
    return {"type": vtype, "dims": sizes, "values": values}


def parse_item(data, at, whole_end):
    if at + 12 > whole_end:
        raise Damaged("item header past the end")
    kind, one, number = data[at], data[at + 1], struct.unpack_from("<H", data, at + 2)[0]
    stored, raw_size = u32(data, at + 4), u32(data, at + 8)
    body = data[at + 12:at + 12 + stored]
    if len(body) != stored or at + 12 + stored > whole_end:
        raise Damaged("body past the end")
    item = {"kind": kind, "one": one, "number": number, "stored": stored, "raw": raw_size}
    if kind == 0:
        raw = snappy.uncompress(body)
        if len(raw) != raw_size:
            raise Damaged("raw size")
        item.update(parse_variable(raw))
    elif kind == 1:
        raw = zlib.decompress(body)
        if len(raw) != raw_size or u32(raw, 0) != 1600:
            raise Damaged("image body")
        pixel_bytes = u32(raw, 4)
        block = raw[8:1608]
        width, height = struct.unpack_from("<II", block, 120)
        if pixel_bytes != width * 4 * height or len(raw) != 1608 + pixel_bytes:
            raise Damaged("pixel bytes")
        item.update({"width": width, "height": height, "pixels": raw[1608:].hex()})
    elif kind == 2:
        members, i, raw_sum = [], 0, 0
        while i < stored:
            member = parse_item(body, i, stored)
            members.append(member)
            raw_sum += 12 + member["raw"]
            i += 12 + member["stored"]
        if raw_sum != raw_size:
            raise Damaged("group raw size")
        item["members"] = members
    else:
        raise Damaged("kind %d" % kind)
    return item


def parse_areas(body, stored):
    areas, i = [], 12
    for _ in range(500):
        length, size = u32(body, i), u32(body, i + 4)
        i += 8
        if length == 0:
            areas.append(None)
            continue
        area = zlib.decompress(body[i:i + size])
        if len(area) != length:
            raise Damaged("area length")
        areas.append(dump_bytes(area))
        i += size
    if i != 12 + stored:
        raise Damaged("area pack size")
    return areas


def dump_bytes(data):
    if data[:4] != MAGIC or u32(data, 4) != VERSION or u32(data, 12) != DIRECTORY:
        raise Damaged("header")
    count = u32(data, 8)
    records = {}
    for n in range(1, DIRECTORY + 1):
        offset = u32(data, 12 + 4 * n)
        if offset == 0:
            continue
        if offset < RECORDS or u32(data, offset) != n:
            raise Damaged("record %d at %d" % (n, offset))
        if n == 1024:
            stored = u32(data, offset + 8)
            records[n] = {"offset": offset, "areas": parse_areas(data[offset + 4:], stored)}
            continue
        item = parse_item(data, offset + 4, len(data))
        item["offset"] = offset
        records[n] = item
    if count != len(records):
        raise Damaged("count %d, %d records" % (count, len(records)))
    return {"count": count, "size": len(data), "records": records}


def variable_raw(desc):
    vtype, dims, values = desc["type"], desc.get("dims", []), desc["values"]
    if vtype in (1, 2):
        data = b"".join(struct.pack("<q" if vtype == 1 else "<d", v) for v in values)
    else:
        data = b"".join(struct.pack("<I", len(bytes.fromhex(v))) + bytes.fromhex(v) for v in values)
    head = struct.pack("<II", vtype, len(dims)) + b"".join(struct.pack("<I", d) for d in dims)
    return head + struct.pack("<I", len(data)) + data


def item_bytes(desc):
    if desc["kind"] == 0:
        raw = variable_raw(desc)
        body = snappy.compress(raw)
        return struct.pack("<BBHII", 0, 1, desc.get("number", 0), len(body), len(raw)) + body
    if desc["kind"] == 1:
        block = bytearray(1600)
        struct.pack_into("<II", block, 120, desc["width"], desc["height"])
        pixels = bytes.fromhex(desc["pixels"])
        raw = struct.pack("<II", 1600, len(pixels)) + bytes(block) + pixels
        body = zlib.compress(raw, 9)
        return struct.pack("<BBHII", 1, 1, 0, len(body), len(raw)) + body
    members = [item_bytes(dict(m, kind=0)) for m in desc["members"]]
    stored = sum(len(m) for m in members)
    raw = sum(12 + struct.unpack_from("<I", m, 8)[0] for m in members)
    return struct.pack("<BBHII", 2, 1, 0, stored, raw) + b"".join(members)


def write(desc, out):
    directory = [0] * DIRECTORY
    body = bytearray()
    for record in desc["records"]:  # in the order given
        n = record["dno"]
        directory[n - 1] = RECORDS + len(body)
        body += struct.pack("<I", n) + item_bytes(record)
    head = MAGIC + struct.pack("<III", VERSION, len(desc["records"]), DIRECTORY)
    head += b"".join(struct.pack("<I", o) for o in directory)
    with open(out, "wb") as f:
        f.write(head + bytes(body))


def value_text(v):
    if isinstance(v, float):
        return repr(v)
    return str(v)


def item_line(item):
    """'var T dims=D1,D2 values=V1,V2' (texts as hex), 'image WxH PIXELHEX' or
    'group [NUMBER: var ...] ...'."""
    if item["kind"] == 0:
        return "var %d dims=%s values=%s" % (item["type"], ",".join(map(str, item["dims"])),
                                             ",".join(value_text(v) for v in item["values"]))
    if item["kind"] == 1:
        return "image %dx%d %s" % (item["width"], item["height"], item["pixels"])
    return "group " + " ".join("[%d: %s]" % (m["number"], item_line(m)) for m in item["members"])


def lines(dump):
    out = ["count %d" % dump["count"]]
    for n in sorted(dump["records"]):
        r = dump["records"][n]
        if n == 1024:
            used = ",".join(str(k) for k, a in enumerate(r["areas"]) if a is not None)
            out.append("%d @%d areas %s" % (n, r["offset"], used))
        else:
            out.append("%d @%d %s" % (n, r["offset"], item_line(r)))
    return "\n".join(out)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "dump":
        with open(sys.argv[2], "rb") as f:
            data = f.read()
        try:
            print(json.dumps(dump_bytes(data), sort_keys=True))
        except Damaged as e:
            print(json.dumps({"damaged": str(e)}))
            return 2
        return 0
    if len(sys.argv) == 3 and sys.argv[1] == "lines":
        with open(sys.argv[2], "rb") as f:
            data = f.read()
        try:
            print(lines(dump_bytes(data)))
        except Damaged as e:
            print("damaged " + str(e))
            return 2
        return 0
    if len(sys.argv) == 4 and sys.argv[1] == "write":
        with open(sys.argv[2]) as f:
            write(json.load(f), sys.argv[3])
        return 0
    print(__doc__, file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
