// The files taken, counted: each pick or drop takes the next turn, and work
// begun for an earlier turn stops at its next look, so that a slow read of
// an earlier file cannot overwrite what a later one gave.
let taken = 0;

export function takeTurn() {
  return ++taken;
}

export function currentTurn() {
  return taken;
}

export function isCurrent(turn) {
  return turn === taken;
}
