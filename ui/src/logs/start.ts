import { watch } from 'vue'
import { logService } from './logService'

// The application's start of the page's log service, at mount: the user's
// token (whenever the user record brings one) is masked in every line.
export function startLogService(userToken: () => unknown): Promise<boolean> {
  watch(userToken, (token) => logService.secrets.add(token), { immediate: true })
  return logService.initialize().then((ok) => {
    if (ok) console.log('全局日志服务初始化成功')
    else console.error('全局日志服务初始化失败')
    return ok
  })
}
