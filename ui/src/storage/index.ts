export { pageStorage } from './keys'
export {
  ExpiringItem,
  JsonItem,
  StoredItem,
  isArray,
  isRecord,
  storageArea,
  type ExpiryOptions,
  type StorageArea,
} from './storedItem'
