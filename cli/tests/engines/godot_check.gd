# Godot 3 loads every .tres the tool wrote (expected.json lists them, with
# each piece's area and the polygons' area from the tool's own JSON): the
# ConvexPolygonShape2D pieces must have the tool's areas, in order, and the
# CollisionPolygon2D-ready polygons less their holes the polygons' area,
# each polygon covered by Godot's own triangulation of it.  A script error
# leaves Godot running: the harness stops it after a minute.
# Prints "godot_check: ok" and exits 0, or names each fault and exits 1.
extends SceneTree

func area(points):
	var twice = 0.0
	for i in range(points.size()):
		var a = points[i]
		var b = points[(i + 1) % points.size()]
		twice += a.x * b.y - b.x * a.y
	return twice / 2.0

func close(a, b):
	return abs(a - b) <= 1e-4 * max(1.0, abs(b))

func _init():
	var faults = 0
	var file = File.new()
	file.open("res://expected.json", File.READ)
	var expected = parse_json(file.get_as_text())
	file.close()
	var pieces = 0
	for path in expected.keys():
		var want = expected[path]
		var res = load(path)
		if res == null or not res.has_meta("pieces"):
			print("godot_check: %s: not loaded" % path)
			faults += 1
			continue
		var shapes = res.get_meta("pieces")
		if shapes.size() != want["pieces"].size():
			print("godot_check: %s: %d pieces, the tool wrote %d" % [path, shapes.size(), want["pieces"].size()])
			faults += 1
			continue
		for i in range(shapes.size()):
			var shape = shapes[i]
			if not (shape is ConvexPolygonShape2D):
				print("godot_check: %s: piece %d is not a ConvexPolygonShape2D" % [path, i])
				faults += 1
			elif not close(area(shape.points), want["pieces"][i]):
				print("godot_check: %s: piece %d has area %f, the tool's %f" % [path, i, area(shape.points), want["pieces"][i]])
				faults += 1
		pieces += shapes.size()
		var total = 0.0
		for ring in res.get_meta("polygons"):
			total += area(ring)
			# Godot's triangulation of the ring (as Geometry offers it) must
			# cover it: a ring Godot can take apart.
			var corners = Geometry.triangulate_polygon(ring)
			var covered = 0.0
			for k in range(0, corners.size(), 3):
				covered += abs(area([ring[corners[k]], ring[corners[k + 1]], ring[corners[k + 2]]]))
			if not close(covered, abs(area(ring))):
				print("godot_check: %s: a polygon of area %f triangulated into %f" % [path, area(ring), covered])
				faults += 1
		for ring in res.get_meta("holes"):
			total += area(ring)
		if not close(total, want["polygons"]):
			print("godot_check: %s: polygons of area %f, the tool's %f" % [path, total, want["polygons"]])
			faults += 1
	print("godot_check: %d resources, %d pieces, %d faults" % [expected.size(), pieces, faults])
	if faults == 0 and expected.size() > 0:
		print("godot_check: ok")
		OS.exit_code = 0
	else:
		OS.exit_code = 1
	quit()
