// The parts of the qjs command-line host (QuickJS 2021-03-27) that the
// example scripts use: its globals and members of its `std` and `os` modules.

/** Prints the arguments, converted to strings and separated by spaces, and a newline, to stdout. */
declare function print(...values: unknown[]): void;
/** The script's path followed by its command-line arguments. */
declare const scriptArgs: string[];

declare module "std" {
  /** An open file of the C library. */
  export interface FILE {
    /** Writes the text (as UTF-8). */
    puts(text: string): void;
    /** Reads up to `length` bytes into `buffer` at `position`; the number of bytes read. */
    read(buffer: ArrayBuffer, position: number, length: number): number;
    /** Writes `length` bytes of `buffer` from `position`; the number of bytes written. */
    write(buffer: ArrayBuffer, position: number, length: number): number;
    /** Moves to `offset` from `whence` (`SEEK_SET`, `SEEK_CUR`, `SEEK_END`); 0, or -errno. */
    seek(offset: number, whence: number): number;
    /** The current position in bytes. */
    tell(): number;
    /** Closes the file; 0, or -errno. */
    close(): number;
  }
  /** Opens a file with a C `fopen` mode (`"r"`, `"wb"`, ...); null on failure. */
  export function open(path: string, mode: string): FILE | null;
  /** The whole file as text (UTF-8), or null when it cannot be read. */
  export function loadFile(path: string): string | null;
  /** Ends the process with the status. */
  export function exit(status: number): never;
  /** The standard error stream. */
  export const err: FILE;
  export const SEEK_SET: number;
  export const SEEK_END: number;
}

declare module "os" {
  /** Removes a file or an empty folder; 0, or -errno. */
  export function remove(path: string): number;
}
