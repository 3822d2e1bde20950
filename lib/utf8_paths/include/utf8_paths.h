/*
 * UTF-8 file names for the runtime: conversion to absolute UTF-16 long paths with
 * combining marks composed, and the byte-only opens built on it.
 *
 * Callable from C and C++. Nothing here allocates, throws or keeps state between calls.
 */
#ifndef UTF8_PATHS_H
#define UTF8_PATHS_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifndef __cplusplus
#include <uchar.h> /* char16_t; in C++ it is a built-in type of the same size */
#endif

#ifdef __cplusplus
#define UTF8_PATHS_NOEXCEPT noexcept
extern "C" {
#else
#define UTF8_PATHS_NOEXCEPT
#endif

/* Size of a wide path buffer in UTF-16 units: the long-path prefix, at most
 * UTF8_PATH_ROOM units of path, and the terminating zero unit. */
#define UTF8_PATH_UNITS 1280
#define UTF8_PATH_PREFIX_UNITS 4
#define UTF8_PATH_ROOM 1275

/* Sharing modes for utf8_open; the values are those of the Windows runtime's _SH_*. */
#define UTF8_SHARE_DENY_READ_WRITE 0x10
#define UTF8_SHARE_DENY_WRITE 0x20
#define UTF8_SHARE_DENY_READ 0x30
#define UTF8_SHARE_DENY_NONE 0x40

/*
 * Composes the code point just decoded with the units written before it.
 * Returns how many of those units to take back (0, 1 or 2) and, when not 0, stores the
 * composed character in *composed. previous is the last unit written, before_previous the
 * one before it; 0 stands for "nothing written" and composes with nothing.
 */
int compose_canonical(uint32_t code_point, char16_t previous, char16_t before_previous,
                      char16_t *composed) UTF8_PATHS_NOEXCEPT;

/*
 * Where the path conversion gets the current directory, with the contract of Windows'
 * GetCurrentDirectoryW: writes the directory and a terminating zero into buffer (length
 * units) and returns its length without the terminator; returns the size needed,
 * terminator included, when it does not fit, and 0 when there is none.
 */
typedef uint32_t (*utf8_current_directory_fn)(uint32_t length,
                                              char16_t *buffer) UTF8_PATHS_NOEXCEPT;

/* The process's current directory: GetCurrentDirectoryW on Windows; elsewhere getcwd(),
 * with "/" written as "\" (see README.md). */
uint32_t utf8_current_directory(uint32_t length, char16_t *buffer) UTF8_PATHS_NOEXCEPT;

/*
 * Converts the zero-terminated UTF-8 name into an absolute long path ("\\?\" first) in
 * output, which holds UTF8_PATH_UNITS units. Returns the position of the terminating zero
 * unit. Never fails: a path longer than the room is cut.
 */
char16_t *utf8_to_wide_path(char16_t *output, const char *name) UTF8_PATHS_NOEXCEPT;

/* The same, with the current directory taken from current_directory. */
char16_t *utf8_to_wide_path_in(char16_t *output, const char *name,
                               utf8_current_directory_fn current_directory) UTF8_PATHS_NOEXCEPT;

/*
 * Converts zero-terminated UTF-8 text to UTF-16 with combining marks composed, without any
 * path rules: at most room units, then a terminating zero unit (output holds room + 1
 * units). Never writes more units than text has bytes. Returns 1.
 */
int utf8_to_wide(char16_t *output, const char *text, size_t room) UTF8_PATHS_NOEXCEPT;

/*
 * Opens a file by UTF-8 name as a byte stream (no text mode on any platform).
 * flags are the platform's <fcntl.h> O_* flags, share one of UTF8_SHARE_*, mode the
 * permission bits for a file that is created. Returns a runtime file number for
 * read/write/close, or -1 with errno set (ENOENT when the file or a directory on its path
 * does not exist; EINVAL for an access mode other than read, write or both, or an unknown
 * sharing mode).
 */
int utf8_open(const char *name, int flags, int share, int mode) UTF8_PATHS_NOEXCEPT;

#ifndef _WIN32
/* POSIX systems: the path that utf8_open opens for name, in out (UTF8_POSIX_PATH_BYTES
 * bytes, a terminating zero included); returns out. Lets a caller stat(2) the file that a
 * name opens without opening it. */
#define UTF8_POSIX_PATH_BYTES (3 * UTF8_PATH_ROOM + 1)
char *utf8_posix_path(char *out, const char *name) UTF8_PATHS_NOEXCEPT;
#endif

/*
 * fopen() by UTF-8 name: modes "r", "w", "a", each optionally with "+"; "b" and "t" are
 * accepted and ignored, since the stream is always bytes. Shares everything; a created
 * file gets mode 0666. Returns NULL with errno set on failure.
 */
FILE *utf8_fopen(const char *name, const char *mode) UTF8_PATHS_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* UTF8_PATHS_H */
