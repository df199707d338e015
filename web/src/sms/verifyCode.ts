// Finds the verification code in a received message: "验证码", an optional "为", at most one
// separator (ASCII or full-width colon, or one whitespace character such as the ideographic space),
// then four ASCII digits, or six when two more follow. The leftmost match wins.

const VERIFY_CODE = /验证码(?:为)?(?:[:：]|\s)?(\d{4}(?:\d{2})?)/

export function extractVerifyCode(content: string | null | undefined): string | null {
  if (content === null || content === undefined || content === '') return null
  const found = VERIFY_CODE.exec(content)
  return found ? found[1] : null
}
