// The look of the toolkit's small bordered tag in each tag type, as inline styles for a plain
// element, taken from the toolkit's own tag theme so that both themes match its tags.
import { darkTheme, lightTheme, type ThemeCommonVars } from 'naive-ui'
import type { TagType } from './cardCells'

const TYPES: TagType[] = ['default', 'primary', 'info', 'success', 'warning', 'error']

export type TagStyle = Record<string, string>

export function statusTagStyles(dark: boolean, vars: ThemeCommonVars): Record<TagType, TagStyle> {
  const theme = (dark ? darkTheme : lightTheme).Tag as unknown as {
    self: (vars: ThemeCommonVars) => Record<string, string>
  }
  const self = theme.self(vars)
  const of = (name: string, type: TagType) =>
    self[type === 'default' ? name : `${name}${type[0].toUpperCase()}${type.slice(1)}`]
  const styles = {} as Record<TagType, TagStyle>
  for (const type of TYPES) {
    styles[type] = {
      color: of('textColor', type),
      backgroundColor: of('colorBordered', type),
      border: of('border', type),
      height: self.heightSmall,
      padding: self.padding,
      borderRadius: self.borderRadius,
      fontSize: self.fontSizeSmall,
    }
  }
  return styles
}
