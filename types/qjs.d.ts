// The parts of the qjs command-line host that the example scripts and the
// documents use, with their close relatives: its globals and members of its
// `std` and `os` modules, as quickjs-libc documents them (doc/quickjs.texi).
// On quickjs-ng the modules are named "qjs:std" and "qjs:os" (declared at
// the end as the same modules); the build renames the examples' imports in
// its copies of them.

/** Prints the arguments, converted to strings and separated by spaces, and a newline, to stdout. */
declare function print(...values: unknown[]): void;
/** The script's path followed by its command-line arguments. */
declare const scriptArgs: string[];

declare module "std" {
  /** An open file of the C library. */
  export interface FILE {
    /** Writes the text (as UTF-8). */
    puts(text: string): void;
    /** Writes the text formatted as C `printf` does (`%d` takes 32 bits, `%ld` 64); the number of bytes written. */
    printf(format: string, ...args: unknown[]): number;
    /** Writes out what is buffered. */
    flush(): void;
    /** Reads up to `length` bytes into `buffer` at `position`; the number of bytes read. */
    read(buffer: ArrayBuffer, position: number, length: number): number;
    /** Writes `length` bytes of `buffer` from `position`; the number of bytes written. */
    write(buffer: ArrayBuffer, position: number, length: number): number;
    /** The next line (UTF-8) without its line feed, or null at the end of the file. */
    getline(): string | null;
    /** Up to `maxSize` bytes (all up to the end by default) as UTF-8 text. */
    readAsString(maxSize?: number): string;
    /** The next byte, or -1 at the end of the file. */
    getByte(): number;
    /** Writes one byte. */
    putByte(byte: number): number;
    /** Moves to `offset` from `whence` (`SEEK_SET`, `SEEK_CUR`, `SEEK_END`); 0, or -errno. */
    seek(offset: number | bigint, whence: number): number;
    /** The current position in bytes. */
    tell(): number;
    /** Whether the end of the file was reached. */
    eof(): boolean;
    /** Whether an error occurred. */
    error(): boolean;
    /** The file descriptor. */
    fileno(): number;
    /** Closes the file; 0, or -errno. */
    close(): number;
  }
  /** Receives the `errno` of a failed `open`/`popen`/`fdopen` (0 on success). */
  export interface ErrorObject {
    errno?: number;
  }
  /** Opens a file with a C `fopen` mode (`"r"`, `"wb"`, ...); null on failure. */
  export function open(path: string, mode: string, error?: ErrorObject): FILE | null;
  /** Runs `command` in the shell with a pipe to its stdin (`"w"`) or from its stdout (`"r"`); null on failure. */
  export function popen(command: string, mode: string, error?: ErrorObject): FILE | null;
  /** A new temporary file, open for reading and writing and removed when closed; null on failure. */
  export function tmpfile(error?: ErrorObject): FILE | null;
  /** Opens a file descriptor as a FILE with a C `fdopen` mode; null on failure. */
  export function fdopen(fd: number, mode: string, error?: ErrorObject): FILE | null;
  /** The whole file as text (UTF-8), or null when it cannot be read. */
  export function loadFile(path: string): string | null;
  /** Ends the process with the status. */
  export function exit(status: number): never;
  /** The value of an environment variable, or undefined when it is not set. */
  export function getenv(name: string): string | undefined;
  /** Sets an environment variable. */
  export function setenv(name: string, value: string): void;
  /** Removes an environment variable. */
  export function unsetenv(name: string): void;
  /** The environment variables as name-value pairs. */
  export function getenviron(): Record<string, string>;
  /** The text describing an errno value (`-result` of a failing call). */
  export function strerror(errno: number): string;
  /** Writes the text to stdout (`out.puts`). */
  export function puts(text: string): void;
  /** Formats as C `printf` does to stdout (`out.printf`); the number of bytes written. */
  export function printf(format: string, ...args: unknown[]): number;
  /** Formats as C `sprintf` does. */
  export function sprintf(format: string, ...args: unknown[]): string;
  /** The standard input stream. */
  const stdin: FILE;
  export { stdin as in };
  /** The standard output stream. */
  export const out: FILE;
  /** The standard error stream. */
  export const err: FILE;
  export const SEEK_SET: number;
  export const SEEK_CUR: number;
  export const SEEK_END: number;
}

declare module "os" {
  /** Removes a file or an empty folder; 0, or -errno. */
  export function remove(path: string): number;
  /** Renames a file; 0, or -errno. */
  export function rename(from: string, to: string): number;
  /** Makes a folder (`mode` default 0o777, less the umask); 0, or -errno. */
  export function mkdir(path: string, mode?: number): number;
  /** The names in a folder, `.` and `..` included: `[names, 0]`, or `[[], errno]`. */
  export function readdir(path: string): [string[], number];
  /** What `stat` and `lstat` tell of a file; times in milliseconds since 1970. */
  export interface Stat {
    dev: number;
    ino: number;
    /** The type (`mode & S_IFMT`) and the permission bits. */
    mode: number;
    nlink: number;
    uid: number;
    gid: number;
    rdev: number;
    size: number;
    blocks: number;
    atime: number;
    mtime: number;
    ctime: number;
  }
  /** The file's status, following symbolic links: `[stat, 0]`, or `[null, errno]`. */
  export function stat(path: string): [Stat, 0] | [null, number];
  /** As `stat`, of a symbolic link itself. */
  export function lstat(path: string): [Stat, 0] | [null, number];
  /** The absolute path without symbolic links, `.` or `..`: `[path, 0]`, or `["", errno]`. */
  export function realpath(path: string): [string, number];
  /** The current folder: `[path, 0]`, or `["", errno]`. */
  export function getcwd(): [string, number];
  /** The bits of `Stat.mode` giving the type, and the types. */
  export const S_IFMT: number;
  export const S_IFDIR: number;
  export const S_IFREG: number;
  export const S_IFLNK: number;
  /** Blocks the thread for `ms` milliseconds (negative reads as 0); 0, or -errno. */
  export function sleep(ms: number): number;

  // Not exported (the `export {}` keeps this module's other names private).
  const timerHandle: unique symbol;
  export {};
  /**
   * A pending call of `setTimeout`, for `clearTimeout` only: an object on
   * the original engine, a number on quickjs-ng.
   */
  export interface Timer {
    readonly [timerHandle]: true;
  }
  /** Calls `callback` once, `ms` milliseconds from now, from the event loop (after the module has run). */
  export function setTimeout(callback: () => void, ms: number): Timer;
  /** Cancels a pending call. */
  export function clearTimeout(timer: Timer): void;

  /** Options of `exec`; the standard stream fields are file descriptors for the child. */
  export interface ExecOptions {
    /** Wait for the process to end (default true); when false `exec` gives its pid. */
    block?: boolean;
    /** Look the program up in PATH (default true). */
    usePath?: boolean;
    /** The program to run (default `args[0]`). */
    file?: string;
    /** The child's working folder. */
    cwd?: string;
    stdin?: number;
    stdout?: number;
    stderr?: number;
    /** The child's whole environment (default: this process's). */
    env?: Record<string, string>;
    uid?: number;
    gid?: number;
  }
  /**
   * Runs a program with the arguments (no shell). Blocking: its exit status,
   * or the negated signal number when a signal ended it; with
   * `block: false`: its pid, for `waitpid`.
   */
  export function exec(args: readonly string[], options?: ExecOptions): number;
  /** The `waitpid` system call: `[pid or -errno, status]`. */
  export function waitpid(pid: number, options: number): [number, number];
  /** The `options` flag of `waitpid` that returns at once when no child has ended. */
  export const WNOHANG: number;
}

// quickjs-ng's names of the same modules.
declare module "qjs:std" {
  export * from "std";
}
declare module "qjs:os" {
  export * from "os";
}
