// Finding the verification code in a message text.
import { describe, expect, it } from 'vitest'
import { extractVerifyCode } from '../src/sms/verifyCode'

describe('extractVerifyCode', () => {
  it.each([
    ['【某店】您的验证码123456，5分钟内有效', '123456'],
    ['验证码：654321', '654321'],
    ['验证码:1234，请勿泄露', '1234'],
    ['验证码为 4321', '4321'],
    ['验证码为：887766', '887766'],
    ['验证码\u30005566', '5566'],
    ['验证码 987654', '987654'],
    ['验证码12345', '1234'],
    ['验证码1234567890', '123456'],
    ['请查收验证码，您的验证码：2468', '2468'],
    ['验证码: 1234', null],
    ['验证码是1234', null],
    ['验证码为为1234', null],
    ['验证码１２３４', null],
    ['验证码123', null],
    ['code: 123456', null],
    ['', null],
    [null, null],
  ])('%j gives %j', (text, code) => {
    expect(extractVerifyCode(text)).toBe(code)
  })
})
