// Box2D takes the tool's exports: every piece of every body goes through
// b2PolygonShape::Set, whose hull must keep each vertex (Box2D makes a box
// of what it cannot take, and merges vertices closer than its slop), no
// piece is thinner than b2_linearSlop, and every body dropped on the
// exported ground comes to rest on it.  The arrays of the C/C++ export,
// compiled in (sprite.h, written by the tool at build time), are checked as
// the JSON's pieces are.
//
//   box2d_check [--ground NAME] FILE.box2d.json...
//
// FILE is the tool's Box2D JSON, NAME the body of them to drop the others
// on (without it, the pieces are checked only).  Exit status 0 when everything holds, 1 after
// naming each fault.
#include "json.h"
#include "sprite.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace json = pelmap_cli::json;

namespace {

struct piece {
    std::vector<b2Vec2> points;
    float density = 1, friction = 0.2f;
};

struct body_data {
    std::string name;
    std::vector<piece> pieces;
};

int faults = 0;

void fault(const std::string& where, const std::string& what)
{
    std::fprintf(stderr, "box2d_check: %s: %s\n", where.c_str(), what.c_str());
    ++faults;
}

float number(const json::value* v) { return v ? std::strtof(v->text.c_str(), nullptr) : 0.0f; }

bool load(const char* path, std::vector<body_data>& out)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    json::value doc;
    std::string error;
    if (!in || !json::parse(text.str(), doc, error)) {
        fault(path, "cannot read: " + error);
        return false;
    }
    const json::value* bodies = doc.get("body");
    if (bodies == nullptr || bodies->kind != json::value::array) {
        fault(path, "no \"body\" list");
        return false;
    }
    for (const json::value& b : bodies->items) {
        body_data body;
        body.name = b.get("name") ? b.get("name")->text : "";
        const json::value* fixtures = b.get("fixture");
        for (const json::value& f : fixtures ? fixtures->items : std::vector<json::value>{}) {
            piece p;
            p.density = number(f.get("density"));
            p.friction = number(f.get("friction"));
            const json::value* v = f.get("polygon") ? f.get("polygon")->get("vertices") : nullptr;
            const json::value* xs = v ? v->get("x") : nullptr;
            const json::value* ys = v ? v->get("y") : nullptr;
            if (xs == nullptr || ys == nullptr || xs->items.size() != ys->items.size()) {
                fault(body.name, "a fixture without a polygon's x and y lists");
                continue;
            }
            for (size_t k = 0; k < xs->items.size(); ++k)
                p.points.push_back(b2Vec2(number(&xs->items[k]), number(&ys->items[k])));
            body.pieces.push_back(p);
        }
        out.push_back(body);
    }
    return true;
}

// The piece as Box2D takes it, or false after naming the fault.
bool check_piece(const std::vector<b2Vec2>& p, const std::string& where, b2PolygonShape& shape)
{
    const int n = static_cast<int>(p.size());
    if (n < 3 || n > b2_maxPolygonVertices) {
        fault(where, std::to_string(n) + " vertices");
        return false;
    }
    // Counter-clockwise (y up), each edge and the piece's width at least
    // the slop Box2D ignores.
    double area2 = 0, width = 1e30;
    for (int i = 0; i < n; ++i) {
        const b2Vec2 a = p[i], b = p[(i + 1) % n];
        area2 += static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y;
        const double len = std::hypot(b.x - a.x, b.y - a.y);
        if (len < b2_linearSlop)
            fault(where, "an edge of " + std::to_string(len) + " m, under b2_linearSlop");
        double far = 0;
        for (const b2Vec2& q : p)
            far = std::max(far,
                           std::fabs((b.x - a.x) * (q.y - a.y) - (b.y - a.y) * (q.x - a.x)) / len);
        width = std::min(width, far);
    }
    if (area2 <= 0)
        fault(where, "not counter-clockwise");
    if (width < b2_linearSlop)
        fault(where, "a piece " + std::to_string(width) + " m wide, under b2_linearSlop");
    shape.Set(p.data(), n);
    if (shape.m_count != n) {
        fault(where, "Set kept " + std::to_string(shape.m_count) + " of " + std::to_string(n) +
                         " vertices");
        return false;
    }
    for (const b2Vec2& q : p)
        if (std::none_of(shape.m_vertices, shape.m_vertices + n,
                         [&](const b2Vec2& v) { return v.x == q.x && v.y == q.y; })) {
            fault(where, "Set's hull lost a vertex");
            return false;
        }
    b2MassData mass;
    shape.ComputeMass(&mass, 1);
    if (std::fabs(mass.mass - area2 / 2) > 1e-4 * area2 + 1e-9) {
        fault(where, "Box2D's area " + std::to_string(mass.mass) + ", the piece's " +
                         std::to_string(area2 / 2));
        return false;
    }
    return true;
}

void add_pieces(b2Body* body, const body_data& data, float shift = 0)
{
    for (const piece& p : data.pieces) {
        std::vector<b2Vec2> points = p.points;
        for (b2Vec2& v : points)
            v.x += shift;
        b2PolygonShape shape;
        shape.Set(points.data(), static_cast<int>(points.size()));
        b2FixtureDef def;
        def.shape = &shape;
        def.density = p.density;
        def.friction = p.friction;
        body->CreateFixture(&def);
    }
}

void bounds(const body_data& b, b2Vec2& low, b2Vec2& high)
{
    low = b2Vec2(1e30f, 1e30f);
    high = -low;
    for (const piece& p : b.pieces)
        for (const b2Vec2& v : p.points) {
            low = b2Min(low, v);
            high = b2Max(high, v);
        }
}

// Drops body a little above the middle of a floor of five grounds side by
// side (room for a tall body to topple); it must fall asleep touching the
// floor within ten seconds, at a finite place no lower than its bottom.
void drop(const body_data& ground, const body_data& body)
{
    b2World world(b2Vec2(0, -10));
    b2BodyDef still;
    b2Body* floor = world.CreateBody(&still);
    b2Vec2 glow, ghigh, low, high;
    bounds(ground, glow, ghigh);
    for (int k = -2; k <= 2; ++k)
        add_pieces(floor, ground, static_cast<float>(k) * (ghigh.x - glow.x));
    bounds(body, low, high);
    b2BodyDef def;
    def.type = b2_dynamicBody;
    def.position.Set((glow.x + ghigh.x) / 2 - (low.x + high.x) / 2, ghigh.y + 0.25f - low.y);
    b2Body* falling = world.CreateBody(&def);
    add_pieces(falling, body);
    int step = 0;
    for (; step < 600 && falling->IsAwake(); ++step)
        world.Step(1.0f / 60, 8, 3);
    const b2Vec2 at = falling->GetPosition();
    const std::string where = body.name + " dropped on " + ground.name;
    if (!std::isfinite(at.x) || !std::isfinite(at.y) || !std::isfinite(falling->GetAngle())) {
        fault(where, "a position that is not finite");
        return;
    }
    if (falling->IsAwake())
        fault(where, "still moving after 10 s");
    bool touching = false;
    for (b2ContactEdge* c = falling->GetContactList(); c != nullptr; c = c->next)
        touching |= c->other == floor && c->contact->IsTouching();
    if (!touching)
        fault(where, "at rest off the ground");
    float lowest = 1e30f;
    for (b2Fixture* f = falling->GetFixtureList(); f != nullptr; f = f->GetNext())
        lowest = std::min(lowest, f->GetAABB(0).lowerBound.y);
    if (lowest < glow.y)
        fault(where, "below the ground");
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<body_data> bodies;
    std::string ground_name;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--ground" && i + 1 < argc)
            ground_name = argv[++i];
        else if (!load(argv[i], bodies))
            return 1;
    }
    if (bodies.empty()) {
        std::fprintf(stderr, "usage: box2d_check [--ground NAME] FILE.box2d.json...\n");
        return 2;
    }
    size_t pieces = 0;
    for (const body_data& b : bodies)
        for (size_t i = 0; i < b.pieces.size(); ++i, ++pieces) {
            b2PolygonShape shape;
            check_piece(b.pieces[i].points, b.name + " piece " + std::to_string(i), shape);
        }
    // The C/C++ arrays.
    for (int f = 0; f < SPRITE_BOX2D_FRAME_COUNT; ++f)
        for (int k = sprite_frames[f].first_piece;
             k < sprite_frames[f].first_piece + sprite_frames[f].piece_count; ++k) {
            const b2Vec2* v =
                reinterpret_cast<const b2Vec2*>(&sprite_vertices[2 * sprite_pieces[k]]);
            b2PolygonShape shape;
            check_piece(std::vector<b2Vec2>(v, v + sprite_pieces[k + 1] - sprite_pieces[k]),
                        std::string("sprite.h: ") + sprite_frames[f].name + " piece " +
                            std::to_string(k),
                        shape);
        }
    size_t dropped = 0;
    if (!ground_name.empty()) {
        const auto ground = std::find_if(bodies.begin(), bodies.end(),
                                         [&](const body_data& b) { return b.name == ground_name; });
        if (ground == bodies.end() || ground->pieces.empty()) {
            fault(ground_name, "no such body with pieces");
            return 1;
        }
        if (faults == 0)
            for (const body_data& b : bodies)
                if (&b != &*ground && !b.pieces.empty()) {
                    drop(*ground, b);
                    ++dropped;
                }
    }
    std::printf("box2d_check: %zu bodies, %zu pieces, %d C pieces, %zu dropped: %d faults\n",
                bodies.size(), pieces, SPRITE_BOX2D_PIECE_COUNT, dropped, faults);
    return faults == 0 ? 0 : 1;
}
