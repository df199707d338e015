// The toolkit theme overrides of the shell (the same in both themes), and the list tables' own
// colours per theme.
import type { GlobalThemeOverrides } from 'naive-ui'

const focusShadow = '0 0 0 2px rgba(46, 196, 196, 0.2)'

/** The header background, row hover and cell borders of the list tables, per theme. */
export interface TableColors {
  thColor: string
  tdColorHover: string
  borderColor: string
}

export const lightTableColors: TableColors = {
  thColor: '#f8fafb',
  tdColorHover: 'rgba(46, 196, 196, 0.05)',
  borderColor: 'rgba(26, 43, 60, 0.08)',
}

export const darkTableColors: TableColors = {
  thColor: '#243040',
  tdColorHover: 'rgba(46, 196, 196, 0.12)',
  borderColor: 'rgba(255, 255, 255, 0.08)',
}

export const themeOverrides: GlobalThemeOverrides = {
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
}
