#!/usr/bin/env python3
"""Writes DEFAULT.CFG, the program data file of the Kavrin 500 setting tool.

The tables below are the source; the file is CP932 with CR LF after every line.
Before writing, the script checks its own output:
  - every character of the code tables has a CP932 form that reads back as the same character;
  - no character stands under two codes, nor in both code tables;
  - every procedure string holds only storable dial characters, no meaningless "D" command,
    at most 50 characters, and does what its kind needs (parsed as the editors explain it);
  - the carrier prefix table chains through the company table to centres of both device types;
  - the written file, read back line by line as the program reads it, gives the same data.

Usage: python3 make_default_cfg.py [output path]   (default: DEFAULT.CFG beside this script)
Standard library only.
"""

import os
import sys
import unicodedata

# --------------------------------------------------------------------------------------------
# Character code tables
# --------------------------------------------------------------------------------------------
# The codes form a 10 x 10 grid: first digit = row (1..9, then 0), second digit = column.
# Each entry: code -> (display form, input characters). A display form is what the receiving
# phone shows; it is itself one of the code's input characters, so a text decoded from a device
# encodes to the same codes again.

# Katakana rows, full-width, with the half-width and hiragana forms derived below.
KANA_ROWS = [
    "アイウエオ", "カキクケコ", "サシスセソ", "タチツテト", "ナニヌネノ",
    "ハヒフヘホ", "マミムメモ",
]
HALF_KANA = {
    "ア": "ｱ", "イ": "ｲ", "ウ": "ｳ", "エ": "ｴ", "オ": "ｵ", "カ": "ｶ", "キ": "ｷ", "ク": "ｸ",
    "ケ": "ｹ", "コ": "ｺ", "サ": "ｻ", "シ": "ｼ", "ス": "ｽ", "セ": "ｾ", "ソ": "ｿ", "タ": "ﾀ",
    "チ": "ﾁ", "ツ": "ﾂ", "テ": "ﾃ", "ト": "ﾄ", "ナ": "ﾅ", "ニ": "ﾆ", "ヌ": "ﾇ", "ネ": "ﾈ",
    "ノ": "ﾉ", "ハ": "ﾊ", "ヒ": "ﾋ", "フ": "ﾌ", "ヘ": "ﾍ", "ホ": "ﾎ", "マ": "ﾏ", "ミ": "ﾐ",
    "ム": "ﾑ", "メ": "ﾒ", "モ": "ﾓ", "ヤ": "ﾔ", "ユ": "ﾕ", "ヨ": "ﾖ", "ラ": "ﾗ", "リ": "ﾘ",
    "ル": "ﾙ", "レ": "ﾚ", "ロ": "ﾛ", "ワ": "ﾜ", "ヲ": "ｦ", "ン": "ﾝ",
    "ァ": "ｧ", "ィ": "ｨ", "ゥ": "ｩ", "ェ": "ｪ", "ォ": "ｫ", "ャ": "ｬ", "ュ": "ｭ", "ョ": "ｮ",
    "ッ": "ｯ",
}


def hira(kata):
    """Hiragana of a full-width katakana letter ('' when CP932 has none)."""
    if kata in "ヴヵヶ":
        return ""  # ゔ, ゕ, ゖ have no CP932 form
    return chr(ord(kata) - 0x60)


def kana_entry(kata):
    """Display form and inputs of a kana code: half-width form shown when one exists."""
    half = HALF_KANA.get(kata, "")
    disp = half if half else kata
    inputs = [kata] + ([half] if half else []) + ([hira(kata)] if hira(kata) else [])
    return disp, inputs


def latin_entry(ch):
    """An ASCII letter or digit with its full-width form."""
    return ch, [ch, chr(ord(ch) + 0xFEE0)]


def grid(row, col):
    """Code text of a grid cell; row and col run 1..10, where 10 is written as digit 0."""
    return "%d%d" % (row % 10, col % 10)


def build_free_table():
    t = {}
    # Rows 1-7, columns 1-5: the kana ア...モ.
    for r, letters in enumerate(KANA_ROWS, start=1):
        for c, k in enumerate(letters, start=1):
            t[grid(r, c)] = kana_entry(k)
    # Row 8: ヤ ( ユ ) ヨ  -  row 9: ラ...ロ  -  row 0: ワ ヲ ン and the two voicing marks.
    t["81"] = kana_entry("ヤ")
    t["82"] = ("(", ["(", "（"])
    t["83"] = kana_entry("ユ")
    t["84"] = (")", [")", "）"])
    t["85"] = kana_entry("ヨ")
    for c, k in enumerate("ラリルレロ", start=1):
        t[grid(9, c)] = kana_entry(k)
    t["01"] = kana_entry("ワ")
    t["02"] = kana_entry("ヲ")
    t["03"] = kana_entry("ン")
    t["04"] = ("ﾞ", ["ﾞ", "゛"])   # dakuten: ｶﾞ is ｶ followed by this code
    t["05"] = ("ﾟ", ["ﾟ", "゜"])   # handakuten
    # Columns 6-0 of rows 1-6: upper-case letters A-Z.
    letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
    i = 0
    for r in range(1, 7):
        for c in (6, 7, 8, 9, 10):
            if i < len(letters):
                t[grid(r, c)] = latin_entry(letters[i])
                i += 1
    # Rest of row 6 and row 7: common signs.
    t["67"] = ("?", ["?", "？"])
    t["68"] = ("!", ["!", "！"])
    t["69"] = ("-", ["-", "－", "‐"])
    t["60"] = ("/", ["/", "／"])
    t["76"] = ("ｰ", ["ｰ", "ー"])         # long vowel mark
    t["77"] = ("&", ["&", "＆"])
    t["78"] = ("@", ["@", "＠"])
    t["79"] = (":", [":", "："])
    t["70"] = ("\\", ["\\", "￥", "＼"])  # 0x5C, shown as the yen sign on Japanese phones
    # Row 8, columns 6-0.
    t["86"] = ("*", ["*", "＊"])
    t["87"] = ("#", ["#", "＃"])
    t["88"] = (" ", [" ", "　"])
    t["89"] = (".", [".", "．"])
    t["80"] = (",", [",", "，"])
    # Digits: 1-5 in row 9, 6-9 and 0 in row 0.
    for c, d in zip((6, 7, 8, 9, 10), "12345"):
        t[grid(9, c)] = latin_entry(d)
    for c, d in zip((6, 7, 8, 9, 10), "67890"):
        t[grid(10, c)] = latin_entry(d)
    return t


def build_ext_table():
    t = {}
    # Rows 1-5, columns 1-5: voiced and semi-voiced kana, one code each.
    for r, letters in enumerate(["ガギグゲゴ", "ザジズゼゾ", "ダヂヅデド", "バビブベボ", "パピプペポ"],
                                start=1):
        for c, k in enumerate(letters, start=1):
            t[grid(r, c)] = (k, [k, hira(k)])
    # Columns 6-0 of rows 1-6: lower-case letters, in the places of the upper-case ones.
    letters = "abcdefghijklmnopqrstuvwxyz"
    i = 0
    for r in range(1, 7):
        for c in (6, 7, 8, 9, 10):
            if i < len(letters):
                t[grid(r, c)] = latin_entry(letters[i])
                i += 1
    # Row 6: small vowels; row 7: small ya/yu/yo/tsu/wa, ヴ, ヵ, ヶ, Japanese full stop and comma.
    for c, k in enumerate("ァィゥェォ", start=1):
        t[grid(6, c)] = kana_entry(k)
    t["67"] = ("+", ["+", "＋"])
    t["68"] = ("=", ["=", "＝"])
    t["69"] = ("%", ["%", "％"])
    t["60"] = ("~", ["~", "～"])
    for c, k in enumerate("ャュョッヮ", start=1):
        t[grid(7, c)] = kana_entry(k)
    t["76"] = ("ヴ", ["ヴ"])
    t["77"] = ("ヵ", ["ヵ"])
    t["78"] = ("ヶ", ["ヶ"])
    t["79"] = ("｡", ["｡", "。"])
    t["70"] = ("､", ["､", "、"])
    # Row 8: brackets and signs.
    t["81"] = ("｢", ["｢", "「"])
    t["82"] = ("｣", ["｣", "」"])
    t["83"] = ("･", ["･", "・"])
    t["84"] = ('"', ['"', "“", "”"])
    t["85"] = ("'", ["'", "‘", "’"])
    t["86"] = ("<", ["<", "＜"])
    t["87"] = (">", [">", "＞"])
    t["88"] = ("$", ["$", "＄"])
    t["89"] = ("^", ["^", "＾"])
    t["80"] = ("_", ["_", "＿"])
    # Row 9.
    t["91"] = ("[", ["[", "［"])
    t["92"] = ("]", ["]", "］"])
    t["93"] = ("{", ["{", "｛"])
    t["94"] = ("}", ["}", "｝"])
    t["95"] = ("|", ["|", "｜"])
    t["96"] = ("`", ["`", "｀"])
    t["97"] = (";", [";", "；"])
    t["98"] = ("♪", ["♪"])
    t["99"] = ("☆", ["☆"])
    t["90"] = ("★", ["★"])
    # Row 0: marks.
    for c, m in enumerate("○●△□※〒→←↑↓", start=1):
        t[grid(10, c)] = (m, [m])
    return t


def code_value(disp, inputs):
    """The INI value of a code: display form in two characters, then the input characters,
    quoted when it begins or ends with a blank or a double quote."""
    v = disp.ljust(2) + "".join(inputs)
    if v[0] in ' "' or v[-1] in ' "':
        v = '"' + v + '"'
    return v


# --------------------------------------------------------------------------------------------
# Mail centres, answering services, carriers
# --------------------------------------------------------------------------------------------
# Centre numbers are in the 0990 range, which is no longer assigned.
CENTRES = [
    # name, carrier (or None), centre number, A-type procedure, D-type procedure, description
    ("そらいろメールセンター", "そらいろモバイル", "0990512001",
     "0990512001D5D2D9#D1D8#D1D7",
     "0990512001D5D1D9#D1D8#D1D7",
     "そらいろモバイルの携帯電話あてに文字メッセージを届けるセンターです。"
     "センター(0990-51-2001)に電話をかけて応答を待ち、ガイダンスの後に通報先の携帯電話番号と「#」、"
     "続けてメッセージと「#」を送信してから回線を切ります。"),
    ("北斗ショートメール", "北斗テレコム", "0990522002",
     "0990522002D5D1D0D9##D1D8##D1D7",
     "0990522002D5D1D9##D1D8##D1D7",
     "北斗テレコムの携帯電話あてのショートメールセンターです。"
     "センター(0990-52-2002)に電話をかけて応答を待ち、通報先の携帯電話番号と「##」、"
     "メッセージと「##」を送信してから回線を切ります。区切りに「#」を2回送る方式です。"),
    ("あおばメッセージセンター", "あおばデジタルホン", "0990533003",
     "0990533003D5D21D1D9#D1D8#D0D7",
     "0990533003D5D11D0D9#D1D8#D0D7",
     "あおばデジタルホンの携帯電話あてのメッセージセンターです。"
     "センター(0990-53-3003)に電話をかけ、応答後の音声メニューで「1」(メッセージ送信)を選び、"
     "通報先の携帯電話番号と「#」、メッセージと「#」を送信してから回線を切ります。"),
    ("みなと文字通信センター", "みなと移動通信", "0990544004",
     "0990544004D5D2D9#D0D8#D2D7",
     "0990544004D5D1D9#D0D8#D1D7",
     "みなと移動通信の携帯電話あての文字通信センターです。"
     "センター(0990-54-4004)に電話をかけて応答を待ち、通報先の携帯電話番号と「#」、"
     "メッセージと「#」を送信し、センターの確認ガイダンスを待ってから回線を切ります。"),
    ("北斗ページング直接送信", "北斗ページング", "",
     "D9D5D1D8##D0D7",
     "D9D5D0D8##D0D7",
     "北斗ページングの受信端末(020で始まる番号)を直接呼び出してメッセージを送ります。"
     "センターを経由せず、通報先の番号に電話をかけて応答を待ち、メッセージと終わりの「##」を"
     "送信してから回線を切ります。外線発信番号は通報先の電話番号の前に付けます。"),
    ("こだまコールバックセンター", None, "0990555005",
     "0990555005D5D1D9#D0D7D6D4D1D8#D1D7",
     "0990555005D5D1D9#D0D7D6D4D0D8#D1D7",
     "どの会社の携帯電話あてにも使える折り返し方式のセンターです。"
     "センター(0990-55-5005)に電話をかけて通報先の携帯電話番号と「#」を送り、いったん回線を切ります。"
     "センターからの折り返しの着信を待って回線をつなぎ、メッセージと「#」を送信してから回線を切ります。"),
]

USER_CENTRE_NOTE = (
    "メールセンターへの送信手順を自由に入力します。センターの電話番号に続けて、"
    "D5(ONLINEを待つ)、D9(通報先電話番号を送信)、D8(メッセージを送信)、D7(強制切断)などの"
    "コマンドを組み合わせ、50文字まで入力して下さい。")

ANSWERS = [
    # name, A-type procedure, D-type procedure, description (the {line} is the device's line)
    ("留守番電話に対応しない", "D9", "D9",
     "通報先に電話をかけ、相手が出たら録音した音声で通報します。"
     "留守番電話のための特別な手順は行いません。通常はこれを選択して下さい。"),
    ("留守番電話に録音(応答後10秒待つ)", "D9D5D2D8D7", "D9D5D2D8D7",
     "通報先に電話をかけ、応答してから10秒待ち、留守番電話の応答メッセージと発信音の後に"
     "録音した音声を送って回線を切ります。応答メッセージの短い留守番電話に向いています。"),
    ("留守番電話に録音(応答後20秒待つ)", "D9D5D2D2D8D7", "D9D5D2D2D8D7",
     "通報先に電話をかけ、応答してから20秒待ち、留守番電話の応答メッセージと発信音の後に"
     "録音した音声を送って回線を切ります。応答メッセージの長い留守番電話に向いています。"),
    ("そらいろ留守番サービス", "D9D5D1#D0D8D7", "D9D5D1#D0D8D7",
     "そらいろモバイルの留守番電話サービスあての手順です。応答から5秒後に「#」を押して"
     "応答メッセージを飛ばし、1秒後に録音した音声を送って回線を切ります。"),
    ("北斗留守番サービス", "D9D5D1*D0D8D7", "D9D5D1*D1D8D7",
     "北斗テレコムの留守番電話サービスあての手順です。応答から5秒後に「*」を押して"
     "応答メッセージを飛ばし、{wait}後に録音した音声を送って回線を切ります。"),
    ("あおば留守番サービス", "D9D5D11D0D8D7", "D9D5D11D0D8D7",
     "あおばデジタルホンの留守番電話サービスあての手順です。応答から5秒後に「1」を押して"
     "録音を始め、1秒後に録音した音声を送って回線を切ります。"),
    ("みなと留守番サービス", "D9D5D2#D0D8D7", "D9D5D2#D0D8D7",
     "みなと移動通信の留守番電話サービスあての手順です。応答から10秒後に「#」を押して"
     "応答メッセージを飛ばし、1秒後に録音した音声を送って回線を切ります。"),
]

USER_ANSWER_NOTE = (
    "通報先が留守番電話だった場合の手順を自由に入力します。D9(通報先電話番号を送信)に続けて、"
    "待ち時間(D0、D1、D2)、ダイヤル、D8(メッセージを送信)、D7(強制切断)などを組み合わせ、"
    "50文字まで入力して下さい。{line}")

USER_ANSWER_LINE = {
    "Ａ": "本体は電話回線から発信します。",
    "Ｄ": "本体は接続した携帯電話機から発信します。",
}
ANSWER_WAIT = {"Ａ": "1秒", "Ｄ": "5秒"}

# Leading digits of mobile numbers -> carrier. The longest matching prefix wins.
PREFIXES = [
    ("020", "北斗ページング"),
    ("070", "みなと移動通信"),
    ("0703", "そらいろモバイル"),
    ("0704", "そらいろモバイル"),
    ("0709", "あおばデジタルホン"),
    ("080", "北斗テレコム"),
    ("0801", "そらいろモバイル"),
    ("0802", "そらいろモバイル"),
    ("0806", "あおばデジタルホン"),
    ("090", "そらいろモバイル"),
    ("0903", "北斗テレコム"),
    ("0904", "北斗テレコム"),
    ("09080", "あおばデジタルホン"),
    ("09081", "あおばデジタルホン"),
    ("0909", "みなと移動通信"),
]

# Numbers that may not be registered as destinations (compared with a number's last 8
# characters). The emergency numbers also with the caller-ID prefixes 184/186 and with an
# outside-line digit in front.
EMERGENCY = ["110", "119", "118"]
SERVICE = ["177", "117", "104", "171", "115", "113", "116", "114", "188", "189",
           "#9110", "#7119", "#8000"]


def no_entry_numbers():
    out = list(EMERGENCY) + list(SERVICE)
    for n in EMERGENCY:
        out += ["184" + n, "186" + n]
    for n in EMERGENCY:
        out += ["%d,,%s" % (d, n) for d in range(10)]
    for n in EMERGENCY:
        # With an outside-line digit the number is 9 characters; its last 8 begin with ",,".
        out += [",,184" + n, ",,186" + n]
    return out


# Character-limit choices: caption, help, full-width max, half-width max, free, ext, kuten, id.
LIMITS = [
    ("カナ英数字(フリーメッセージ 32文字)",
     "カナ・英大文字・数字と一部の記号が使えます。濁点・半濁点の付く文字は半角カナ(例 ｶﾞ)で"
     "入力して下さい。漢字は使えません。",
     32, 32, True, False, False, True),
    ("カナ英数字・記号(拡張フリーメッセージ 48文字)",
     "カナ・英数字に加えて、英小文字、濁音、小さいカナ、記号が使えます。漢字は使えません。",
     48, 48, True, True, False, True),
    ("全角文字(漢字メール 全角50文字)",
     "漢字、ひらがな、全角カナ、全角英数字が使えます。半角文字と①などの機種依存文字は使えません。",
     50, 50, False, False, True, True),
    ("全角・半角混在(全角25文字／半角50文字)",
     "漢字と半角カナ・英数字を混ぜて使えます。全角文字は半角2文字分として数えます。",
     25, 50, True, False, True, True),
    ("全角・半角混在 拡張(全角60文字／半角120文字)",
     "漢字と半角カナ・英数字・記号を混ぜて使えます。全角文字は半角2文字分として数えます。",
     60, 120, True, True, True, True),
    ("カナ英数字 短文(識別コードなし 20文字)",
     "カナ・英大文字・数字が20文字まで使えます。識別コードは送信されません。",
     20, 20, True, False, False, False),
]
DEFAULT_LIMIT_ROW = 2
DEFAULT_LIMIT_VALUES = (50, 50, False, False, True, True)

# Fixed procedures per device type: free ring (ring about 10-15 s, hang up before an answer)
# and tone modem (wait for the answer and the modem tone, send the message, end with "##").
FIXED = {
    "Ａ": {"タダ電通報": "D9D2D7", "トーンモデム": "D9D5D1D8##D1D7"},
    "Ｄ": {"タダ電通報": "D9D2D1D7", "トーンモデム": "D9D5D1D8##D0D7"},
}

USER_ENTRY = "(ユーザー設定)"

# Default texts of a new settings record, checked against the default character-limit row.
DEFAULT_ID = "テスト"
DEFAULT_MESSAGES = ["入力１　ＯＮ", "入力１　ＯＦＦ", "入力２　ＯＮ", "入力２　ＯＦＦ",
                    "入力３　ＯＮ", "入力３　ＯＦＦ", "入力４　ＯＮ", "入力４　ＯＦＦ",
                    "全解除", "停電", "復電"]


# --------------------------------------------------------------------------------------------
# Checks
# --------------------------------------------------------------------------------------------
class Failure(Exception):
    pass


def check(cond, message):
    if not cond:
        raise Failure(message)


def cp932_roundtrips(ch):
    try:
        return ch.encode("cp932").decode("cp932") == ch
    except UnicodeError:
        return False


def is_full_width(ch):
    return len(ch.encode("cp932")) == 2


def kuten_of(ch):
    """Four-digit kuten code of a full-width character, '' when it has none."""
    if not cp932_roundtrips(ch) or not is_full_width(ch):
        return ""
    b = ch.encode("cp932")
    code = b[0] * 256 + b[1]
    if 0x8540 <= code <= 0x889E or 0xEB40 <= code <= 0xEFFC or 0xF040 <= code <= 0xFCFC:
        return ""
    s1, s2 = b[0], b[1]
    j1 = (s1 - (0x70 if s1 < 0xA0 else 0xB0)) * 2 - (1 if s2 < 0x9F else 0)
    if s2 < 0x80:
        j2 = s2 - 0x1F
    elif s2 < 0x9F:
        j2 = s2 - 0x20
    else:
        j2 = s2 - 0x7E
    return "%02d%02d" % (j1 - 0x20, j2 - 0x20)


def check_code_table(name, table):
    seen = {}
    for code, (disp, inputs) in table.items():
        check(len(code) == 2 and code.isdigit() and code.isascii(),
              "%s: code %r is not two digits" % (name, code))
        check(disp == " " or (1 <= len(disp) <= 2 and disp.strip() == disp),
              "%s %s: bad display form %r" % (name, code, disp))
        check(disp in inputs, "%s %s: display form %r is not an input of its code"
              % (name, code, disp))
        check(len(inputs) == len(set(inputs)), "%s %s: repeated input" % (name, code))
        for ch in inputs + [disp]:
            check(len(ch) == 1, "%s %s: input %r is not one character" % (name, code, ch))
            check(cp932_roundtrips(ch), "%s %s: %r (U+%04X) has no CP932 form that reads back"
                  % (name, code, ch, ord(ch)))
            check(ch not in '\r\n', "%s %s: line break in a value" % (name, code))
        for ch in inputs:
            check(ch not in seen, "%s: %r under both %s and %s" % (name, ch, seen.get(ch), code))
            seen[ch] = code
    check(len(table) <= 100, "%s: more than 100 codes" % name)
    return seen


def loader_view(value):
    """What the code-table loader makes of a value: display form and input characters."""
    if value.startswith('"'):
        value = value[1:]
    if value.endswith('"'):
        value = value[:-1]
    disp = value[:2].strip(" ") or " "
    return disp, list(value[2:])


def parse_procedure(text):
    """The explanation items of a procedure string, as the editors build them."""
    items, run, wait, i = [], "", 0, 0
    while i < len(text):
        c = text[i]
        if c == "D":
            n = text[i + 1] if i + 1 < len(text) else ""
            i += 2
            if n in "012" and n:
                if run:
                    items.append("A" + run)
                    run = ""
                wait += {"0": 1, "1": 5, "2": 10}[n]
            elif n and n in "456789":
                if wait:
                    items.append("T%d" % wait)
                if run:
                    items.append("A" + run)
                    run = ""
                items.append("NORFMS"["456789".index(n)])
                wait = 0
            continue
        if c == "E":
            i += 1
            continue
        if c == "F":
            break
        if c in "0123456789#*,":
            if wait:
                items.append("T%d" % wait)
            run += c
            wait = 0
        i += 1
    if wait:
        items.append("T%d" % wait)
    if run:
        items.append("A" + run)
    return items


def check_procedure(where, text):
    check(0 < len(text) <= 50, "%s: procedure %r is empty or longer than 50" % (where, text))
    check(all(c in "0123456789*#,DE" for c in text),
          "%s: procedure %r holds a character that cannot be stored" % (where, text))
    i = 0
    while i < len(text):
        if text[i] == "D":
            check(i + 1 < len(text) and text[i + 1] in "01245679" + "8",
                  "%s: procedure %r has a meaningless D command at %d" % (where, text, i))
            i += 2
        else:
            i += 1
    items = parse_procedure(text)
    check(items, "%s: procedure %r does nothing" % (where, text))
    return items


def fold(name):
    """A name as the case-, width- and kana-insensitive list comparison sees it."""
    s = unicodedata.normalize("NFKC", name).casefold()
    return "".join(chr(ord(c) - 0x60) if "ァ" <= c <= "ヶ" else c for c in s)


def can_encode(text, free, ext, kuten, free_map, ext_map):
    for ch in text:
        if kuten and kuten_of(ch):
            continue
        if ext and ch in ext_map:
            continue
        if free and ch in free_map:
            continue
        return False
    return True


def ui_width(text):
    """Width in half-width units (a full-width character counts 2)."""
    return sum(2 if is_full_width(c) else 1 for c in text)


# --------------------------------------------------------------------------------------------
# Building the file
# --------------------------------------------------------------------------------------------
def build_sections():
    free = build_free_table()
    ext = build_ext_table()
    free_map = check_code_table("free table", free)
    ext_map = check_code_table("extended table", ext)
    shared = sorted(set(free_map) & set(ext_map))
    check(not shared, "characters in both code tables: %r" % shared)
    # The identification code separator must be encodable under every choice that allows an id.
    for row in LIMITS:
        _, _, full, half, f, e, k, ident = row
        sep = ")" if f else "）"
        check(can_encode(sep, f, e, k, free_map, ext_map),
              "character-limit row %r cannot send the separator %r" % (row[0], sep))

    sections = []
    sections.append(("フリーメッセージコード",
                     [(c, code_value(*free[c])) for c in sorted(free)]))
    sections.append(("拡張フリーメッセージコード",
                     [(c, code_value(*ext[c])) for c in sorted(ext)]))

    names = [USER_ENTRY] + [c[0] for c in CENTRES]
    check(len({fold(n) for n in names}) == len(names), "centre names collide when folded")
    for t, idx in (("Ａ", 3), ("Ｄ", 4)):
        seen = {}
        for c in CENTRES:
            items = check_procedure("centre %s %s" % (t, c[0]), c[idx])
            check("M" in items, "centre %s %s: no message sent" % (t, c[0]))
            check(items[-1] == "F", "centre %s %s: line not cut at the end" % (t, c[0]))
            if c[2]:
                check(c[idx].startswith(c[2]) or c[idx].startswith("D9"),
                      "centre %s: procedure does not dial its number" % c[0])
                check(c[2] in c[5].replace("-", ""), "centre %s: description number" % c[0])
            else:
                check(c[idx].startswith("D9"), "centre %s: no number and no D9" % c[0])
            check(c[idx] not in seen, "centres %s and %s share a procedure" % (seen.get(c[idx]), c[0]))
            seen[c[idx]] = c[0]
            check(ui_width(c[0]) <= 36, "centre name %r too wide" % c[0])
        sections.append(("センター情報" + t, [(c[0], c[idx]) for c in CENTRES]))
    notes = [(USER_ENTRY, USER_CENTRE_NOTE)] + [(c[0], c[5]) for c in CENTRES]
    for n, text in notes:
        check(ui_width(text) <= 320, "centre description of %s too long" % n)
    sections.append(("センター説明", notes))

    anames = [USER_ENTRY] + [a[0] for a in ANSWERS]
    check(len({fold(n) for n in anames}) == len(anames), "answering names collide when folded")
    for t, idx in (("Ａ", 1), ("Ｄ", 2)):
        seen = {}
        for a in ANSWERS:
            items = check_procedure("answering %s %s" % (t, a[0]), a[idx])
            check(a[idx].startswith("D9"), "answering %s %s: does not call the destination"
                  % (t, a[0]))
            check(a[idx] not in seen, "answering entries %s and %s share a procedure"
                  % (seen.get(a[idx]), a[0]))
            seen[a[idx]] = a[0]
            check(ui_width(a[0]) <= 36, "answering name %r too wide" % a[0])
        check("D9" in seen, "no answering entry for the plain voice procedure D9")
        sections.append(("留守番情報" + t, [(a[0], a[idx]) for a in ANSWERS]))
    for t in ("Ａ", "Ｄ"):
        notes = [(USER_ENTRY, USER_ANSWER_NOTE.format(line=USER_ANSWER_LINE[t]))]
        notes += [(a[0], a[3].format(wait=ANSWER_WAIT[t])) for a in ANSWERS]
        for n, text in notes:
            check(ui_width(text) <= 320, "answering description of %s too long" % n)
        sections.append(("留守番説明" + t, notes))

    companies = {}
    for c in CENTRES:
        if c[1]:
            check(c[1] not in companies, "carrier %s has two centres" % c[1])
            companies[c[1]] = c[0]
    keys = [p for p, _ in PREFIXES]
    check(len(keys) == len(set(keys)), "repeated prefix")
    for p, carrier in PREFIXES:
        check(p.isdigit() and p.isascii(), "prefix %r is not digits" % p)
        check(carrier in companies, "prefix %s names carrier %s without a centre" % (p, carrier))
    for carrier in companies:
        check(any(c == carrier for _, c in PREFIXES), "carrier %s has no prefix" % carrier)
    sections.append(("電話番号情報", PREFIXES))
    company_lines = sorted(companies.items())
    for _, centre in company_lines:
        check(centre in names[1:], "company names unknown centre %s" % centre)
    sections.append(("会社情報", company_lines))

    numbers = no_entry_numbers()
    check(len(numbers) == len(set(numbers)), "repeated non-registrable number")
    for n in numbers:
        check(n and all(c in "0123456789#*," for c in n), "number %r is not a dial string" % n)
        check(len(n) <= 8, "number %r is longer than the 8 characters compared" % n)
    sections.append(("登録不可番号", [("番号%d" % (i + 1), n) for i, n in enumerate(numbers)]))

    check(tuple(LIMITS[DEFAULT_LIMIT_ROW][2:]) == DEFAULT_LIMIT_VALUES,
          "row %d differs from the record defaults" % DEFAULT_LIMIT_ROW)
    check(len({tuple(r[2:]) for r in LIMITS}) == len(LIMITS), "two identical limit rows")
    lines = []
    for n, (item, helptext, full, half, f, e, k, ident) in enumerate(LIMITS):
        check(item and ui_width(item) <= 48, "limit caption %r too wide" % item)
        check(ui_width(helptext) <= 130, "limit help %d too long" % n)
        check(0 < full <= half, "limit row %d: bad limits" % n)
        check(f or e or k, "limit row %d allows no coding" % n)
        b = lambda v: "True" if v else "False"
        lines += [("ITEM%d" % n, item), ("HELP%d" % n, helptext), ("全角%d" % n, str(full)),
                  ("半角%d" % n, str(half)), ("フリ%d" % n, b(f)), ("拡張%d" % n, b(e)),
                  ("区点%d" % n, b(k)), ("識別%d" % n, b(ident))]
    sections.append(("文字数制限", lines))
    # The defaults of a new settings set must be sendable with the default row.
    _, _, full, half, f, e, k, _ = LIMITS[DEFAULT_LIMIT_ROW]
    for text in [DEFAULT_ID] + DEFAULT_MESSAGES:
        check(can_encode(text, f, e, k, free_map, ext_map), "default text %r not sendable" % text)

    for t in ("Ａ", "Ｄ"):
        ring = FIXED[t]["タダ電通報"]
        items = check_procedure("free ring " + t, ring)
        check(ring.startswith("D9") and "M" not in items and items[-1] == "F",
              "free ring %s must call, send nothing and hang up" % t)
        modem = FIXED[t]["トーンモデム"]
        items = check_procedure("tone modem " + t, modem)
        check(modem.startswith("D9") and "M" in items and items[-1] == "F",
              "tone modem %s must call, send the message and hang up" % t)
        sections.append(("手順文字列" + t, [("タダ電通報", ring), ("トーンモデム", modem)]))
    return sections, free, ext


HEADER = [
    "; Kavrin 500 設定ツール プログラムデータ",
    "; make_default_cfg.py で作成。直接編集せず、スクリプトを直して作り直して下さい。",
]


def render(sections):
    lines = list(HEADER)
    for i, (name, pairs) in enumerate(sections):
        lines.append("")
        lines.append("[" + name + "]")
        for k, v in pairs:
            check(k and "=" not in k and k[0] not in ";[", "bad key %r in %s" % (k, name))
            check("\r" not in v and "\n" not in v, "line break in %s/%s" % (name, k))
            lines.append(k + "=" + v)
    return b"".join(line.encode("cp932") + b"\r\n" for line in lines)


def read_back(data):
    """Reads the bytes as the INI object does: sections in order, key lines per section."""
    check(data.endswith(b"\r\n"), "last line without CR LF")
    check(b"\n" not in data.replace(b"\r\n", b""), "lone LF in the file")
    text = data.decode("cp932")
    sections, current = [], None
    for line in text.split("\r\n")[:-1]:
        if line[:1] == "[" and line[-1:] == "]":
            current = (line[1:-1], [])
            sections.append(current)
        elif line[:1] != ";" and "=" in line:
            check(current is not None, "key line before the first section")
            k, v = line.split("=", 1)
            current[1].append((k, v))
    return sections


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "DEFAULT.CFG")
    try:
        sections, free, ext = build_sections()
        data = render(sections)
        back = read_back(data)
        check([s[0] for s in back] == [s[0] for s in sections], "sections differ after reading")
        check(len({s[0] for s in back}) == len(back), "repeated section")
        for (name, pairs), (_, got) in zip(sections, back):
            check(got == [(k, v) for k, v in pairs], "section %s differs after reading" % name)
            check(len({k for k, _ in got}) == len(got), "repeated key in %s" % name)
        for (name, pairs), table in zip(back[:2], (free, ext)):
            for k, v in pairs:
                check(loader_view(v) == (table[k][0], table[k][1]),
                      "%s %s reads back as %r" % (name, k, loader_view(v)))
    except Failure as e:
        print("make_default_cfg: " + str(e), file=sys.stderr)
        return 1
    with open(out, "wb") as f:
        f.write(data)
    counts = ", ".join("%s %d" % (n, len(p)) for n, p in sections)
    print("wrote %s (%d bytes): %s" % (out, len(data), counts))
    return 0


if __name__ == "__main__":
    sys.exit(main())
