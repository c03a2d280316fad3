export { logService, LogService, type LogMessage, type TunnelEventPayload } from './logService'
export { ALL } from './logBook'
