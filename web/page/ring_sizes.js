// The ring's sizes, tuned by the page's benchmark (../../bench/page_bench.mjs;
// its figures are in ../../bench/figures.md): from which length an image is
// hashed in the ring, the slices it reads, how many are in flight, and how
// many workers it starts. The page's tests take them from here.

// Below this, starting the workers costs more than they save.
export const ringFrom = 16 * 1024 * 1024;
export const ringSliceLength = 1024 * 1024;
// The pool's buffers, and so the slices in flight, whatever the file's
// length: one for each worker and this many more, read ahead or on their way
// back. More kept every worker busy at once on a machine of no more cores
// than workers, and the page's thread then stood still for longer
// (bench/figures.md, "Slices in flight").
export const slicesBeyondWorkers = 3;
// A worker for each core the browser says the machine has, within these
// bounds: the page's own thread, which reads and relays, is mostly waiting,
// and from the most on, one worker's SHA-256 sets the pace whatever the
// split (bench/figures.md, "Workers for the cores").
export const fewestWorkers = 3;
export const mostWorkers = 6;
