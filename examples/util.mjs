// Helpers the examples share: files as bytes, hex and UTF-8 text (qjs has
// no TextDecoder). Imported as "./util.mjs", so it resolves beside the
// examples both here and in the build's copies (build/examples/).
import * as std from "std";

/**
 * Throws, so that `finally` blocks still run; qjs then prints the message
 * and exits with status 1.
 * @param {string} message
 * @returns {never}
 */
export function fail(message) {
  throw new Error(message);
}

/**
 * Up to `max` bytes of a file (all of a regular file by default).
 * @param {string} path
 * @param {number} [max]
 * @returns {ArrayBuffer}
 */
export function readBytes(path, max) {
  const f = std.open(path, "rb") ?? fail(`cannot read ${path}`);
  try {
    if (max === undefined) {
      f.seek(0, std.SEEK_END);
      max = f.tell();
      f.seek(0, std.SEEK_SET);
    }
    const buf = new ArrayBuffer(max);
    const n = f.read(buf, 0, max);
    return buf.slice(0, n);
  } finally {
    f.close();
  }
}

/**
 * Writes the bytes to a file, replacing its content.
 * @param {string} path
 * @param {ArrayBuffer} data
 */
export function writeBytes(path, data) {
  const f = std.open(path, "wb") ?? fail(`cannot write ${path}`);
  const n = f.write(data, 0, data.byteLength);
  if (f.close() !== 0 || n !== data.byteLength) fail(`cannot write ${path}`);
}

/**
 * A whole file as UTF-8 text.
 * @param {string} path
 */
export function readText(path) {
  return std.loadFile(path) ?? fail(`cannot read ${path}`);
}

/**
 * Lower-case hex digits of the bytes.
 * @param {ArrayLike<number> | ArrayBuffer} bytes
 */
export function hex(bytes) {
  const list = bytes instanceof ArrayBuffer ? new Uint8Array(bytes) : bytes;
  return Array.from(list, (b) => b.toString(16).padStart(2, "0")).join("");
}

/**
 * The bytes decoded as UTF-8. A sequence that is not valid UTF-8 (a stray
 * continuation byte, an overlong form, a surrogate, a cut-off sequence)
 * gives one U+FFFD per invalid stretch, as TextDecoder does.
 * @param {ArrayLike<number> | ArrayBuffer} bytes
 */
export function utf8(bytes) {
  const b = bytes instanceof ArrayBuffer ? new Uint8Array(bytes) : bytes;
  let out = "";
  for (let i = 0; i < b.length;) {
    const lead = b[i++];
    if (lead < 0x80) {
      out += String.fromCharCode(lead);
      continue;
    }
    // Continuation count and the range of the first continuation byte,
    // which rules out overlong forms, surrogates and values above U+10FFFF.
    const [count, low, high] =
      lead >= 0xc2 && lead <= 0xdf ? [1, 0x80, 0xbf] :
      lead === 0xe0 ? [2, 0xa0, 0xbf] :
      lead === 0xed ? [2, 0x80, 0x9f] :
      lead >= 0xe1 && lead <= 0xef ? [2, 0x80, 0xbf] :
      lead === 0xf0 ? [3, 0x90, 0xbf] :
      lead === 0xf4 ? [3, 0x80, 0x8f] :
      lead >= 0xf1 && lead <= 0xf3 ? [3, 0x80, 0xbf] : [0, 0, 0];
    let code = lead & (0x3f >> count);
    let k = 0;
    for (; k < count && i < b.length; k++, i++) {
      const next = b[i];
      if (next < (k === 0 ? low : 0x80) || next > (k === 0 ? high : 0xbf)) break;
      code = (code << 6) | (next & 0x3f);
    }
    out += count && k === count ? String.fromCodePoint(code) : "\ufffd";
  }
  return out;
}
