// The digests shown, as ROM lists give them, each made by hash-wasm (the
// library's block before the page's script, and before the workers' own),
// with what each costs, roughly, for sharing them out among workers.
export const algorithms = [
  { name: "CRC32", cost: 1 },
  { name: "MD5", cost: 2 },
  { name: "SHA-1", cost: 2 },
  { name: "SHA-256", cost: 4 },
];

// A new hasher of the digest named, as hash-wasm makes it: createSHA256 for
// SHA-256.
export function createHasher(name) {
  return hashwasm[`create${name.replace("-", "")}`]();
}
