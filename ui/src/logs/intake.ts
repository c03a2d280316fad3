import { readAnsi } from './ansi'
import { cutOut, MASK, type SecretMask } from './secrets'

// Every line of tunnel output, and every native "log" message, is read here
// once, and every reader (the log, the tunnel list's success event, a quick
// start's outcome, its notifications) gets what this gives: the colour codes
// are read first and the tokens masked in the text that is left, so that a
// code inside a token cannot keep it whole.
export interface OutputLine {
  // The plain text with the tokens masked: for messages and notifications.
  text: string
  // The same as the log shows it: escaped, coloured, the tokens masked.
  html: string
}

export function readOutput(raw: string, secrets: SecretMask): OutputLine {
  const { plain, html } = readAnsi(raw)
  const hidden = secrets.find(plain)
  if (hidden.length === 0) return { text: plain, html }
  return { text: cutOut(plain, hidden), html: readAnsi(raw, hidden, MASK).html }
}

// A reader of one tunnel's output lines, as read above.
export type OutputListener = (text: string) => void

export interface TunnelOutput {
  // Returns the function that ends the listening.
  onTunnelOutput(id: string, listener: OutputListener): () => void
}
