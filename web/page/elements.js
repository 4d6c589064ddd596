// The page's elements that the script fills, shows and hides, by their ids
// in page.html.
const byId = (id) => document.getElementById(id);

export const image = byId("image");
export const dropZone = byId("drop-zone");
export const picked = byId("picked");
export const failure = byId("failure");
export const result = byId("result");
export const save = byId("save");
export const keep = byId("keep");
export const saveFailure = byId("save-failure");
export const checksumSection = byId("checksums");
export const checksumProgress = byId("checksum-progress");
export const checksumProgressRow = byId("checksum-progress-row");
export const checksumSides = byId("checksum-sides");
export const checksumFailure = byId("checksum-failure");
export const selectToCopy = byId("select-to-copy");
export const checksumLibrary = byId("checksum-library");
