// What the /__fake/ control handlers share to refuse a malformed request: control.mjs answers a
// `BadControl` with HTTP 400 and its message.
export class BadControl extends Error {}

export function nonNegativeInt(value, name, fallback) {
  if (value === undefined || value === null) return fallback;
  if (!Number.isInteger(value) || value < 0) throw new BadControl(`"${name}" must be a non-negative integer`);
  return value;
}
