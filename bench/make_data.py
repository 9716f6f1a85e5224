#!/usr/bin/env python3
"""Writes the pre-built answers the benchmark's HTTP server sends.

  make_data.py --out DIR [--sizes-mb 1,16,64,256,512] [--seed N]

For each of two layouts, DIR/LAYOUT/ gets prefecture lists of the given sizes
(pref-NNNmb.xml, in MiB), the answer for the default point (geo.xml) and a
complete check answer (check.xml, continue 0, so a run makes no poll):

  long      one <Library> a line, LF line ends;
  service   one element a line, CR LF line ends, as the service lays its
            answers out.

Both layouts carry the same libraries in the same order, sixteen short
elements each, so a difference between them is the layout's alone (the
service layout, with more bytes a library, holds fewer of them at a size).
The smaller lists are the first libraries of the largest one. The geocode
and check answers follow the layout too; in the long one each <system> of the
check answer is one line. The check answer lists about 7900 <libkey>
elements over the six systems the command checks by default.

Names are put together from kanji and kana pieces, addresses, postcodes and
phone numbers follow the Japanese forms. Every character is in JIS X 0208, so
the text converts to code page 932 without loss with glibc's iconv as well,
which maps neither the WAVE DASH nor the MINUS SIGN there. The same arguments
always give the same files. Python standard library only.
"""

import argparse
import os
import random
import sys

MIB = 1024 * 1024
LAYOUTS = ("long", "service")
DEFAULT_ISBNS = ("4880861561", "4880862843")
STATES = ("貸出可", "貸出可", "貸出可", "貸出中", "館内のみ", "蔵書あり", "予約中", "準備中")

# systemid, system name, prefecture, city or wards, longitude, latitude,
# postcode prefixes, phone area code.
CHIBA_FILLER = [
    ("Chiba_Chiba", "千葉県千葉市", ["千葉市中央区", "千葉市花見川区", "千葉市稲毛区",
                                   "千葉市若葉区", "千葉市緑区", "千葉市美浜区"],
     140.123, 35.607, ["260", "261", "262", "263", "264", "265", "266"], "043"),
    ("Chiba_Funabashi", "千葉県船橋市", ["船橋市"], 139.983, 35.694, ["273", "274"], "047"),
    ("Chiba_Ichikawa", "千葉県市川市", ["市川市"], 139.931, 35.722, ["272"], "047"),
    ("Chiba_Matsudo", "千葉県松戸市", ["松戸市"], 139.903, 35.788, ["270", "271"], "047"),
    ("Chiba_Kashiwa", "千葉県柏市", ["柏市"], 139.976, 35.868, ["277"], "04"),
    ("Chiba_Ichihara", "千葉県市原市", ["市原市"], 140.116, 35.498, ["290", "299"], "0436"),
    ("Chiba_Narashino", "千葉県習志野市", ["習志野市"], 140.027, 35.681, ["275"], "047"),
    ("Chiba_Yachiyo", "千葉県八千代市", ["八千代市"], 140.100, 35.723, ["276"], "047"),
    ("Chiba_Sakura", "千葉県佐倉市", ["佐倉市"], 140.224, 35.724, ["285"], "043"),
    ("Chiba_Narita", "千葉県成田市", ["成田市"], 140.318, 35.777, ["286"], "0476"),
    ("Chiba_Urayasu", "千葉県浦安市", ["浦安市"], 139.902, 35.653, ["279"], "047"),
    ("Chiba_Nagareyama", "千葉県流山市", ["流山市"], 139.903, 35.856, ["270"], "04"),
    ("Chiba_Noda", "千葉県野田市", ["野田市"], 139.874, 35.955, ["278"], "04"),
    ("Chiba_Abiko", "千葉県我孫子市", ["我孫子市"], 140.028, 35.864, ["270"], "04"),
    ("Chiba_Kamagaya", "千葉県鎌ケ谷市", ["鎌ケ谷市"], 140.001, 35.777, ["273"], "047"),
    ("Chiba_Mobara", "千葉県茂原市", ["茂原市"], 140.288, 35.428, ["297"], "0475"),
    ("Chiba_Tateyama", "千葉県館山市", ["館山市"], 139.870, 34.996, ["294"], "0470"),
    ("Chiba_Choshi", "千葉県銚子市", ["銚子市"], 140.827, 35.735, ["288"], "0479"),
    ("Chiba_Togane", "千葉県東金市", ["東金市"], 140.366, 35.560, ["283"], "0475"),
    ("Chiba_Asahi", "千葉県旭市", ["旭市"], 140.647, 35.720, ["289"], "0479"),
]

# The systems the command checks by default, and how many libraries each
# has in the check answer.
CHECK_SYSTEMS = [
    ("Chiba_Kisarazu", "千葉県木更津市", "千葉県", ["木更津市"], 139.917, 35.376,
     ["292"], "0438", 150),
    ("Chiba_Sodegaura", "千葉県袖ケ浦市", "千葉県", ["袖ケ浦市"], 139.955, 35.430,
     ["299"], "0438", 150),
    ("Chiba_Kimitsu", "千葉県君津市", "千葉県", ["君津市"], 139.903, 35.330,
     ["299"], "0439", 150),
    ("Tokyo_Setagaya", "東京都世田谷区", "東京都", ["世田谷区"], 139.653, 35.646,
     ["154", "155", "156", "157", "158"], "03", 1500),
    ("Kanagawa_Yokohama", "神奈川県横浜市", "神奈川県",
     ["横浜市鶴見区", "横浜市神奈川区", "横浜市西区", "横浜市中区", "横浜市南区",
      "横浜市港南区", "横浜市保土ケ谷区", "横浜市旭区", "横浜市磯子区", "横浜市金沢区",
      "横浜市港北区", "横浜市緑区", "横浜市青葉区", "横浜市都筑区", "横浜市戸塚区",
      "横浜市栄区", "横浜市泉区", "横浜市瀬谷区"],
     139.638, 35.444, ["220", "221", "222", "223", "224", "225", "226", "230",
                       "231", "232", "233", "234", "235", "236", "240", "241",
                       "244", "245", "246", "247"], "045", 1500),
    ("Kanagawa_Kawasaki", "神奈川県川崎市", "神奈川県",
     ["川崎市川崎区", "川崎市幸区", "川崎市中原区", "川崎市高津区", "川崎市宮前区",
      "川崎市多摩区", "川崎市麻生区"],
     139.703, 35.531, ["210", "211", "212", "213", "214", "215", "216"], "044", 1500),
]

TOWN_HEADS = [
    "中央", "東", "西", "南", "北", "新", "本", "上", "下", "大", "小", "若", "緑",
    "青", "桜", "松", "梅", "竹", "花", "星", "月", "富士見", "高", "長", "浜",
    "港", "宮", "稲", "八幡", "鶴", "亀", "菊", "藤", "柏", "栄", "幸", "旭",
    "朝日", "日の出", "美", "清", "泉", "石", "岩", "森", "林", "山", "川", "池",
    "田", "原", "野", "谷", "沢", "島", "橋", "坂", "瀬", "井", "里", "村", "千",
    "万", "金", "銀", "白", "赤", "黒", "芝", "柳", "楠", "椎", "榎", "杉", "桐",
]
TOWN_TAILS = [
    "町", "台", "丘", "が丘", "ヶ丘", "原", "野", "田", "沢", "谷", "島", "川",
    "浜", "坂", "崎", "本町", "新田", "平", "見", "山", "が谷", "口", "宿", "園",
]
KANA_TOWNS = [
    "みどり", "さくら", "ひばり", "あおば", "つつじ", "ゆりの木", "かしわ", "みなと",
    "おゆみ", "ほたる", "こぶし", "すずらん", "はなみずき", "もみじ", "ひかり",
    "ゆたか", "のぞみ", "さつき", "かえで", "あさひ",
]
KANA_TAILS = ["台", "野", "が丘", "ヶ丘", "町", "通り", "の森", "の里"]
FACILITIES = ["コミュニティセンター", "市民プラザ", "ステーション", "文化センター",
              "ふれあい館", "生涯学習センター", "地区センター"]
BOOKMOBILES = ["ひまわり号", "たんぽぽ号", "そよかぜ号", "なのはな号", "やまびこ号",
               "ほしぞら号", "にじいろ号"]


def town_name(rng):
    if rng.random() < 0.15:
        return rng.choice(KANA_TOWNS) + rng.choice(KANA_TAILS)
    return rng.choice(TOWN_HEADS) + rng.choice(TOWN_HEADS) + rng.choice(TOWN_TAILS)


def library_names(rng, city_label, town):
    """short name, formal name and category of one library."""
    roll = rng.random()
    if roll < 0.45:
        short = town + "図書館"
        formal = city_label + "立" + town + "図書館"
        category = "MEDIUM"
    elif roll < 0.65:
        short = town + "分館"
        formal = city_label + "立中央図書館" + town + "分館"
        category = "SMALL"
    elif roll < 0.80:
        short = town + "公民館図書室"
        formal = city_label + "立" + town + "公民館図書室"
        category = "SMALL"
    elif roll < 0.93:
        facility = rng.choice(FACILITIES)
        short = town + facility + "図書室"
        formal = city_label + town + facility + "図書室"
        category = "SMALL"
    elif roll < 0.97:
        short = town + "駅前図書館"
        formal = city_label + "立" + town + "駅前図書館"
        category = "MEDIUM"
    else:
        short = "移動図書館" + rng.choice(BOOKMOBILES)
        formal = city_label + "立図書館 移動図書館" + rng.choice(BOOKMOBILES)
        category = "BM"
    return short, formal, category


def city_label(city):
    """The municipality a ward belongs to: 千葉市中央区 -> 千葉市."""
    if "市" in city and not city.endswith("市"):
        return city[:city.index("市") + 1]
    return city


# The filler systems in the form Generator.library takes: prefecture added.
CHIBA_FILLER_SYSTEMS = [(s[0], s[1], "千葉県") + s[2:] for s in CHIBA_FILLER]


class Generator:
    def __init__(self, seed):
        self.rng = random.Random(seed)
        self.next_libid = 200001

    def library(self, system, taken=None, near=None):
        """The sixteen (element, text) pairs of one library of `system`."""
        systemid, systemname, pref, cities, lon, lat, posts, area = system
        rng = self.rng
        city = rng.choice(cities)
        label = city_label(city)
        for _ in range(50):
            town = town_name(rng)
            short, formal, category = library_names(rng, label, town)
            if taken is None or short not in taken:
                break
        else:
            short = short + str(len(taken))
        if taken is not None:
            taken.add(short)
        if rng.random() < 0.5:
            address = "%s%s%s%d丁目%d番%d号" % (pref, city, town, rng.randint(1, 9),
                                            rng.randint(1, 30), rng.randint(1, 20))
        else:
            address = "%s%s%s%d-%d-%d" % (pref, city, town, rng.randint(1, 9),
                                        rng.randint(1, 30), rng.randint(1, 20))
        post = "%s-%04d" % (rng.choice(posts), rng.randint(0, 9999))
        local_digits = 10 - len(area)
        exchange = rng.randint(10 ** (local_digits - 5), 10 ** (local_digits - 4) - 1)
        tel = "" if rng.random() < 0.1 else "%s-%d-%04d" % (area, exchange, rng.randint(0, 9999))
        longitude = lon + rng.uniform(-0.06, 0.06)
        latitude = lat + rng.uniform(-0.05, 0.05)
        if near:
            distance = ((longitude - near[0]) ** 2 + (latitude - near[1]) ** 2) ** 0.5 * 100
        else:
            distance = rng.uniform(0, 80)
        libid = self.next_libid
        self.next_libid += 1
        return [("systemid", systemid), ("systemname", systemname), ("libkey", short),
                ("libid", str(libid)), ("faid", "FA%06d" % (libid - 190000)),
                ("short", short), ("formal", formal), ("address", address), ("pref", pref),
                ("city", city), ("post", post), ("tel", tel),
                ("geocode", "%.6f,%.6f" % (longitude, latitude)), ("category", category),
                ("isil", "JP-%07d" % (libid * 7 % 10000000)), ("distance", "%.6f" % distance)]


def render_library(fields, layout):
    if layout == "long":
        return ("<Library>" + "".join("<%s>%s</%s>" % (tag, text, tag) for tag, text in fields)
                + "</Library>\n")
    return ("<Library>\r\n" + "".join("<%s>%s</%s>\r\n" % (tag, text, tag) for tag, text in fields)
            + "</Library>\r\n")


def declaration(layout):
    return '<?xml version="1.0" encoding="UTF-8"?>' + ("\n" if layout == "long" else "\r\n")


def write_lists(gen, out, sizes_mb):
    """Prefecture lists of every size in both layouts, from one stream of libraries."""
    files = {layout: open(os.path.join(out, layout, "pref-%dmb.xml" % max(sizes_mb)), "wb")
             for layout in LAYOUTS}
    end = {"long": "</Libraries>\n", "service": "</Libraries>\r\n"}
    sizes = {}
    # Where each smaller list has to stop: the last library that fits its size.
    cut = {layout: {} for layout in LAYOUTS}
    written = {}
    for layout in LAYOUTS:
        head = (declaration(layout) + "<Libraries>" + ("\n" if layout == "long" else "\r\n")).encode()
        files[layout].write(head)
        written[layout] = len(head)
    targets = sorted(mb * MIB for mb in sizes_mb)
    pending = {layout: list(targets) for layout in LAYOUTS}
    batch = {layout: [] for layout in LAYOUTS}
    while any(pending.values()):
        fields = gen.library(gen.rng.choice(CHIBA_FILLER_SYSTEMS))
        for layout in LAYOUTS:
            if not pending[layout]:
                continue
            piece = render_library(fields, layout).encode()
            tail = len(end[layout])
            while pending[layout] and written[layout] + len(piece) + tail > pending[layout][0]:
                cut[layout][pending[layout].pop(0)] = written[layout]
            if not pending[layout]:
                continue
            batch[layout].append(piece)
            written[layout] += len(piece)
            if len(batch[layout]) >= 4096:
                files[layout].write(b"".join(batch[layout]))
                batch[layout].clear()
    for layout in LAYOUTS:
        files[layout].write(b"".join(batch[layout]))
        files[layout].write(end[layout].encode())
        files[layout].close()
        largest = files[layout].name
        for size in targets[:-1]:
            name = os.path.join(out, layout, "pref-%dmb.xml" % (size // MIB))
            with open(largest, "rb") as src, open(name, "wb") as dst:
                left = cut[layout][size]
                while left:
                    chunk = src.read(min(left, 16 * MIB))
                    dst.write(chunk)
                    left -= len(chunk)
                dst.write(end[layout].encode())
        # The largest list stops where the next library would not fit.
        with open(largest, "r+b") as f:
            f.truncate(cut[layout][targets[-1]])
            f.seek(0, os.SEEK_END)
            f.write(end[layout].encode())
        for size in targets:
            name = os.path.join(out, layout, "pref-%dmb.xml" % (size // MIB))
            sizes[(layout, size // MIB)] = os.path.getsize(name)
    return sizes


def write_geo(gen, out):
    """The ten libraries nearest the default point, which lies in Yokohama."""
    point = (139.631363, 35.509853)
    yokohama = next(s for s in CHECK_SYSTEMS if s[0] == "Kanagawa_Yokohama")[:8]
    libraries = sorted((gen.library(yokohama, near=point) for _ in range(10)),
                       key=lambda fields: float(fields[-1][1]))
    for layout in LAYOUTS:
        nl = "\n" if layout == "long" else "\r\n"
        text = declaration(layout) + "<Libraries>" + nl
        text += "".join(render_library(fields, layout) for fields in libraries)
        text += "</Libraries>" + nl
        with open(os.path.join(out, layout, "geo.xml"), "wb") as f:
            f.write(text.encode())


def write_check(gen, out):
    """A complete check answer for the default books and systems."""
    systems = []
    for system in CHECK_SYSTEMS:
        taken = set()
        names = [dict(gen.library(system[:8], taken=taken))["libkey"] for _ in range(system[8])]
        systems.append((system[0], names))
    states = {}
    for isbn in DEFAULT_ISBNS:
        for systemid, names in systems:
            # Two tenths of the libraries do not hold a given book.
            states[(isbn, systemid)] = [(name, gen.rng.choice(STATES)) for name in names
                                        if gen.rng.random() >= 0.2]
    for layout in LAYOUTS:
        # The long layout puts each system on one line.
        nl = "\n" if layout == "long" else "\r\n"
        inner = "" if layout == "long" else nl
        parts = [declaration(layout), "<result>", nl, "<session>bench</session>", nl,
                 "<continue>0</continue>", nl, "<books>", nl]
        for isbn in DEFAULT_ISBNS:
            parts += ['<book isbn="%s">' % isbn, nl]
            for systemid, _ in systems:
                parts += ['<system systemid="%s">' % systemid, inner,
                          "<status>OK</status>", inner, "<libkeys>", inner]
                for name, state in states[(isbn, systemid)]:
                    parts += ['<libkey name="%s">%s</libkey>' % (name, state), inner]
                parts += ["</libkeys>", inner, "</system>", nl]
            parts += ["</book>", nl]
        parts += ["</books>", nl, "</result>", nl]
        with open(os.path.join(out, layout, "check.xml"), "wb") as f:
            f.write("".join(parts).encode())

def check_pieces():
    """Every piece must survive code page 932 and EUC-JP unchanged."""
    pieces = TOWN_HEADS + TOWN_TAILS + KANA_TOWNS + KANA_TAILS + FACILITIES + BOOKMOBILES
    for system in CHIBA_FILLER:
        pieces += [system[1]] + system[2]
    for system in CHECK_SYSTEMS:
        pieces += [system[1], system[2]] + system[3]
    pieces += ["図書館分館公民館図書室駅前移動立丁目番号千葉県"]
    for piece in pieces:
        for codec in ("cp932", "euc_jp"):
            if piece.encode(codec).decode(codec) != piece:
                sys.exit("make_data.py: %r does not survive %s" % (piece, codec))



def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True, help="folder to write the answers into")
    parser.add_argument("--sizes-mb", default="1,16,64,256,512",
                        help="prefecture list sizes in MiB, comma-separated")
    parser.add_argument("--seed", type=int, default=20240601)
    args = parser.parse_args()
    sizes_mb = sorted({int(x) for x in args.sizes_mb.split(",") if x.strip()})
    if not sizes_mb or sizes_mb[0] < 1:
        sys.exit("make_data.py: --sizes-mb needs sizes of at least 1 MiB")
    check_pieces()
    for layout in LAYOUTS:
        os.makedirs(os.path.join(args.out, layout), exist_ok=True)
    gen = Generator(args.seed)
    write_check(gen, args.out)
    write_geo(gen, args.out)
    sizes = write_lists(gen, args.out, sizes_mb)
    for (layout, mb), size in sorted(sizes.items()):
        print("%s/pref-%dmb.xml: %d bytes" % (layout, mb, size))


if __name__ == "__main__":
    main()
