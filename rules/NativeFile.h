// Files named by a std::string path, on every system the program is built
// for. On Linux a path is the system's own bytes; on Windows it is UTF-8, and
// the wide-character calls open it, so that a print named in any language
// opens there too (the narrow calls would go through the code page and lose
// what it cannot hold).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// std::fopen for such a path.
std::FILE* OpenFile(const std::string& path, const char* mode);

// The program's arguments after its name, as such paths: on Windows read
// again from the wide command line, since argv holds them in the code page.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Writes a temporary file beside `path`, flushes it to the disk and closes it,
// then renames it over `path`, so a failure never leaves a half-written
// annotation; on failure the old file is untouched, no temporary remains and
// *reason says why. An existing file that is not writable is refused, as
// opening it would be. On Linux the new file keeps the old one's permissions
// (or gets 0666 less the umask), and a symbolic link is written through to its
// target and stays a link. The content is written in text mode: on Windows
// each line ends in CR LF.
bool SaveFileReplacing(const std::string& path, const std::string& content, std::string* reason);

// A new temporary file beside `path`, open for binary writing ("wb"), with the
// permissions a new file gets; its name goes to *temporary. Null, with errno
// set, when it cannot be made. With RenameOver and RemoveFile, for writers
// that stream their output.
std::FILE* CreateFileBeside(const std::string& path, std::string* temporary);
// Renames `from` over `to` (which may exist); false, with errno set, when not.
bool RenameOver(const std::string& from, const std::string& to);
void RemoveFile(const std::string& path);

// Both paths name one existing file, however they are spelled (./a.wsq, a
// link): writing to one would replace the other.
bool SameFile(const std::string& a, const std::string& b);

// The whole file, refused when larger than `limit` bytes (no annotation comes
// near it) or unreadable; *reason says why.
bool ReadFileText(const std::string& path, size_t limit, std::string* content, std::string* reason);
