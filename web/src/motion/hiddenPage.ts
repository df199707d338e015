// While the window is in the tray the engine draws nothing, and a transition or animation running
// when it hid (a button's colour fading as the pointer left with the window) never reaches its end:
// the engine kept waking a few times a second to advance it. The page root carries
// data-page-hidden while hidden; style.css then drops every transition, which cancels one already
// running, and pauses animations where they are until the window is shown again.

export const HIDDEN_MARK = 'data-page-hidden'

export function markHiddenPage(doc: Document = document): () => void {
  const mark = () => {
    const hidden = doc.visibilityState === 'hidden'
    if (doc.documentElement.hasAttribute(HIDDEN_MARK) === hidden) return
    doc.documentElement.toggleAttribute(HIDDEN_MARK, hidden)
    // Styles are resolved now rather than at the next frame, which a hidden page may not draw.
    void doc.body?.offsetHeight
  }
  doc.addEventListener('visibilitychange', mark)
  mark()
  return () => doc.removeEventListener('visibilitychange', mark)
}
