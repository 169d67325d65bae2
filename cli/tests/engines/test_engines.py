#!/usr/bin/env python3
"""Real engines load the tool's exports of real game art (pingus's sprites
and ground pieces when pingus-data is installed, sprites made here when it
is not):

    test_engines.py TOOL box2d    Box2D 2.4: every piece through
                                  b2PolygonShape::Set at each scale, bodies
                                  dropped on the exported ground come to rest
                                  (the program PELMAP_BOX2D_CHECK)
    test_engines.py TOOL godot    Godot 3 headless (PELMAP_GODOT3) loads every
                                  .tres; its shapes' areas are the tool's
    test_engines.py TOOL matter   Matter.js (PELMAP_WEB_DIR/node_modules),
                                  through Phaser's loader steps: the bodies'
                                  areas are the tool's, bodies dropped on the
                                  exported ground come to rest

Exit status 77 (skipped) when the engine is absent, 1 then when
PELMAP_REQUIRE_ENGINES is set (CI sets it: it installs them all).
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import test_cli  # noqa: E402  (its PNG and sprite makers)

ART = "/usr/share/games/pingus/data/images"
# The scales offered for metres: a pixel is 1/SCALE m, and Box2D ignores
# features under b2_linearSlop (5 mm), so the sub-pixel pieces stay above it
# up to about 64 pixels a metre.
BOX2D_SCALES = (1, 16, 32, 64)
SKIPPED = 77


def skip(why):
    if os.environ.get("PELMAP_REQUIRE_ENGINES"):
        sys.exit("missing: " + why)
    print("skipped: " + why)
    sys.exit(SKIPPED)


def program(variable, name=None):
    """The program the build found (CMake's PROGRAM-NOTFOUND and paths that
    are gone do not count), else name on PATH, else None."""
    path = os.environ.get(variable, "")
    if path and os.access(path, os.X_OK):
        return path
    return shutil.which(name) if name else None


def run(*args, **kw):
    p = subprocess.run(list(args), capture_output=True, text=True, **kw)
    if p.returncode != 0:
        sys.exit("%s failed (%d):\n%s%s" % (" ".join(args), p.returncode, p.stdout, p.stderr))
    return p.stdout


def inputs(work):
    """The tool's arguments for each export of the art (a sprite sheet cut
    by a grid, single sprites and an empty frame), and the name of the
    ground frame."""
    blank = os.path.join(work, "blank.png")
    with open(blank, "wb") as f:
        f.write(test_cli.png(16, 16, [b"\0" * 64] * 16))
    if os.path.isdir(ART):
        return ([[os.path.join(ART, "pingus/player0/walker.png"), "--grid", "32x32"],
                 [os.path.join(ART, "groundpieces/ground/crystal"),
                  os.path.join(ART, "groundpieces/solid/desert/bigbrickpiece.png"), blank]],
                "bigbrickpiece")
    print("pingus-data is not installed: sprites made here")
    os.makedirs(os.path.join(work, "art"))
    solid = test_cli.sprite(30, 30)
    sheet = os.path.join(work, "sheet.png")
    with open(sheet, "wb") as f:
        f.write(test_cli.png(60, 30, [r + r for r in test_cli.rgba_rows(solid)]))
    for size in ((40, 30), (23, 31), (64, 64)):
        path = os.path.join(work, "art", "sprite_%dx%d.png" % size)
        with open(path, "wb") as f:
            f.write(test_cli.png(size[0], size[1], test_cli.rgba_rows(test_cli.sprite(*size))))
    ground = [[y >= 8 for x in range(300)] for y in range(40)]
    with open(os.path.join(work, "art", "ground.pbm"), "wb") as f:
        f.write(test_cli.pbm(ground))
    return [[sheet, "--grid", "30x30"], [os.path.join(work, "art"), blank]], "ground"


def export(tool, work, runs, formats, scale, stem):
    """Each run of the art exported at scale to work/STEM_N.*; the stems."""
    stems = []
    for i, args in enumerate(runs):
        stems.append(os.path.join(work, "%s_%d" % (stem, i)))
        run(tool, "shapes", *args, "--origin", "centre", "--scale", str(scale), "-f", formats,
            "-o", stems[-1], "-q")
    return stems


def piece_areas(doc):
    """Each frame's pieces' shoelace areas, from the tool's own JSON."""
    return {f["name"]: [test_cli.shoelace(p["points"]) for p in f["pieces"]] for f in doc["frames"]}


def box2d(tool, work):
    check = program("PELMAP_BOX2D_CHECK")
    if not check:
        skip("Box2D 2.4 (libbox2d-dev) was not found by the build")
    runs, ground = inputs(work)
    for scale in BOX2D_SCALES:
        files = [s + ".box2d.json" for s in export(tool, work, runs, "box2d", scale, "s%d" % scale)]
        # Bodies dropped at the scale of the game art, a 32-pixel pingu a metre.
        extra = ["--ground", ground] if scale == 32 else []
        print("scale %d: %s" % (scale, run(check, *extra, *files).strip()))


def godot(tool, work):
    godot3 = program("PELMAP_GODOT3", "godot3-server")
    if not godot3:
        skip("no godot3-server")
    runs, _ = inputs(work)
    project = os.path.join(work, "project")
    os.makedirs(project)
    with open(os.path.join(project, "project.godot"), "w") as f:
        f.write("config_version=4\n")
    shutil.copy(os.path.join(HERE, "godot_check.gd"), project)
    expected = {}
    for scale in (1, 32):
        for out in export(tool, project, runs, "json,godot", scale, "s%d" % scale):
            with open(out + ".json") as f:
                doc = json.load(f)
            for frame in doc["frames"]:
                tres = "res://%s/%s.tres" % (os.path.basename(out), frame["name"])
                assert os.path.exists(os.path.join(out, frame["name"] + ".tres")), tres
                expected[tres] = {
                    "pieces": [test_cli.shoelace(p["points"]) for p in frame["pieces"]],
                    "polygons": sum(test_cli.shoelace(r["points"]) for r in frame["polygons"]),
                }
    with open(os.path.join(project, "expected.json"), "w") as f:
        json.dump(expected, f)
    env = dict(os.environ, HOME=work, XDG_DATA_HOME=os.path.join(work, "data"),
               XDG_CONFIG_HOME=os.path.join(work, "config"), XDG_CACHE_HOME=os.path.join(work, "cache"))
    p = subprocess.run([godot3, "--no-window", "--path", project, "-s", "res://godot_check.gd"],
                       capture_output=True, text=True, env=env, timeout=60)
    print(p.stdout.strip())
    if p.returncode != 0 or "godot_check: ok" not in p.stdout:
        sys.exit("godot failed (%d):\n%s%s" % (p.returncode, p.stdout, p.stderr))


def matter(tool, work):
    node = program("PELMAP_NODE", "node")
    web = os.environ.get("PELMAP_WEB_DIR") or os.path.join(HERE, "..", "..", "..", "web")
    if not node:
        skip("no node")
    if not os.path.isdir(os.path.join(web, "node_modules", "matter-js")):
        skip("matter-js is not installed (npm ci in web/)")
    runs, ground = inputs(work)
    # Matter works in pixels.
    areas, files = {}, []
    for out in export(tool, work, runs, "json,matter", 1, "px"):
        with open(out + ".json") as f:
            areas.update(piece_areas(json.load(f)))
        files.append(out + ".matter.json")
    with open(os.path.join(work, "areas.json"), "w") as f:
        json.dump(areas, f)
    print(run(node, os.path.join(HERE, "matter_check.mjs"), web, os.path.join(work, "areas.json"),
              ground, *files).strip())


def main():
    tool, engine = os.path.abspath(sys.argv[1]), sys.argv[2]
    test_cli.TOOL = tool
    work = tempfile.mkdtemp(prefix="pelmap-%s-" % engine)
    try:
        {"box2d": box2d, "godot": godot, "matter": matter}[engine](tool, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
