// Matter.js through Phaser: the body layout Phaser's Matter loader takes
// (PhysicsEditorParser, `type: "fromPhysicsEditor"`): one entry a frame,
// keyed by its name, its convex pieces the vertex sets of one fixture.
// Matter's y axis points down, as the image's; the pieces are clockwise on
// screen, as Matter keeps them.
#include "formats.h"

#include <string>

namespace pelmap_cli {

namespace {

void write_matter(const document& doc, std::string& out)
{
    out += "{\"generator_info\":\"pelmap ";
    out += pelmap_version();
    out += '"';
    for (const frame_shapes& f : doc.frames) {
        const pelmap::detail::shapes_units u(shapes_frame_of(doc, f));
        out += ",\n";
        put_json_string(out, f.name);
        out += ":{\"type\":\"fromPhysicsEditor\",\"label\":";
        put_json_string(out, f.name);
        out += ",\"isStatic\":false,\"density\":0.1,\"restitution\":0,\"friction\":0.1,"
               "\"frictionAir\":0.01,\"frictionStatic\":0.5,"
               "\"collisionFilter\":{\"group\":0,\"category\":1,\"mask\":255},"
               "\"fixtures\":[{\"label\":\"\",\"isSensor\":false,\"vertices\":[";
        const pelmap_polygons_t* p = f.pieces.get();
        for (int i = 0; i < p->ring_count; ++i) {
            out += i == 0 ? "\n[" : ",\n[";
            for (int k = p->ring_start[i]; k < p->ring_start[i + 1]; ++k) {
                out += k == p->ring_start[i] ? "{\"x\":" : ",{\"x\":";
                put_fixed(out, 2LL * p->xy[2 * k] + u.shift_x2, u.den);
                out += ",\"y\":";
                put_fixed(out, 2LL * p->xy[2 * k + 1] + u.shift_y2, u.den);
                out += '}';
            }
            out += ']';
        }
        out += "]}]}";
    }
    out += "}\n";
}

} // namespace

extern const format matter_format = {"matter", ".matter.json", "Matter.js bodies for Phaser",
                                     write_matter, nullptr};

} // namespace pelmap_cli
