import { ref, watch, type Ref } from 'vue'
import type { ColorScheme } from './theme'
import { pageStorage, type StoredItem } from '@/storage'

export const BACKGROUND_LAYER_ID = 'background-image-layer'
export const OVERLAY_LAYER_ID = 'overlay-color-layer'

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, Math.round(value)))

// A stored number is used as it is (no clamping); only new values are clamped.
function storedInteger(item: StoredItem<number>, fallback: number): number {
  const text = item.read()
  if (text === null || text.trim() === '') return fallback
  const value = Number.parseInt(text, 10)
  return Number.isNaN(value) ? fallback : value
}

function layer(id: string, setup: (element: HTMLElement) => void): HTMLElement {
  let element = document.getElementById(id)
  if (!element) {
    element = document.createElement('div')
    element.id = id
    setup(element)
    document.body.insertBefore(element, document.body.firstChild)
  }
  return element
}

// Both layers stand at the same stacking order, so their order in the
// document decides: the picture first, the tint over it, however and in
// whichever order they were made.
function orderLayers() {
  const picture = document.getElementById(BACKGROUND_LAYER_ID)
  const tint = document.getElementById(OVERLAY_LAYER_ID)
  if (picture && document.body.firstChild !== picture) document.body.insertBefore(picture, document.body.firstChild)
  if (picture && tint && picture.nextSibling !== tint) document.body.insertBefore(tint, picture.nextSibling)
}

function coverWindow(style: CSSStyleDeclaration) {
  style.position = 'fixed'
  style.top = '0'
  style.left = '0'
  style.width = '100%'
  style.height = '100%'
  style.zIndex = '-1'
}

export function blurFilter(blur: number): string {
  return `blur(${(blur / 5).toFixed(1)}px)`
}

export function overlayColor(scheme: ColorScheme): string {
  return scheme === 'dark' ? 'rgba(30,30,30,0.30)' : 'rgba(255,255,255,0.40)'
}

// The background picture with its blur and opacity, and the tint over it.
export function useBackground(scheme: Ref<ColorScheme>) {
  const backgroundImage = ref(pageStorage.backgroundImage.read() ?? '')
  const backgroundBlur = ref(storedInteger(pageStorage.backgroundBlur, 40))
  const backgroundOpacity = ref(storedInteger(pageStorage.backgroundOpacity, 100))
  const overlayColorEnabled = ref(pageStorage.overlayColorEnabled.read() !== 'false')

  const setBackgroundImage = (address: string) => {
    backgroundImage.value = address ?? ''
    pageStorage.backgroundImage.write(backgroundImage.value)
  }
  const setBackgroundBlur = (value: number) => {
    backgroundBlur.value = clamp(value, 20, 100)
    pageStorage.backgroundBlur.write(backgroundBlur.value)
  }
  const setBackgroundOpacity = (value: number) => {
    backgroundOpacity.value = clamp(value, 0, 100)
    pageStorage.backgroundOpacity.write(backgroundOpacity.value)
  }
  const toggleOverlayColor = () => {
    overlayColorEnabled.value = !overlayColorEnabled.value
    pageStorage.overlayColorEnabled.write(overlayColorEnabled.value)
  }

  const applyPicture = () => {
    const address = backgroundImage.value
    if (!address) {
      document.getElementById(BACKGROUND_LAYER_ID)?.remove()
      return
    }
    const element = layer(BACKGROUND_LAYER_ID, (created) => {
      coverWindow(created.style)
      created.style.backgroundSize = 'cover'
      created.style.backgroundPosition = 'center'
      created.style.backgroundRepeat = 'no-repeat'
    })
    element.style.backgroundImage = `url("${address.replace(/["\\]/g, '\\$&')}")`
    element.style.filter = blurFilter(backgroundBlur.value)
    element.style.opacity = String(backgroundOpacity.value / 100)
    orderLayers()
  }

  const tinted = ['.n-layout-header', '.n-layout-sider', '.n-layout-sider-scroll-container']
  const applyOverlay = () => {
    const color = overlayColor(scheme.value)
    const on = overlayColorEnabled.value
    if (on) {
      const element = layer(OVERLAY_LAYER_ID, (created) => {
        coverWindow(created.style)
        created.style.pointerEvents = 'none'
      })
      element.style.backgroundColor = color
      orderLayers()
    } else {
      document.getElementById(OVERLAY_LAYER_ID)?.remove()
    }
    for (const selector of tinted)
      document.querySelectorAll<HTMLElement>(selector).forEach((element) => {
        element.style.backgroundColor = on ? color : ''
      })
    document.body.classList.toggle('overlay-color-enabled', on)
  }

  const start = () => {
    applyPicture()
    applyOverlay()
    watch([backgroundImage, backgroundBlur, backgroundOpacity], applyPicture)
    watch([overlayColorEnabled, scheme], applyOverlay)
  }

  return {
    control: {
      backgroundImage,
      setBackgroundImage,
      backgroundBlur,
      setBackgroundBlur,
      backgroundOpacity,
      setBackgroundOpacity,
      overlayColorEnabled,
      toggleOverlayColor,
    },
    start,
    applyOverlay,
  }
}
