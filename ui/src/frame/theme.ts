import { computed, ref, watchEffect, type Ref } from 'vue'
import type { GlobalThemeOverrides } from 'naive-ui'
import { darkTheme } from './darkTheme'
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
    Menu: { itemColorHover: dark ? 'rgba(255, 255, 255, 0.15)' : 'rgba(0, 0, 0, 0.09)' },
  }
}

function systemQuery(): MediaQueryList | null {
  try {
    return window.matchMedia ? window.matchMedia('(prefers-color-scheme: dark)') : null
  } catch {
    return null
  }
}

// The colour scheme: the stored choice, else the system's. Nothing is
// stored until the user toggles or the system's scheme changes.
export function useColorScheme() {
  const query = systemQuery()
  const stored = pageStorage.colorScheme.read()
  const scheme: Ref<ColorScheme> = ref(
    stored === 'dark' || stored === 'light' ? stored : query?.matches ? 'dark' : 'light',
  )

  const set = (value: ColorScheme) => {
    scheme.value = value
    pageStorage.colorScheme.write(value)
  }
  const toggleColorScheme = () => set(scheme.value === 'dark' ? 'light' : 'dark')
  const onSystemChange = (event: MediaQueryListEvent) => set(event.matches ? 'dark' : 'light')
  query?.addEventListener?.('change', onSystemChange)
  const stop = () => query?.removeEventListener?.('change', onSystemChange)

  const theme = computed(() => (scheme.value === 'dark' ? darkTheme : null))
  const overrides = computed(() => themeOverrides(scheme.value))
  watchEffect(() => {
    document.documentElement.classList.toggle('actual-dark', scheme.value === 'dark')
    document.documentElement.classList.toggle('actual-light', scheme.value !== 'dark')
  })
  return { colorScheme: scheme, toggleColorScheme, theme, overrides, stop }
}
