// The open-source components of the page: every runtime dependency of its
// package manifest, with the version range the manifest asks for.

export const PACKAGE_REGISTRY = 'npm'

// Where each component's source lives; a dependency missing here is a
// mistake that the unit tests catch.
export const REPOSITORIES: Readonly<Record<string, string>> = {
  '@tanstack/vue-virtual': 'https://github.com/TanStack/virtual',
  '@vicons/ionicons5': 'https://github.com/07akioni/xicons',
  dompurify: 'https://github.com/cure53/DOMPurify',
  'markdown-it': 'https://github.com/markdown-it/markdown-it',
  'naive-ui': 'https://github.com/tusen-ai/naive-ui',
  pinia: 'https://github.com/vuejs/pinia',
  vue: 'https://github.com/vuejs/core',
  'vue-router': 'https://github.com/vuejs/router',
}

export interface OpenSourceEntry {
  title: string
  repository: string
}

export function openSourceEntries(dependencies: Readonly<Record<string, string>>): OpenSourceEntry[] {
  return Object.entries(dependencies)
    .sort(([a], [b]) => a.localeCompare(b))
    .map(([name, range]) => ({ title: `${name}@${range}`, repository: REPOSITORIES[name] ?? '' }))
}
