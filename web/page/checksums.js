// The checksums shown of each image, named as ROM lists name them, in the
// order shown, with what each costs to compute, roughly, for sharing them
// out among workers. Each is computed by hash-wasm (the library's block sits
// before the page's script, and before the workers' own); the build puts in
// the library's file of each checksum named here, and fails on a name that
// the library does not offer.
export const checksums = [
  { name: "CRC32", cost: 1 },
  { name: "MD5", cost: 2 },
  { name: "SHA-1", cost: 2 },
  { name: "SHA-256", cost: 4 },
];

// hash-wasm's own name of a checksum, that of its file and of its hasher's
// maker: sha256 and createSHA256 for SHA-256.
export const libraryName = (name) => name.replaceAll("-", "").toLowerCase();
export const hasherMaker = (name) => `create${name.replaceAll("-", "")}`;

// A new hasher of the checksum named, as hash-wasm makes it.
export function createHasher(name) {
  return hashwasm[hasherMaker(name)]();
}
