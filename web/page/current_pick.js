// Which pick is current: each pick or drop of a file is numbered, and work
// begun for an earlier one stops at its next look, so that a slow read of an
// earlier file cannot overwrite what a later one gave.
let latest = 0;

export function nextPick() {
  return ++latest;
}

export function currentPick() {
  return latest;
}

export function isCurrent(pick) {
  return pick === latest;
}
