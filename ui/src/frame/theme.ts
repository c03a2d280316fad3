import { computed, ref, shallowRef, watchEffect, type Ref } from 'vue'
import type { GlobalTheme, GlobalThemeOverrides } from 'naive-ui'
import { pageStorage } from '@/storage'

export type ColorScheme = 'dark' | 'light'

const common = {
  primaryColor: '#72a0c9',
  primaryColorHover: '#529bdb',
  primaryColorPressed: '#0F6FB8',
  primaryColorSuppl: '#529bdb',
  borderRadius: '5px',
}

export function themeOverrides(scheme: ColorScheme): GlobalThemeOverrides {
  const dark = scheme === 'dark'
  const border = dark ? 'rgba(255, 255, 255, 0.25)' : 'rgba(0, 0, 0, 0.18)'
  return {
    common,
    Layout: { headerBorderColor: border, siderBorderColor: border },
    // The page's cards are see-through for the background picture. Set as
    // the card's own colour, so that the kit still draws a card that is a
    // dialog, or sits in a dialog, a drawer or a popover, in that surface's
    // solid colour.
    Card: { color: dark ? '#1e1e1e4d' : '#fff6' },
  }
}

function systemQuery(): MediaQueryList | null {
  try {
    return window.matchMedia ? window.matchMedia('(prefers-color-scheme: dark)') : null
  } catch {
    return null
  }
}

// The kit's dark theme is a chunk of its own, fetched the first time the
// page is dark: a light start does not wait for it. A dark start fetches it
// before the page is drawn (`colorSchemeReady`), so nothing shows in light
// shapes first.
const darkTheme = shallowRef<GlobalTheme | null>(null)
let darkLoad: Promise<void> | null = null
const loadDarkTheme = () =>
  (darkLoad ??= import('./darkTheme').then(
    (module) => {
      darkTheme.value = module.darkTheme
    },
    (failure) => {
      // The next dark scheme tries again; until then the light shapes show.
      darkLoad = null
      console.error('加载深色主题失败:', failure)
    },
  ))

function initialScheme(query: MediaQueryList | null): ColorScheme {
  const stored = pageStorage.colorScheme.read()
  return stored === 'dark' || stored === 'light' ? stored : query?.matches ? 'dark' : 'light'
}

// Resolves when the scheme the page starts in can be drawn.
export function colorSchemeReady(): Promise<void> {
  return initialScheme(systemQuery()) === 'dark' ? loadDarkTheme() : Promise.resolve()
}

// The colour scheme: the stored choice, else the system's. Nothing is
// stored until the user toggles or the system's scheme changes.
export function useColorScheme() {
  const query = systemQuery()
  const scheme: Ref<ColorScheme> = ref(initialScheme(query))

  const set = (value: ColorScheme) => {
    scheme.value = value
    pageStorage.colorScheme.write(value)
  }
  const toggleColorScheme = () => set(scheme.value === 'dark' ? 'light' : 'dark')
  const onSystemChange = (event: MediaQueryListEvent) => set(event.matches ? 'dark' : 'light')
  query?.addEventListener?.('change', onSystemChange)
  const stop = () => query?.removeEventListener?.('change', onSystemChange)

  const theme = computed(() => (scheme.value === 'dark' ? darkTheme.value : null))
  const overrides = computed(() => themeOverrides(scheme.value))
  watchEffect(() => {
    if (scheme.value === 'dark') void loadDarkTheme()
    document.documentElement.classList.toggle('actual-dark', scheme.value === 'dark')
    document.documentElement.classList.toggle('actual-light', scheme.value !== 'dark')
  })
  return { colorScheme: scheme, toggleColorScheme, theme, overrides, stop }
}
