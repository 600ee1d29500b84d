#!/usr/bin/env python3
"""Writes the seed corpora fuzz/corpus/<what>/ from the test fixtures and the shipped data.

Usage: fuzz/make_corpus.py [KV500CLI]   (kv500cli makes the image seeds from the settings seeds)
"""
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORPUS = os.path.join(ROOT, "fuzz", "corpus")


def cp932_lines(lines):
    return b"".join(l.encode("cp932") + b"\r\n" for l in lines)


def put(what, name, data):
    folder = os.path.join(CORPUS, what)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode("utf-8"))


def rich_lines(model=6):
    # The settings file of the settings-file tests (every field away from its default).
    l = ["[設定]", f"Kavrin の機種={model}", "全解除呼出=True", "個別解除呼出=True", "停電通報=True",
         "定期通報=True", "ダイヤル種別=2"]
    l += [f"接点入力タイプ{n}={n % 2}" for n in range(1, 5)]
    l += [f"必ず通報する{n}={'True' if n != 3 else 'False'}" for n in range(1, 7)]
    l += [f"電話番号{n}=0,090123456{n}#" for n in range(1, 7)]
    l += [f"通報種別{n}={n % 5}" for n in range(1, 7)]
    l += [f"認証用電話番号{n}=0312{n}" for n in range(1, 6)]
    l += ["認証用電話番号6=", "送信最大全角文字数=15", "送信最大半角文字数=32", "フリーメッセージ=True",
          "拡張フリーメッセージ=True", "区点コード=False", "識別子使用可能=False", "文字制限番号=0",
          "電源ON時入力無視=True", "着信許可=True", "着信時１分で許可=False", "番号認証=True",
          "文字送信待ち時間=255", "アボートタイマー=0", "呼出タイマー=1"]
    l += [f"入力判定時間{n}={20 * n + 100000}" for n in range(1, 5)]
    l += ["停電判定時間=600000", "リダイヤル回数=9", "定期通報時間=168", "識別コード="]
    l += [f"接点メッセージ{n}=ﾃｽﾄ{n}　漢字＝=;[x]" for n in range(1, 13)]
    l += [f"センター番号{n}=D1*2#{n}E" for n in range(1, 7)]
    return l


def main():
    with open(os.path.join(ROOT, "data", "DEFAULT.CFG"), "rb") as f:
        default_cfg = f.read()
    ini_seeds = {
        "rich_d.ini": cp932_lines(rich_lines(6)),
        "rich_a.ini": cp932_lines(rich_lines(5)),
        "kinds.ini": cp932_lines(["; head", "orphan=1", "[A]", "key = value", "a=b=c", ";x=1", "x", "[A] ",
                                  "k2=v2", "=nokey", "[]", "e=", "[設定]", "名前=ｱｲｳ"]),
        "dup.ini": cp932_lines(["[COMポート割当]", "COM2=/dev/ttyUSB0", "[他]", "a=1", "[COMポート割当]",
                                "COM3=/dev/ttyS0"]),
        "lf_only.ini": "[設定]\nKavrin の機種=6\n".encode("cp932"),
        "free_msg.ini": cp932_lines(["[設定]", "Kavrin の機種=5", "フリーメッセージ=True", "接点メッセージ1=ｱｲｳ"]),
    }
    for name, data in ini_seeds.items():
        put("ini", name, data)
        put("settings_file", name, data)
    put("ini", "DEFAULT.CFG", default_cfg)

    cli = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "bin", "kv500cli")
    for name in ("rich_d.ini", "rich_a.ini", "free_msg.ini"):
        with tempfile.NamedTemporaryFile(suffix=".ini", delete=False) as t:
            t.write(ini_seeds[name])
        try:
            out = subprocess.run([cli, "image", t.name], capture_output=True, text=True, check=True).stdout
        finally:
            os.unlink(t.name)
        image = bytearray()
        for line in out.splitlines()[1:]:
            image += bytes.fromhex(line.split()[1])
        kind = b"\x01" if "機種=6" in ini_seeds[name].decode("cp932") else b"\x00"
        put("image_decode", name.replace(".ini", ".img"), kind + bytes(image))
    put("image_decode", "empty_a.img", b"\x00" + bytes(170))

    for i, text in enumerate(["ｱｲ", "ｱあｲ", "漢ｱ①ｲア", "ア漢ア", "あ漢Ａ・", "*2*21112", "*2*211*3*301", "#0402",
                              "12##34", "*4*41", "*2*211#", "ﾃｽﾄ1　漢字＝=;[x]"]):
        put("message", f"m{i:02}", text)
    for i, text in enumerate(["D8", "0570D5D8", "D9D8", "1410D5D8E", "D1*2#1E", "0,0901234561#", "D0D1D2D4D5D6D7",
                              "D2" * 40, "0123456789*#,DDDEFx"]):
        put("procedure", f"p{i:02}", text)
    block = bytes(range(32))
    frames = {
        "version": b"\x01V\r",
        "read": b"\x01RO0040\rRO0FE0\r",
        "write": b"\x01WO0040\r" + block + b"RO0040\r",
        "mixed": b"\x00V\r\x21RO1000\r\x40WO0020\r" + block + b"\x80V\r",
        "garbage": b"\x03ro0040\r\nWO00G0\rV\n\r" + b"X" * 70 + b"\r",
    }
    for name, data in frames.items():
        put("devsim_frames", name, data)

    # Transfers: header byte, then chunks (length byte, bytes): the model code, then one reply per
    # frame. The image is that of the shipped defaults, as the fuzz target's settings are.
    out = subprocess.run([cli, "image", os.path.join(ROOT, "data", "DEFAULT.CFG")], capture_output=True,
                         text=True, check=True).stdout
    lines = out.splitlines()
    length = int(lines[0].split()[1], 16)
    default_image = bytearray()
    for line in lines[1:]:
        default_image += bytes.fromhex(line.split()[1])
    blocks = [bytes(default_image[a:a + 32]) for a in range(0, len(default_image), 32)]

    def chunks(*parts):
        return b"".join(bytes([len(p)]) + p for p in parts)

    model_a, version = b"C1A\r", b"123\r"
    ok = b"OK\r"
    same = [blocks[a // 32] for a in range(0x20, length, 32)]
    empty = bytes(1) + b"\xff" * 31
    put("transfer", "read_a", b"\x03" + chunks(model_a, version, blocks[0], blocks[1], *blocks[2:]))
    put("transfer", "read_empty", b"\x03" + chunks(model_a, version, blocks[0], empty))
    put("transfer", "read_detect", b"\x0b" + chunks(b"C1D\r", version, blocks[0], blocks[1], *blocks[2:]))
    put("transfer", "write_same", b"\x02" + chunks(model_a, version, *same))
    put("transfer", "write_changed",
        b"\x02" + chunks(model_a, version, bytes(32), ok, ok, same[0], bytes(32), ok, ok, bytes(32), *same[2:]))
    put("transfer", "write_d", b"\x06" + chunks(b"C1D\r", version, *same))
    put("transfer", "write_detect", b"\x0a" + chunks(b"X\r\nC1A\r", version, *same))
    put("transfer", "write_image", b"\x22" + chunks(bytes(0x20) + b"\x80\x00" + bytes(0x5e), model_a, version,
                                                    bytes(32), ok, ok, bytes(32), bytes(32), ok, ok, bytes(32)))
    put("transfer", "wrong_model", b"\x02" + chunks(b"C1D\r"))
    put("transfer", "old_version", b"\x03" + chunks(model_a, b"099\r"))
    put("transfer", "long_version", b"\x03" + chunks(model_a, b"1" * 40 + b"\r"))
    put("transfer", "no_cable", b"\x01" + chunks(model_a, version))
    put("transfer", "cable_drop", b"\x12" + chunks(model_a, version, bytes(32), ok, ok, bytes(32)))

    # Line monitor: a byte that picks the piece sizes, then what the device sends.
    events = b"".join(c + b"\r" for c in [b"!A7", b"!22", b"!23", b"!2A", b"!9B", b"!9A", b"!91", b"!99", b"!A5",
                                            b"!A6", b"!AA", b"!E0", b"!E1", b"!E2", b"!E7"])
    put("line_monitor", "events", b"\x00" + events)
    put("line_monitor", "events_split", b"\x5a" + events)
    put("line_monitor", "mixed", b"\x13!A7\r\n!E0 0312345678\r\xb1\xb2\xb3\r\x00\x1b[2J\r\r!a7\r!A77\r")
    # The device may send the text of an escape itself.
    put("line_monitor", "escape_text", b"\x07!z<4A><FF>\xff\x94<<>\r<1A\r")
    put("line_monitor", "long_line", b"\x07" + b"x" * 1023 + b"\r" + b"y" * 1024 + b"\r" + b"z" * 2100)


if __name__ == "__main__":
    main()
