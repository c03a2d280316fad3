import { assetUrl, files, paths } from '@/bridge'

// Background pictures the page keeps in <AppData>/backgrounds, each named
// "<uuid>_<the chosen file's name>", shown through the asset protocol.

// Bytes travel to the shell as base64 in one message: keep them modest.
export const MAX_PICTURE_BYTES = 10 * 1024 * 1024
export const PICTURE_TOO_LARGE = '图片过大，请选择不超过 10 MB 的图片'

// The prefix of this platform's asset addresses.
const assetPrefix = () => assetUrl('')
const OWN_NAME = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}_[^/\\]+$/i

export function isLocalPicture(address: string): boolean {
  return address.startsWith(assetPrefix())
}

// The file path of a local picture's address; null when it does not decode.
export function picturePath(address: string): string | null {
  try {
    return decodeURIComponent(address.slice(assetPrefix().length))
  } catch {
    return null
  }
}

export function describePicture(address: string): string {
  if (!isLocalPicture(address)) return address
  const path = picturePath(address)
  return path === null ? '本地文件 (路径解析失败)' : `本地文件: ${path}`
}

export function pictureFileName(uuid: string, chosenName: string): string {
  const base = chosenName.split(/[/\\]/).pop() || 'background'
  return `${uuid}_${base}`
}

// Whether `path` is a picture this page wrote: a file directly inside
// `folder` with a name of the page's own form. The stored address is only
// trusted that far before a file is removed for it.
export function isOwnPicture(path: string, folder: string): boolean {
  const base = folder.replace(/[/\\]+$/, '')
  if (base === '' || !path.startsWith(base)) return false
  // A backslash separates only in a folder written with backslashes
  // (Windows); elsewhere it is part of a name beside the folder.
  const separator = path.charAt(base.length)
  if (separator !== '/' && !(separator === '\\' && base.includes('\\'))) return false
  return OWN_NAME.test(path.slice(base.length + 1))
}

export function randomUuid(): string {
  if (typeof crypto.randomUUID === 'function') return crypto.randomUUID()
  const bytes = crypto.getRandomValues(new Uint8Array(16))
  bytes[6] = (bytes[6] & 0x0f) | 0x40
  bytes[8] = (bytes[8] & 0x3f) | 0x80
  const hex = [...bytes].map((byte) => byte.toString(16).padStart(2, '0')).join('')
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`
}

export async function picturesFolder(): Promise<string> {
  return paths.join(await paths.resolveDirectory('AppData'), 'backgrounds')
}

// Removes the picture behind `address` when it is one of ours.
async function removeOwnPicture(address: string, folder: string, failureNote: string): Promise<void> {
  if (!isLocalPicture(address)) return
  const path = picturePath(address)
  if (path === null || !isOwnPicture(path, folder)) return
  try {
    await files.remove(path)
  } catch (failure) {
    console.warn(failureNote, failure)
  }
}

export class PictureError extends Error {}

// Saves `file` as the new background and only then removes the old one, so
// the stored address never points at a file that is gone. Resolves to the
// new address; a PictureError carries the text to show.
export async function savePicture(file: File, current: string, setPicture: (address: string) => void): Promise<string> {
  if (file.size > MAX_PICTURE_BYTES) throw new PictureError(PICTURE_TOO_LARGE)
  let folder: string
  let address: string
  try {
    const bytes = new Uint8Array(await file.arrayBuffer())
    folder = await picturesFolder()
    await files.mkdir(folder, { recursive: true })
    const path = await paths.join(folder, pictureFileName(randomUuid(), file.name))
    await files.writeFile(path, bytes)
    address = assetUrl(path)
  } catch (failure) {
    console.error('保存图片失败:', failure)
    throw new PictureError('保存图片失败')
  }
  setPicture(address)
  if (current !== address) await removeOwnPicture(current, folder, '删除旧背景文件失败（可忽略）:')
  return address
}

export async function clearPicture(current: string, setPicture: (address: string) => void): Promise<void> {
  setPicture('')
  if (!isLocalPicture(current)) return
  let folder: string
  try {
    folder = await picturesFolder()
  } catch (failure) {
    console.warn('删除本地背景失败', failure)
    return
  }
  await removeOwnPicture(current, folder, '删除本地背景失败')
}
