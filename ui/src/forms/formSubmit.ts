import { computed, ref } from 'vue'
import type { TunnelForm } from './tunnelForm'

// An invalid form shows its own messages; the button waits this long
// before it can be pressed again.
export const INVALID_FORM_RESET_MS = 1000

// How a dialog sends the tunnel form: `submit` raises `watchDog`, the form
// checks itself and hands its verdict to `onForm`, and a valid form goes to
// `send`. Until `send` has ended the button stays busy, so a second click
// sends nothing twice; a dialog that `send` closed (`isOpen` false) takes
// no click while it fades out.
export function useFormSubmit(send: (form: TunnelForm) => Promise<void>, isOpen: () => boolean) {
  const watchDog = ref(false)
  const sending = ref(false)
  const busy = computed(() => watchDog.value || sending.value)

  const submit = () => {
    if (busy.value || !isOpen()) return
    watchDog.value = true
  }

  const onForm = async (valid: boolean, form?: TunnelForm) => {
    if (valid && form && !isOpen()) {
      watchDog.value = false
      return
    }
    if (!valid || !form) {
      setTimeout(() => (watchDog.value = false), INVALID_FORM_RESET_MS)
      return
    }
    sending.value = true
    watchDog.value = false
    try {
      await send(form)
    } finally {
      sending.value = false
    }
  }

  return { watchDog, sending, busy, submit, onForm }
}
