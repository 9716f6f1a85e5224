#!/usr/bin/env python3
"""Writes a synthetic library data file for toshokan-standin.

The prefecture list the stand-in builds for the search word 千葉 from this file
is about --pref-bytes long: every library that fills it lies in 千葉県. The
default lending check names six systems; each of them gets many libraries, so
that the check answer lists thousands of <libkey> lines. Those of the Tokyo and
Kanagawa systems lie in their own prefectures, so the check answer (and the
answer for the default point, which lies in Yokohama) is the same for every
size and only the prefecture list grows.

Names are put together from kanji and kana pieces, addresses, postcodes and
phone numbers follow the Japanese forms. Every character is in JIS X 0208, so
the text converts to code page 932 and to EUC-JP without loss, with glibc's
iconv as well, which maps neither the WAVE DASH nor the MINUS SIGN to code page
932. The same arguments always give the same file.
"""

import argparse
import random
import sys

COLUMNS = ("systemid systemname libkey libid short formal pref city address "
           "post tel longitude latitude category").split()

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
# gets. Those in 千葉県 also appear in the prefecture list, so they are kept
# few enough for its smallest size.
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


class Generator:
    def __init__(self, seed):
        self.rng = random.Random(seed)
        self.next_libid = 200001
        self.keys = {}  # systemid -> libkeys taken

    def library(self, systemid, systemname, pref, cities, lon, lat, posts, area):
        rng = self.rng
        city = rng.choice(cities)
        label = city_label(city)
        taken = self.keys.setdefault(systemid, set())
        for _ in range(50):
            town = town_name(rng)
            short, formal, category = library_names(rng, label, town)
            if short not in taken:
                break
        else:
            short = short + str(len(taken))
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
        tel = "%s-%d-%04d" % (area, exchange, rng.randint(0, 9999))
        if rng.random() < 0.1:
            tel = ""
        longitude = "%.6f" % (lon + rng.uniform(-0.06, 0.06))
        latitude = "%.6f" % (lat + rng.uniform(-0.05, 0.05))
        libid = str(self.next_libid)
        self.next_libid += 1
        return [systemid, systemname, short, libid, short, formal, pref, city,
                address, post, tel, longitude, latitude, category]


def list_entry_size(row):
    """Bytes of the row's <Library> element in the stand-in's prefecture list."""
    fields = dict(zip(COLUMNS, row))
    order = ["systemid", "systemname", "libkey", "libid", "short", "formal",
             "address", "pref", "city", "post", "tel"]
    size = len("<Library>\n</Library>\n")
    for tag in order:
        size += 2 * len(tag) + len("<></>\n") + len(fields[tag].encode("utf-8"))
    geocode = fields["longitude"] + "," + fields["latitude"]
    size += 2 * len("geocode") + len("<></>\n") + len(geocode)
    size += 2 * len("category") + len("<></>\n") + len(fields["category"])
    return size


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
    parser.add_argument("--pref-bytes", type=int, required=True,
                        help="size the prefecture list for 千葉 should reach")
    parser.add_argument("--out", required=True, help="data file to write")
    parser.add_argument("--seed", type=int, default=20240601)
    args = parser.parse_args()
    check_pieces()

    gen = Generator(args.seed)
    rows = []
    pref_size = len('<?xml version="1.0" encoding="UTF-8"?>\n<Libraries>\n</Libraries>\n')
    for (systemid, systemname, pref, cities, lon, lat, posts, area, count) in CHECK_SYSTEMS:
        for _ in range(count):
            row = gen.library(systemid, systemname, pref, cities, lon, lat, posts, area)
            rows.append(row)
            if pref == "千葉県":
                pref_size += list_entry_size(row)
    if pref_size > args.pref_bytes:
        sys.exit("make_data.py: the checked systems alone make a prefecture list "
                 "of %d bytes, more than %d" % (pref_size, args.pref_bytes))
    while True:
        system = gen.rng.choice(CHIBA_FILLER)
        systemid, systemname, cities, lon, lat, posts, area = system
        row = gen.library(systemid, systemname, "千葉県", cities, lon, lat, posts, area)
        size = list_entry_size(row)
        if pref_size + size > args.pref_bytes:
            break
        rows.append(row)
        pref_size += size

    # Libraries of one system together, as a real list has them.
    rows.sort(key=lambda row: (row[0], int(row[3])))
    with open(args.out, "w", encoding="utf-8", newline="\n") as out:
        out.write("# Synthetic libraries for the benchmarks (bench/make_data.py, seed %d).\n"
                  % args.seed)
        out.write("\t".join(COLUMNS) + "\n")
        for row in rows:
            out.write("\t".join(row) + "\n")
    print("%s: %d libraries, prefecture list of %d bytes expected"
          % (args.out, len(rows), pref_size))


if __name__ == "__main__":
    main()
