// The page's toast and dialog services. They are mounted outside the themed tree on purpose, so
// toasts and dialogs keep the toolkit's light look whatever theme the signed-in area uses.
import { createDiscreteApi } from 'naive-ui'

const { message, dialog } = createDiscreteApi(['message', 'dialog'], {
  messageProviderProps: { placement: 'top', duration: 3000 },
})

export { message, dialog }
