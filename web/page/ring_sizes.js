// The ring's sizes, tuned by the page's benchmark (../../bench/page_bench.mjs;
// its figures are in ../../bench/figures.md): from which length an image is
// hashed in the ring, the slices and the pool it reads into, and how many
// workers it starts. The page's tests take them from here.

// Below this, starting the workers costs more than they save.
export const ringFrom = 16 * 1024 * 1024;
export const ringSliceLength = 1024 * 1024;
// The slices in flight never outgrow the pool, whatever the file's length.
export const ringPoolSize = 16;
// A worker for each core the browser says the machine has, within these
// bounds: the page's own thread, which reads and relays, is mostly waiting,
// and from the most on, one worker's SHA-256 sets the pace whatever the
// split.
export const fewestWorkers = 3;
export const mostWorkers = 6;
