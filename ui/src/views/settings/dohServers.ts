import { doh } from '@/config/endpoints'

// The DNS-over-HTTPS servers offered for the tunnel client; the empty value
// leaves the choice to the client (no address is passed).
export interface DohServer {
  label: string
  value: string
}

const { resolvers } = doh

export const DOH_SERVERS: DohServer[] = [
  { label: `默认 Ali (${doh.defaultAddress})`, value: '' },
  { label: `DNSPod Public DNS (${resolvers.dnspod})`, value: resolvers.dnspod },
  { label: `Cloudflare (${resolvers.cloudflare})`, value: resolvers.cloudflare },
  { label: `Ali (${resolvers.aliSecond}) `, value: resolvers.aliSecond },
  { label: `Google (${resolvers.google})`, value: resolvers.google },
  { label: `114DNS (${resolvers.dns114})`, value: resolvers.dns114 },
  { label: `Quad9 (${resolvers.quad9})`, value: resolvers.quad9 },
]
