// The paged query behind a list page: page number and size, the rows and total of the last
// success, the error text and the loading flag, and the query that every trigger ends in.
import { nextTick, onUnmounted, ref, shallowRef } from 'vue'
import { failureText, hasData } from '../api/answer'
import type { PageResult, YudaoResp } from '../api/commands'

export const PAGE_SIZES = [10, 20, 30, 50, 100]

export interface Paging {
  pageSize: number
  pageNo: number
}

export interface PagedListOptions {
  /** Asks for one page with the view's filters as they stand. */
  fetch: (paging: Paging) => Promise<YudaoResp<PageResult<unknown>>>
  /** The performance measure of applying an answer to the table (only the latest is kept). */
  applyMark: string
  /** Runs as each query starts. */
  onQuery?: () => void
}

function markApplyStart(mark: string) {
  try {
    performance.clearMarks(mark)
    performance.mark(mark)
  } catch {
    // No timing without the performance API.
  }
}

function measureApply(mark: string) {
  try {
    performance.clearMeasures(mark)
    performance.measure(mark, mark)
  } catch {
    // No timing without the performance API.
  }
}

export function usePagedList<Row extends { id: unknown }>(options: PagedListOptions) {
  const pageNo = ref(1)
  const pageSize = ref(10)
  const total = ref(0)
  const rows = shallowRef<Row[]>([])
  const errorText = ref('')
  const loading = ref(false)

  // Answers may arrive out of order; only the newest query's answer is applied, so an older page
  // never replaces the one the pagination already shows.
  let latestQuery = 0
  let left = false
  // The page and size whose rows are on screen: a query that fails puts the pagination back there,
  // so it never shows one page over another page's rows.
  let shown: Paging = { pageSize: pageSize.value, pageNo: pageNo.value }

  function showPaging(paging: Paging) {
    pageNo.value = paging.pageNo
    pageSize.value = paging.pageSize
  }

  async function query(): Promise<void> {
    const ticket = ++latestQuery
    const paging: Paging = { pageSize: pageSize.value, pageNo: pageNo.value }
    errorText.value = ''
    loading.value = true
    options.onQuery?.()
    let applied = false
    try {
      const answer = await options.fetch(paging)
      if (ticket !== latestQuery || left) return
      if (hasData(answer)) {
        markApplyStart(options.applyMark)
        const list = Array.isArray(answer.data.list) ? (answer.data.list as Row[]) : []
        rowPlace = new Map(list.map((row, place) => [row, place]))
        rows.value = list
        total.value = Number(answer.data.total) || 0
        shown = paging
        applied = true
        // The table is patched in the flush that nextTick waits for.
        void nextTick(() => measureApply(options.applyMark))
      } else {
        errorText.value = failureText(answer, '查询失败')
      }
    } catch {
      // A broken command channel shows nothing.
    } finally {
      if (ticket === latestQuery && !left) {
        loading.value = false
        if (!applied) showPaging(shown)
      }
    }
  }

  function firstPage() {
    pageNo.value = 1
    return query()
  }

  function goPage(page: number) {
    pageNo.value = page
    return query()
  }

  function goPageSize(size: number) {
    pageSize.value = size
    pageNo.value = 1
    return query()
  }

  // Rows are keyed by their place on the page, not by id: a new page then patches the rows already
  // shown instead of tearing down and building again every cell of 100 rows, which is most of the
  // time to apply an answer.
  let rowPlace = new Map<Row, number>()
  const rowKey = (row: Row) => rowPlace.get(row) ?? String(row.id)

  onUnmounted(() => {
    left = true
  })

  return {
    pageNo,
    pageSize,
    total,
    rows,
    errorText,
    loading,
    rowKey,
    query,
    firstPage,
    goPage,
    goPageSize,
  }
}
