// Godot 3: a text resource (.tres) a frame.  Its convex pieces are
// ConvexPolygonShape2D sub-resources, ready for CollisionShape2D nodes; the
// simplified polygons' outer rings and holes are point arrays ready for
// CollisionPolygon2D.polygon.  They are the resource's metadata:
// get_meta("pieces"), get_meta("polygons"), get_meta("holes"),
// get_meta("pixels").  Godot's y axis points down, as the image's.
#include "formats.h"

#include <string>

namespace pelmap_cli {

namespace {

void put_ring(std::string& out, const pelmap::detail::shapes_units& u, const pelmap_polygons_t* p,
              int i)
{
    out += "PoolVector2Array( ";
    for (int k = p->ring_start[i]; k < p->ring_start[i + 1]; ++k) {
        if (k != p->ring_start[i])
            out += ", ";
        put_fixed(out, 2LL * p->xy[2 * k] + u.shift_x2, u.den);
        out += ", ";
        put_fixed(out, 2LL * p->xy[2 * k + 1] + u.shift_y2, u.den);
    }
    out += " )";
}

void put_rings(std::string& out, const pelmap::detail::shapes_units& u, const pelmap_polygons_t* p,
               int kind)
{
    out += "[ ";
    bool any = false;
    for (int i = 0; i < p->ring_count; ++i) {
        if (p->ring_kind[i] != kind)
            continue;
        if (any)
            out += ", ";
        any = true;
        put_ring(out, u, p, i);
    }
    out += any ? " ]" : "]";
}

void write_godot(const document& doc, const frame_shapes& f, std::string& out)
{
    const pelmap::detail::shapes_units u(shapes_frame_of(doc, f));
    const pelmap_polygons_t* pieces = f.pieces.get();
    out += "[gd_resource type=\"Resource\" load_steps=" + std::to_string(pieces->ring_count + 1) +
           " format=2]\n";
    for (int i = 0; i < pieces->ring_count; ++i) {
        out += "\n[sub_resource type=\"ConvexPolygonShape2D\" id=" + std::to_string(i + 1) +
               "]\npoints = ";
        put_ring(out, u, pieces, i);
        out += '\n';
    }
    out += "\n[resource]\nresource_name = ";
    put_json_string(out, f.name);
    out += "\n__meta__ = {\n\"generator\": \"pelmap ";
    out += pelmap_version();
    out += "\",\n\"holes\": ";
    put_rings(out, u, f.polygons.get(), PELMAP_RING_HOLE);
    out += ",\n\"pieces\": [ ";
    for (int i = 0; i < pieces->ring_count; ++i)
        out += (i == 0 ? "SubResource( " : ", SubResource( ") + std::to_string(i + 1) + " )";
    out += pieces->ring_count > 0 ? " ]" : "]";
    out += ",\n\"pixels\": " + std::to_string(f.pixels) +
           ",\n\"pixels_per_unit\": " + std::to_string(doc.options.pixels_per_unit) +
           ",\n\"polygons\": ";
    put_rings(out, u, f.polygons.get(), PELMAP_RING_OUTER);
    out += "\n}\n";
}

} // namespace

extern const format godot_format = {"godot", ".tres", "Godot 3 shapes and polygons", nullptr,
                                    write_godot};

} // namespace pelmap_cli
