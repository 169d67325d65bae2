// Matter.js builds bodies from the tool's export the way Phaser's Matter
// loader does (PhysicsEditorParser: each vertex set sorted clockwise, a part
// at its centre, the parts set on one body): every part must have the area
// of its piece in the tool's JSON, and every body dropped on a floor of the
// exported ground must come to rest on it.
//
//   node matter_check.mjs WEB_DIR AREAS.json GROUND FILE.matter.json...
//
// WEB_DIR holds node_modules/matter-js; AREAS.json maps each frame's name to
// its pieces' areas; GROUND names the frame to drop the others on.
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import path from 'node:path';

const [web, areasFile, groundName, ...files] = process.argv.slice(2);
const Matter = createRequire(path.join(path.resolve(web), 'package.json'))('matter-js');
const { Bodies, Body, Common, Composite, Engine, Query, Vertices } = Matter;

const faults = [];
const fault = (where, what) => faults.push(`${where}: ${what}`);

// Phaser's PhysicsEditorParser.parseBody, step by step.
function parseBody(x, y, config, options = {}) {
  const parts = [];
  for (const fixture of config.fixtures ?? []) {
    const partOptions = Common.extend({}, false, fixture);
    delete partOptions.circle;
    delete partOptions.vertices;
    for (const set of fixture.vertices ?? []) {
      Vertices.clockwiseSort(set);
      parts.push(Body.create(Common.extend({ position: Vertices.centre(set), vertices: set }, partOptions)));
    }
  }
  if (Bodies.flagCoincidentParts) Bodies.flagCoincidentParts(parts);
  const bodyOptions = Common.clone(config, true);
  Common.extend(bodyOptions, options, true);
  delete bodyOptions.fixtures;
  delete bodyOptions.type;
  const body = Body.create(bodyOptions);
  Body.setParts(body, parts);
  Body.setPosition(body, { x, y });
  return body;
}

const close = (a, b) => Math.abs(a - b) <= 1e-6 * Math.max(1, Math.abs(b));

const areas = JSON.parse(readFileSync(areasFile, 'utf8'));
const configs = new Map();
for (const file of files) {
  const doc = JSON.parse(readFileSync(file, 'utf8'));
  if (!String(doc.generator_info).startsWith('pelmap')) fault(file, 'no generator_info');
  for (const [name, config] of Object.entries(doc)) {
    if (name === 'generator_info') continue;
    if (config.type !== 'fromPhysicsEditor') fault(name, `type ${config.type}`);
    configs.set(name, config);
  }
}
let pieces = 0;
for (const [name, config] of configs) {
  const want = areas[name];
  if (!want) {
    fault(name, 'not in the tool\'s JSON');
    continue;
  }
  const body = parseBody(0, 0, structuredClone(config));
  if (want.length === 0) {
    if (body.parts.length !== 1) fault(name, 'parts of an empty frame');
    continue;
  }
  // parts[0] is the body itself, then one part a piece, in order.
  const parts = body.parts.slice(1);
  if (parts.length !== want.length) {
    fault(name, `${parts.length} parts, the tool wrote ${want.length} pieces`);
    continue;
  }
  parts.forEach((part, i) => {
    if (!close(part.area, want[i])) fault(name, `part ${i} has area ${part.area}, the tool's ${want[i]}`);
  });
  const total = want.reduce((a, b) => a + b, 0);
  if (!close(body.area, total)) fault(name, `area ${body.area}, the tool's ${total}`);
  pieces += want.length;
}

// Drops each body a little above the middle of five grounds side by side;
// it must fall asleep touching them within 20 s (Matter's steps of 1/60 s).
let dropped = 0;
const groundConfig = configs.get(groundName);
if (!groundConfig) fault(groundName, 'no such frame');
for (const [name, config] of groundConfig && faults.length === 0 ? configs : []) {
  if (name === groundName || config.fixtures[0].vertices.length === 0) continue;
  const engine = Engine.create({ enableSleeping: true });
  const floor = [];
  const probe = parseBody(0, 0, structuredClone(groundConfig), { isStatic: true });
  const width = probe.bounds.max.x - probe.bounds.min.x;
  for (let k = -2; k <= 2; ++k) floor.push(parseBody(k * width, 0, structuredClone(groundConfig), { isStatic: true }));
  const body = parseBody(0, 0, structuredClone(config));
  Body.setPosition(body, {
    x: body.position.x,
    y: body.position.y + (floor[2].bounds.min.y - 10 - body.bounds.max.y),
  });
  Composite.add(engine.world, [...floor, body]);
  let step = 0;
  for (; step < 1200 && !body.isSleeping; ++step) Engine.update(engine, 1000 / 60);
  const where = `${name} dropped on ${groundName}`;
  if (![body.position.x, body.position.y, body.angle].every(Number.isFinite)) fault(where, 'not finite');
  else if (!body.isSleeping) fault(where, 'still moving after 20 s');
  else if (Query.collides(body, floor).length === 0) fault(where, 'at rest off the ground');
  else if (body.bounds.max.y > floor[2].bounds.max.y) fault(where, 'below the ground');
  ++dropped;
}

console.log(`matter_check: ${configs.size} bodies, ${pieces} parts, ${dropped} dropped: ${faults.length} faults`);
for (const f of faults) console.error(`matter_check: ${f}`);
process.exit(faults.length === 0 ? 0 : 1);
