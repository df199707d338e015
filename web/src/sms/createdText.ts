// A message's creation time as the lists show it: the local date and time in the "zh-CN" locale.

// The same text as toLocaleString('zh-CN'), from one formatter: some engines build a new formatter
// on every toLocaleString call, a hundred times per page.
const CREATED_FORMAT = new Intl.DateTimeFormat('zh-CN', {
  year: 'numeric',
  month: 'numeric',
  day: 'numeric',
  hour: 'numeric',
  minute: 'numeric',
  second: 'numeric',
})

export function createdText(time: number | null | undefined): string {
  const date = new Date(time as number)
  // format() throws where toLocaleString says "Invalid Date".
  return Number.isNaN(date.getTime()) ? 'Invalid Date' : CREATED_FORMAT.format(date)
}
