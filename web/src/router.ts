// The two routes of the signed-in shell, in the URL fragment so the page stays one document.
import { createRouter, createWebHashHistory } from 'vue-router'
import SmsListView from './views/SmsListView.vue'
import TelInfoView from './views/TelInfoView.vue'

export function createAppRouter() {
  return createRouter({
    history: createWebHashHistory(),
    routes: [
      { path: '/', name: 'sms', component: SmsListView },
      { path: '/tel-info', name: 'tel-info', component: TelInfoView },
    ],
  })
}
