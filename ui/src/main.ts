import { createApp } from 'vue'
import { createPinia } from 'pinia'
import App from './App.vue'
import { createAppRouter } from './router'
import { external } from './directives/external'
import { colorSchemeReady } from './frame/theme'
import './styles/global.css'

const app = createApp(App)
app.use(createAppRouter())
app.use(createPinia())
app.directive('external', external)
app.config.errorHandler = (error, instance, info) => {
  console.error('全局错误:', error)
  console.error('错误组件:', instance)
  console.error('错误信息:', info)
}
app.config.warnHandler = (text, instance, trace) => {
  console.warn('警告:', text)
  console.warn('警告组件:', instance)
  console.warn('调用栈:', trace)
}
// A dark start draws once its theme is there.
void colorSchemeReady().then(() => app.mount('#app'))
