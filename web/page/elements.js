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
export const digests = byId("digests");
export const digestProgress = byId("digest-progress");
export const digestProgressRow = byId("digest-progress-row");
export const digestSides = byId("digest-sides");
export const digestFailure = byId("digest-failure");
export const selectToCopy = byId("select-to-copy");
export const digestLibrary = byId("digest-library");
