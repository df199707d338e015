// The toolkit theme overrides of the shell: one base, with data-table colours per theme.
import type { GlobalThemeOverrides } from 'naive-ui'

const focusShadow = '0 0 0 2px rgba(46, 196, 196, 0.2)'

function withTable(thColor: string, tdColorHover: string, borderColor: string): GlobalThemeOverrides {
  return {
    common: {
      primaryColor: '#2ec4c4',
      primaryColorHover: '#26b0b0',
      primaryColorPressed: '#1a7a7a',
      primaryColorSuppl: '#34d4d4',
      errorColor: '#ff4d4f',
      borderRadius: '8px',
    },
    Card: { borderRadius: '10px' },
    Dialog: { borderRadius: '10px' },
    Input: { borderHover: '1px solid #2ec4c4', boxShadowFocus: focusShadow },
    InternalSelection: { borderHover: '1px solid #2ec4c4', boxShadowFocus: focusShadow },
    DataTable: { thColor, tdColorHover, borderColor },
  }
}

export const lightOverrides = withTable(
  '#f8fafb',
  'rgba(46, 196, 196, 0.05)',
  'rgba(26, 43, 60, 0.08)',
)

export const darkOverrides = withTable(
  '#243040',
  'rgba(46, 196, 196, 0.12)',
  'rgba(255, 255, 255, 0.08)',
)
