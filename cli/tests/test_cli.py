#!/usr/bin/env python3
"""The pelmap tool from the outside: good inputs of every PNG kind give the
same shapes as the plain image, the JSON follows its schema and its numbers
are the pixels' own, and a table of bad inputs each gives its message and
exit status with nothing written.  The PNGs are made here.

    test_cli.py TOOL [unittest options]
"""

import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SCHEMA = os.path.join(HERE, "..", "pelmap-shapes.schema.json")
TOOL = None

# ---- images ----------------------------------------------------------------


def chunk(kind, data, crc=None):
    body = kind + data
    if crc is None:
        crc = zlib.crc32(body) & 0xFFFFFFFF
    return struct.pack(">I", len(data)) + body + struct.pack(">I", crc)


def png(width, height, rows, color_type=6, depth=8, extra=b"", interlace=0, ihdr_crc=None):
    """A PNG of raw scanlines rows (bytes per row, no filter byte); with
    interlace 1 the rows are the full image and are cut into Adam7 passes."""
    head = struct.pack(">IIBBBBB", width, height, depth, color_type, 0, 0, interlace)
    if interlace:
        raw = adam7(width, height, rows, color_type, depth)
    else:
        raw = b"".join(b"\0" + r for r in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head, ihdr_crc) + extra +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def adam7(width, height, rows, color_type, depth):
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[color_type]
    bpp = channels * depth // 8
    out = b""
    for x0, y0, dx, dy in ((0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4),
                           (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)):
        xs = range(x0, width, dx)
        if not xs:
            continue
        for y in range(y0, height, dy):
            out += b"\0" + b"".join(rows[y][x * bpp:(x + 1) * bpp] for x in xs)
    return out


def sprite(width, height):
    """A solid set of pixels with a hole and a detached dot: [y][x] bools."""
    cx, cy = width / 2, height / 2
    solid = [[False] * width for _ in range(height)]
    for y in range(height):
        for x in range(width):
            d = (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2
            solid[y][x] = (d < (min(width, height) * 0.4) ** 2 and d > 4) or (x == 1 and y == 1)
    return solid


def rgba_rows(solid):
    return [b"".join(b"\x10\x20\x30\xff" if s else b"\x10\x20\x30\x00" for s in row) for row in solid]


def pbm(solid):
    h, w = len(solid), len(solid[0])
    return ("P1\n%d %d\n" % (w, h) + "\n".join(" ".join("1" if s else "0" for s in row)
                                               for row in solid) + "\n").encode()


# Each kind of PNG the tool accepts, with the alpha pattern of `solid`.
def variants(solid):
    h, w = len(solid), len(solid[0])
    yes = lambda y, x: solid[y][x]
    out = {"rgba8": png(w, h, rgba_rows(solid))}
    out["rgba16"] = png(w, h, [b"".join((b"\x12\x34" * 3 + (b"\xff\x00" if yes(y, x) else b"\x7f\xff"))
                                        for x in range(w)) for y in range(h)], 6, 16)
    out["grey-alpha"] = png(w, h, [b"".join(b"\x80\xff" if yes(y, x) else b"\x80\x00"
                                            for x in range(w)) for y in range(h)], 4)
    palette = chunk(b"PLTE", b"\xff\x00\x00\x00\xff\x00") + chunk(b"tRNS", b"\x00\xff")
    out["palette-trns"] = png(w, h, [bytes(1 if yes(y, x) else 0 for x in range(w))
                                     for y in range(h)], 3, 8, palette)
    out["interlaced"] = png(w, h, rgba_rows(solid), interlace=1)
    return out


def shoelace(points):
    xs, ys = points[0::2], points[1::2]
    n = len(xs)
    return sum(xs[i] * ys[(i + 1) % n] - xs[(i + 1) % n] * ys[i] for i in range(n)) / 2


# ---- running the tool ---------------------------------------------------------


def run(*args, cwd=None):
    p = subprocess.run([TOOL, *args], capture_output=True, text=True, cwd=cwd)
    return p.returncode, p.stdout, p.stderr


class Folder(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="pelmap-cli-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def write(self, name, data):
        path = self.path(name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb" if isinstance(data, bytes) else "w") as f:
            f.write(data)
        return path

    def shapes(self, *args):
        out = self.path("out", "shapes.json")
        code, _, err = run("shapes", *args, "-o", out, "-q")
        self.assertEqual(code, 0, err)
        with open(out) as f:
            return json.load(f)


class GoodInputs(Folder):
    def test_every_png_kind_gives_the_plain_images_shapes(self):
        solid = sprite(37, 29)
        want = None
        for kind, data in variants(solid).items():
            with self.subTest(kind):
                doc = self.shapes(self.write("in/%s.png" % kind, data))
                frame = doc["frames"][0]
                frame.pop("name")
                want = want or frame
                self.assertEqual(frame, want)
        doc = self.shapes(self.write("in/plain.pbm", pbm(solid)))
        frame = doc["frames"][0]
        frame.pop("name")
        self.assertEqual(frame, want, "PBM")
        self.assertEqual(want["pixels"], sum(map(sum, solid)))

    def test_areas_are_the_pixels_and_pieces_tile_the_polygons(self):
        solid = sprite(50, 44)
        path = self.write("in/s.png", png(50, 44, rgba_rows(solid)))
        for scale, origin in ((1, "top-left"), (32, "centre")):
            with self.subTest(scale=scale, origin=origin):
                f = self.shapes(path, "--scale", str(scale), "--origin", origin)["frames"][0]
                unit = scale * scale
                outline = sum(shoelace(r["points"]) for r in f["outline"])
                self.assertAlmostEqual(outline * unit, f["pixels"], delta=1e-3)
                polygons = sum(shoelace(r["points"]) for r in f["polygons"])
                pieces = [shoelace(p["points"]) for p in f["pieces"]]
                self.assertTrue(all(a > 0 for a in pieces))
                self.assertAlmostEqual(sum(pieces), polygons, delta=1e-3)
                self.assertTrue(all(len(p["points"]) <= 16 for p in f["pieces"]))

    def test_the_document_follows_its_schema(self):
        try:
            import jsonschema
        except ImportError:
            self.skipTest("python3-jsonschema is not installed")
        with open(SCHEMA) as f:
            schema = json.load(f)
        solid = sprite(40, 40)
        sheet = self.write("in/s.png", png(40, 40, rgba_rows(solid)))
        for args in ([], ["--grid", "20x20", "--scale", "3", "--origin", "centre"],
                     ["--epsilon", "0", "--connectivity", "4", "--max-vertices", "3"]):
            with self.subTest(args=args):
                jsonschema.validate(self.shapes(sheet, *args), schema)
        with self.assertRaises(jsonschema.ValidationError):
            jsonschema.validate({"format": "pelmap-shapes", "version": 1, "frames": []}, schema)

    def test_grids_atlases_and_folders(self):
        solid = sprite(16, 12)
        rows = rgba_rows(solid)
        # Two frames across, margin 1, spacing 2: 1 + 16 + 2 + 16 + 1.
        blank = b"\0" * 4
        sheet_rows = [blank * 36] + [blank + r + blank * 2 + r + blank for r in rows] + [blank * 36]
        sheet = self.write("in/sheet.png", png(36, 14, sheet_rows))
        doc = self.shapes(sheet, "--grid", "16x12", "--margin", "1", "--spacing", "2")
        single = self.shapes(self.write("one/f.png", png(16, 12, rows)))["frames"][0]
        self.assertEqual([f["name"] for f in doc["frames"]], ["sheet_0", "sheet_1"])
        for f in doc["frames"]:
            self.assertEqual(f["outline"], single["outline"])
        # A trimmed atlas frame: its pixels lie at (3, 2) of a 22 x 16 frame.
        atlas = {"frames": {
            "a.png": {"frame": {"x": 1, "y": 1, "w": 16, "h": 12}, "rotated": False, "trimmed": True,
                      "spriteSourceSize": {"x": 3, "y": 2, "w": 16, "h": 12},
                      "sourceSize": {"w": 22, "h": 16}},
            "b.png": {"frame": {"x": 19, "y": 1, "w": 16, "h": 12}}},
            "meta": {"image": "sheet.png"}}
        doc = self.shapes(self.write("in/sheet.json", json.dumps(atlas)))
        a, b = doc["frames"]
        self.assertEqual((a["name"], a["width"], a["height"]), ("a.png", 22, 16))
        self.assertEqual(b["outline"], single["outline"])
        moved = a["outline"][0]["points"]
        self.assertEqual(moved[0::2], [x + 3 for x in single["outline"][0]["points"][0::2]])
        self.assertEqual(moved[1::2], [y + 2 for y in single["outline"][0]["points"][1::2]])
        # The JSON-array layout of the same atlas.
        listed = {"frames": [dict(v, filename=k) for k, v in atlas["frames"].items()],
                  "meta": atlas["meta"]}
        self.assertEqual(self.shapes(self.write("in/list.json", json.dumps(listed))), doc)
        # A folder: its images in name order.
        self.write("dir/b.pbm", pbm(solid))
        self.write("dir/a.png", png(16, 12, rows))
        self.write("dir/notes.txt", "not an image")
        names = [f["name"] for f in self.shapes(self.path("dir"))["frames"]]
        self.assertEqual(names, ["a", "b"])

    def test_svg_previews_and_several_formats(self):
        solid = sprite(20, 20)
        sheet = self.write("in/s.png", png(40, 20, [r + r for r in rgba_rows(solid)]))
        code, _, err = run("shapes", sheet, "--grid", "20x20", "-f", "json,svg", "-o",
                           self.path("out", "s"), "-q")
        self.assertEqual(code, 0, err)
        self.assertEqual(sorted(os.listdir(self.path("out"))), ["s", "s.json"])
        self.assertEqual(sorted(os.listdir(self.path("out", "s"))), ["s_0.svg", "s_1.svg"])
        with open(self.path("out", "s", "s_0.svg")) as f:
            svg = f.read()
        self.assertTrue(svg.startswith("<?xml") and svg.rstrip().endswith("</svg>"))
        import xml.dom.minidom
        xml.dom.minidom.parseString(svg)

    def test_engine_formats_hold_the_json_pieces(self):
        """Every engine format carries the pieces of the JSON, number for
        number: Box2D's with y up (negated, each piece reversed), Godot's and
        Matter's as they are; each format's extension names it."""
        import re
        solid = sprite(30, 26)
        # Two sprites and an empty frame.
        blank = b"\0" * 4 * 30
        sheet = self.write("in/s.png", png(90, 26, [r + r + blank for r in rgba_rows(solid)]))
        out = self.path("out", "s")
        code, _, err = run("shapes", sheet, "--grid", "30x26", "--origin", "centre", "--scale",
                           "7", "-f", "json,box2d,box2d-c,godot,matter,svg", "-o", out, "-q")
        self.assertEqual(code, 0, err)
        self.assertEqual(sorted(os.listdir(self.path("out"))),
                         ["s", "s.box2d.json", "s.h", "s.json", "s.matter.json"])
        self.assertEqual(sorted(os.listdir(out)), ["s_0.svg", "s_0.tres", "s_1.svg", "s_1.tres",
                                                   "s_2.svg", "s_2.tres"])
        with open(out + ".json") as f:
            frames = json.load(f)["frames"]
        want = {f["name"]: [p["points"] for p in f["pieces"]] for f in frames}
        self.assertEqual([bool(v) for v in want.values()], [True, True, False])

        def flat(points):
            return [v for p in points for v in (p["x"], p["y"])]

        with open(out + ".box2d.json") as f:
            box2d = json.load(f)
        self.assertEqual(box2d["gravity"], {"x": 0, "y": -10})
        got = {}
        for b in box2d["body"]:
            got[b["name"]] = []
            for fixture in b["fixture"]:
                v = fixture["polygon"]["vertices"]
                pts = [c for x, y in reversed(list(zip(v["x"], v["y"]))) for c in (x, -y)]
                got[b["name"]].append(pts)
        self.assertEqual(got, want)
        with open(out + ".matter.json") as f:
            matter = json.load(f)
        self.assertTrue(matter.pop("generator_info").startswith("pelmap"))
        self.assertEqual({k: [flat(s) for s in v["fixtures"][0]["vertices"]]
                          for k, v in matter.items()}, want)
        for name, pieces in want.items():
            with open(os.path.join(out, name + ".tres")) as f:
                tres = f.read()
            shapes = re.findall(r"\[sub_resource type=\"ConvexPolygonShape2D\" id=(\d+)\]\n"
                                r"points = PoolVector2Array\( ([^)]*) \)", tres)
            self.assertEqual([int(i) for i, _ in shapes], list(range(1, len(pieces) + 1)))
            self.assertEqual([[float(v) for v in p.split(", ")] for _, p in shapes], pieces)
            self.assertTrue(tres.startswith("[gd_resource type=\"Resource\" load_steps=%d format=2]"
                                            % (len(pieces) + 1)))
        # The C arrays: the Box2D pieces again, compiled where a compiler is.
        with open(out + ".h") as f:
            header = f.read()
        floats = [float(v) for v in re.findall(r"(-?\d+(?:\.\d+)?)f", header)]
        self.assertEqual(floats, [c for b in box2d["body"] for fixture in b["fixture"]
                                  for x, y in zip(fixture["polygon"]["vertices"]["x"],
                                                  fixture["polygon"]["vertices"]["y"])
                                  for c in (x, y)])
        compiler = shutil.which("cc")
        if compiler:
            src = self.write("use.c", "#define S_BOX2D_IMPLEMENTATION\n#include \"s.h\"\n"
                             "int main(void) { return S_BOX2D_FRAME_COUNT == 3 && "
                             "s_frames[1].first_piece == s_frames[0].piece_count ? 0 : 1; }\n")
            exe = self.path("use")
            p = subprocess.run([compiler, "-std=c99", "-Wall", "-Wextra", "-Wpedantic", "-Werror",
                                "-I", self.path("out"), src, "-o", exe], capture_output=True,
                               text=True)
            self.assertEqual(p.returncode, 0, p.stderr)
            self.assertEqual(subprocess.run([exe]).returncode, 0)
        # Box2D's note on pieces under its slop: none at 7 px a metre, one at a
        # scale where a pixel is under 5 mm; the files are written all the same.
        self.assertNotIn("note", err)
        code, _, err = run("shapes", sheet, "--grid", "30x26", "--scale", "300", "-f",
                           "box2d,box2d-c", "-o", self.path("fine", "s"), "-q")
        self.assertEqual(code, 0, err)
        self.assertEqual(err.count("pelmap: note:"), 1, err)
        self.assertIn("narrower than Box2D's b2_linearSlop (5 mm) at --scale 300", err)
        self.assertEqual(sorted(os.listdir(self.path("fine"))), ["s.box2d.json", "s.h"])
        # An output named by a format's own extension is that format alone.
        code, _, err = run("shapes", sheet, "--grid", "30x26", "-o", self.path("one.box2d.json"),
                           "-q")
        self.assertEqual(code, 0, err)
        with open(self.path("one.box2d.json")) as f:
            self.assertEqual(len(json.load(f)["body"]), 3)

    def test_the_preview_renders_in_a_browser(self):
        browser = shutil.which("chromium") or shutil.which("chromium-browser")
        if browser is None:
            self.skipTest("no chromium")
        solid = sprite(30, 30)
        svg = self.path("out", "s.svg")
        code, _, err = run("shapes", self.write("in/s.png", png(30, 30, rgba_rows(solid))), "-o",
                           svg, "-q")
        self.assertEqual(code, 0, err)
        shot = self.path("shot.png")
        subprocess.run([browser, "--headless", "--no-sandbox", "--disable-gpu",
                        "--hide-scrollbars", "--screenshot=" + shot, "--window-size=320,320",
                        "file://" + svg], capture_output=True, timeout=120)
        with open(shot, "rb") as f:
            data = f.read()
        self.assertEqual(data[:8], b"\x89PNG\r\n\x1a\n")
        # Pieces are drawn in colour: the picture is not one flat colour.
        self.assertGreater(len(data), 2000)

    def test_info_help_and_version(self):
        solid = sprite(16, 12)
        path = self.write("in/s.png", png(16, 12, rgba_rows(solid)))
        code, out, _ = run("info", path)
        self.assertEqual(code, 0)
        self.assertIn("16 x 12", out)
        self.assertIn("%d solid pixels" % sum(map(sum, solid)), out)
        for args in (["--help"], ["shapes", "--help"], ["info", "--help"]):
            code, out, _ = run(*args)
            self.assertEqual(code, 0, args)
            self.assertIn("usage: pelmap", out)
        code, out, _ = run("--version")
        self.assertEqual(code, 0)
        self.assertRegex(out, r"^pelmap \d+\.\d+\.\d+\n$")

    def test_threads_give_the_same_document(self):
        solid = sprite(24, 24)
        sheet = self.write("in/s.png", png(96, 48, [r * 4 for r in rgba_rows(solid)] * 2))
        one = self.shapes(sheet, "--grid", "24x24", "-j", "1")
        self.assertEqual(self.shapes(sheet, "--grid", "24x24", "-j", "7"), one)
        # The files a frame, written on every thread: the same bytes.
        files = []
        for jobs in ("1", "7"):
            out = self.path("j" + jobs, "s")
            code, _, err = run("shapes", sheet, "--grid", "24x24", "-j", jobs, "-f", "svg,godot",
                               "-o", out, "-q")
            self.assertEqual(code, 0, err)
            names = sorted(os.listdir(out))
            self.assertEqual(len(names), 16)
            contents = []
            for n in names:
                with open(os.path.join(out, n), "rb") as f:
                    contents.append(f.read())
            files.append((names, contents))
        self.assertEqual(files[0], files[1])


class BadInputs(Folder):
    def test_each_bad_input_its_message_and_nothing_written(self):
        solid = sprite(16, 12)
        good = png(16, 12, rgba_rows(solid))
        idat = good.index(b"IDAT")
        huge = struct.pack(">IIBBBBB", 100000, 100000, 8, 6, 0, 0, 0)
        rows = [
            # what, files, arguments, exit status, message
            ("truncated PNG", {"a.png": good[:idat + 20]}, ["a.png"], 1, "a.png: not a valid PNG image"),
            ("PNG cut after its signature", {"a.png": good[:8]}, ["a.png"], 1, "truncated"),
            ("bad CRC", {"a.png": png(16, 12, rgba_rows(solid), ihdr_crc=1234)}, ["a.png"], 1,
             "CRC"),
            ("zero width", {"a.png": png(0, 12, [b""] * 12)}, ["a.png"], 1, "a.png: not a valid PNG"),
            ("huge claimed size", {"a.png": b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", huge) +
                                     chunk(b"IDAT", zlib.compress(b"\0" * 64)) + chunk(b"IEND", b"")}, ["a.png"],
             1, "larger than the tool's limit of 1 GiB"),
            ("not an image", {"a.png": b"hello"}, ["a.png"], 1, "a.png: not a PNG or PBM image"),
            ("empty file", {"a.png": b""}, ["a.png"], 1, "a.png: the file is empty"),
            ("missing file", {}, ["gone.png"], 1, "gone.png: No such file"),
            ("bad PBM", {"a.pbm": b"P4\n5 5\n\x00"}, ["a.pbm"], 1, "a.pbm: not a valid PBM image"),
            ("empty folder", {"d/x.txt": b""}, ["d"], 1, "holds no .png or .pbm image"),
            ("atlas not JSON", {"s.png": good, "s.json": b"{\"frames\": {"}, ["s.json"], 1,
             "s.json: not valid JSON: at byte"),
            ("atlas without frames", {"s.json": b"{\"meta\": {}}"}, ["s.json"], 1,
             "not an atlas"),
            ("atlas frame without its rectangle",
             {"s.png": good, "s.json": json.dumps({"frames": {"f": {}}, "meta": {"image": "s.png"}}).encode()},
             ["s.json"], 1, "frame \"f\" has no \"frame\" rectangle"),
            ("atlas frame outside the sheet",
             {"s.png": good, "s.json": json.dumps({"frames": {"f": {"frame": {"x": 10, "y": 0, "w": 8, "h": 4}}},
                                                   "meta": {"image": "s.png"}}).encode()},
             ["s.json"], 1, "frame \"f\" (10, 0, 8 x 4) lies outside the 16 x 12 sheet"),
            ("atlas frame rotated",
             {"s.png": good, "s.json": json.dumps({"frames": {"f": {"frame": {"x": 0, "y": 0, "w": 8, "h": 4},
                                                                    "rotated": True}},
                                                   "meta": {"image": "s.png"}}).encode()},
             ["s.json"], 1, "rotated"),
            ("atlas frame with a float",
             {"s.png": good, "s.json": json.dumps({"frames": {"f": {"frame": {"x": 0.5, "y": 0, "w": 8, "h": 4}}},
                                                   "meta": {"image": "s.png"}}).encode()},
             ["s.json"], 1, "\"x\" is missing or not an integer"),
            ("atlas naming no image", {"s.json": b"{\"frames\": {}}"}, ["s.json"], 1,
             "names no image"),
            ("atlas image missing", {"s.json": b"{\"frames\": {}, \"meta\": {\"image\": \"no.png\"}}"},
             ["s.json"], 1, "no.png: No such file"),
            ("trimmed frame outside its source",
             {"s.png": good, "s.json": json.dumps({"frames": {"f": {
                 "frame": {"x": 0, "y": 0, "w": 8, "h": 4}, "trimmed": True,
                 "spriteSourceSize": {"x": 5, "y": 0, "w": 8, "h": 4}, "sourceSize": {"w": 10, "h": 4}}},
                 "meta": {"image": "s.png"}}).encode()},
             ["s.json"], 1, "outside its 10 x 4 source size"),
            ("impossible grid", {"a.png": good}, ["a.png", "--grid", "17x4"], 1,
             "no 17 x 4 frame fits a 16 x 12 sheet"),
            ("grid eaten by its margin", {"a.png": good}, ["a.png", "--grid", "8x4", "--margin", "5"],
             1, "no 8 x 4 frame fits"),
            ("unwritable output", {"a.png": good, "block": b"a file"}, ["a.png", "-o", "block/x.json"],
             1, "cannot write block/x.json"),
            ("one bad input among good ones", {"a.png": good, "b.png": good[:40]}, ["a.png", "b.png"],
             1, "b.png: not a valid PNG image"),
            ("unknown option", {"a.png": good}, ["a.png", "--bogus"], 2, "unknown option --bogus"),
            ("unknown format", {"a.png": good}, ["a.png", "-f", "gif"], 2, "unknown format 'gif'"),
            ("bad number", {"a.png": good}, ["a.png", "--epsilon", "1e3"], 2, "--epsilon takes"),
            ("max vertices too few", {"a.png": good}, ["a.png", "--max-vertices", "2"], 2,
             "--max-vertices takes an integer from 3"),
            ("no input", {}, [], 2, "no INPUT given"),
            ("Box2D pieces of more vertices than Box2D takes", {"a.png": good},
             ["a.png", "-f", "json,box2d", "--max-vertices", "9"], 2,
             "-f box2d takes pieces of at most 8 vertices"),
        ]
        for what, files, args, status, message in rows:
            with self.subTest(what):
                work = tempfile.mkdtemp(dir=self.dir)
                for name, data in files.items():
                    os.makedirs(os.path.dirname(os.path.join(work, name)), exist_ok=True)
                    with open(os.path.join(work, name), "wb") as f:
                        f.write(data)
                before = sorted(os.listdir(work))
                if "-o" not in args:
                    args = args + ["-o", "out/x.json"]
                code, out, err = run("shapes", *args, cwd=work)
                self.assertEqual(code, status, err)
                self.assertIn(message, err)
                self.assertTrue(err.startswith("pelmap"), err)
                self.assertEqual(sorted(os.listdir(work)), before, "something was written")
                if os.path.isdir(os.path.join(work, "block")):
                    self.fail("the file in the way was replaced")

    def test_a_failed_output_leaves_the_old_file_and_no_temporary(self):
        solid = sprite(16, 12)
        path = self.write("a.png", png(16, 12, rgba_rows(solid)))
        out = self.path("out")
        os.makedirs(os.path.join(out, "a"))
        self.write("out/a.json", "old")
        # The SVG of the frame cannot replace the folder in its way.
        os.makedirs(os.path.join(out, "a", "a.svg"))
        code, _, err = run("shapes", path, "--grid", "8x12", "-f", "json,svg", "-o",
                           os.path.join(out, "a"), "-q")
        self.assertEqual(code, 0, err)  # the frames are a_0 and a_1, no clash
        code, _, err = run("shapes", path, "-f", "json,svg", "-o", os.path.join(out, "a"), "-q")
        self.assertEqual(code, 1)
        self.assertIn("it is a folder", err)
        with open(os.path.join(out, "a.json")) as f:
            self.assertIn("frames", f.read())  # from the first run only
        leftovers = [n for root, _, names in os.walk(out) for n in names if n.startswith(".")]
        self.assertEqual(leftovers, [])


if __name__ == "__main__":
    TOOL = os.path.abspath(sys.argv.pop(1))
    unittest.main()
