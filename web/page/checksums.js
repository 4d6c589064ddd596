// The checksums shown of each image, named as ROM lists name them, in the
// order shown, with what each costs against the others, for sharing them
// out among workers: each hasher's time busy in the ring, as the page's
// benchmark gives it (bench/figures.md, "Each hasher's cost"), the same for
// every engine, since the page cannot tell them apart but by their user
// agents, and a timing as the workers start is misled by their first,
// unoptimised code.
// Each is computed by hash-wasm (the library's block sits before the page's
// script, and before the workers' own); the build puts in the library's file
// of each checksum named here, and fails on a name that the library does not
// offer.
export const checksums = [
  { name: "CRC32", cost: 1 },
  { name: "MD5", cost: 3 },
  { name: "SHA-1", cost: 4 },
  { name: "SHA-256", cost: 8 },
];

// hash-wasm's own name of a checksum, that of its file and of its hasher's
// maker: sha256 and createSHA256 for SHA-256.
export const libraryName = (name) => name.replaceAll("-", "").toLowerCase();
export const hasherMaker = (name) => `create${name.replaceAll("-", "")}`;

// A new hasher of the checksum named, as hash-wasm makes it.
export function createHasher(name) {
  return hashwasm[hasherMaker(name)]();
}
