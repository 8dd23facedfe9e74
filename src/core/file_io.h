// Small file helpers shared by every writer and reader of the engine.
//
// A file that the program writes appears whole or not at all: the bytes go to a
// temporary file in the same folder, which is flushed, closed and then renamed over
// the target. If anything fails the temporary file is removed, the target is left as
// it was, and SylvoraError names the target and the cause.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sylvora {

// A C file closed when it goes out of scope. Where a failed close matters (a write),
// close it yourself with std::fclose(file.release()) and check the result.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// File names are UTF-8 text everywhere in the program. A std::filesystem::path made
// straight from a std::string would, on Windows, read it in the C runtime's locale (byte
// by byte, whatever the code page), so a name with any character outside ASCII would
// name another file. Every file system call on a name held as text goes through these:
// PathFromUtf8 throws SylvoraError on a name that is not valid UTF-8 (Windows only;
// elsewhere the bytes are the name).
std::filesystem::path PathFromUtf8(std::string_view name);
std::string Utf8FromPath(const std::filesystem::path& path);

// std::fopen for a UTF-8 name (on Windows through the wide-character call, so it does
// not depend on the process's code page). Null with errno set when it cannot be opened.
FilePtr OpenFile(const std::string& path, const char* mode);

// The system's text for an errno value; "input/output error" when a failure left none.
std::string ErrnoText(int err);

// How a failed write or read is told: "Cannot write PATH: CAUSE", "Cannot read PATH: CAUSE".
std::string CannotWrite(std::string_view path, std::string_view cause);
std::string CannotRead(std::string_view path, std::string_view cause);

void WriteFileAtomically(const std::string& path, std::span<const uint8_t> data);

// Reads a whole file. Throws SylvoraError naming the file when it cannot be opened or
// read, or when it is larger than maxBytes (nothing is allocated for such a file).
std::vector<uint8_t> ReadWholeFile(const std::string& path, std::uintmax_t maxBytes);

bool FileExists(const std::string& path);
bool FolderExists(const std::string& path);

// Little-endian helpers for building and parsing binary files byte by byte.
void PutU16(std::vector<uint8_t>& out, uint16_t v);
void PutU32(std::vector<uint8_t>& out, uint32_t v);
void PutU64(std::vector<uint8_t>& out, uint64_t v);
void PutF32(std::vector<uint8_t>& out, float v);
uint16_t GetU16(const uint8_t* p);
uint32_t GetU32(const uint8_t* p);
uint64_t GetU64(const uint8_t* p);
float GetF32(const uint8_t* p);

}  // namespace sylvora
