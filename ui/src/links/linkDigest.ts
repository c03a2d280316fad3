// What the page keeps of a link it handled: the SHA-256 of its text in hex.
// A link carries a login code or a token; its digest tells the same link
// again and gives neither away.
const HEX_DIGEST = /^[0-9a-f]{64}$/

export async function linkDigest(link: string): Promise<string> {
  const bytes = new Uint8Array(await crypto.subtle.digest('SHA-256', new TextEncoder().encode(link)))
  return Array.from(bytes, (byte) => byte.toString(16).padStart(2, '0')).join('')
}

export function isLinkDigest(value: unknown): value is string {
  return typeof value === 'string' && HEX_DIGEST.test(value)
}
