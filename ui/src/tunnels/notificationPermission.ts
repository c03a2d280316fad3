import { notificationPermission } from '@/bridge'

// Asks for the desktop's notifications where they are not granted yet.
export async function askNotificationPermission(): Promise<void> {
  try {
    if (!(await notificationPermission.isGranted())) await notificationPermission.request()
  } catch (failure) {
    console.error('请求通知权限失败:', failure)
  }
}
