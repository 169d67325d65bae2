// `using` frees a Mask or a World at the end of its block; tsc --strict with
// a lib that has Symbol.dispose (types.mjs checks it at target esnext) must
// accept it.
import { Mask, World } from 'pelmap';

export function touching(): number {
  using ship = new Mask(4, 4);
  using world = new World();
  ship.fill();
  world.add(ship, 0, 0);
  world.add(ship, 2, 2);
  return world.pairs().length;
}
