// A small firmware updater, written to be tested: it takes the device (a
// commonClass instance) and a logger as arguments instead of creating them,
// so test_update.mjs can run it under any device scenario and read what it
// printed. update.mjs runs it on a device.

/** @typedef {import("../../build/commonClass.so").CommonClass} Device */

/**
 * What to update.
 * @typedef {object} UpdateOptions
 * @property {string} url       where the image is downloaded from
 * @property {string} image     where it is stored
 * @property {string} md5       its published MD5 digest, 32 lower-case hex digits
 * @property {string} dataDir   the file system that holds it
 * @property {number} neededKiB the space the image needs there
 * @property {number} [rebootDelay] reboot this many seconds after a good update
 */

/** Exit statuses of update(). */
export const DONE = 0;
export const NO_SPACE = 2;
export const DOWNLOAD_FAILED = 3;
export const BAD_IMAGE = 4;

const ATTEMPTS = 3;

/**
 * The text as one shell word: the URL and the path come from outside.
 * @param {string} text
 */
function shellWord(text) {
  return `'${text.replace(/'/g, `'\\''`)}'`;
}

/**
 * @param {ArrayLike<number>} bytes
 */
function hex(bytes) {
  return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
}

/**
 * Checks the space, downloads the image (three attempts), verifies its
 * digest, reports the running firmware version and asks for a reboot.
 * @param {Device} dev
 * @param {UpdateOptions} opts
 * @param {(line: string) => void} log
 * @returns {number} DONE, NO_SPACE, DOWNLOAD_FAILED or BAD_IMAGE
 */
export function update(dev, opts, log) {
  const free = dev.getFreedisk(opts.dataDir);
  if (free < 0) {
    log(`cannot read the free space of ${opts.dataDir}`);
    return NO_SPACE;
  }
  if (free < opts.neededKiB) {
    log(`not enough space in ${opts.dataDir}: ${free} KiB free, ${opts.neededKiB} KiB needed`);
    return NO_SPACE;
  }

  const fetch = `wget -q -O ${shellWord(opts.image)} ${shellWord(opts.url)}`;
  let status = -1;
  for (let attempt = 1; attempt <= ATTEMPTS && status !== 0; attempt++) {
    status = dev.systemBlocked(fetch);
    log(`download attempt ${attempt}: ${status === 0 ? "done" : `exit status ${status}`}`);
  }
  if (status !== 0) {
    log(`download failed after ${ATTEMPTS} attempts`);
    return DOWNLOAD_FAILED;
  }

  const digest = dev.md5HashFile(opts.image);
  if (digest === null) {
    log(`cannot read ${opts.image}`);
    return BAD_IMAGE;
  }
  if (hex(digest) !== opts.md5) {
    log(`digest mismatch: ${hex(digest)}, expected ${opts.md5}`);
    return BAD_IMAGE;
  }

  const version = dev.systemWithRes("fw_printenv -n version", 64).trim();
  log(`image verified; running firmware ${version || "unknown"}`);
  if (opts.rebootDelay !== undefined) {
    const answer = dev.asyncReboot(opts.rebootDelay);
    log(answer === 0 ? `reboot in ${opts.rebootDelay} s` : "reboot refused");
  }
  return DONE;
}
