import { ref } from 'vue'
import { defineStore } from 'pinia'

// The tunnels that quick-start links started (in the page's memory only).
export const useLinkTunnels = defineStore('linkTunnels', () => {
  const linkLaunchedTunnels = ref(new Set<string>())
  const addLinkTunnel = (id: string) => {
    linkLaunchedTunnels.value.add(id)
  }
  const removeLinkTunnel = (id: string) => {
    linkLaunchedTunnels.value.delete(id)
  }
  return { linkLaunchedTunnels, addLinkTunnel, removeLinkTunnel }
})
