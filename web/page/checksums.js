// The checksums shown of each image, named as ROM lists name them, in the
// order shown, with what each costs against the others, for sharing them
// out among workers: each hasher's time busy over 1 GiB in the ring, in
// Chromium and in WebKit. In Firefox, SHA-1 costs nearer 7 and SHA-256 9;
// but the page cannot tell the engines apart except by their user agents,
// and a timing as the workers start is misled by the engines' first,
// unoptimised code (Chromium's SHA-1 ran at 0.65 of its pace for 0.4 s).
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
