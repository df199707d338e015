// Page start: the root component with the router, mounted on #app.
import { createApp } from 'vue'
import App from './App.vue'
import { markHiddenPage } from './motion/hiddenPage'
import { createAppRouter } from './router'
import './style.css'
import './compact-table.css'
import './modal-frame.css'

markHiddenPage()
createApp(App).use(createAppRouter()).mount('#app')
