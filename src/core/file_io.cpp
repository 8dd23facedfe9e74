#include "core/file_io.h"

#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "core/report.h"

namespace sylvora {

namespace fs = std::filesystem;

namespace {

// A name no other writer in this or another process is using at the same moment.
std::string TemporaryNameFor(const std::string& path) {
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    const auto thread = std::hash<std::thread::id>{}(std::this_thread::get_id());
    return path + ".tmp" + std::to_string(static_cast<unsigned long long>(ticks) ^ thread);
}

}  // namespace

fs::path PathFromUtf8(std::string_view name) {
#ifdef _WIN32
    try {
        return fs::path(std::u8string(name.begin(), name.end()));
    } catch (const std::exception&) {
        throw SylvoraError("Not a valid UTF-8 file name: " + std::string(name));
    }
#else
    return fs::path(name);
#endif
}

std::string Utf8FromPath(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

FilePtr OpenFile(const std::string& path, const char* mode) {
#ifdef _WIN32
    std::wstring wideMode(mode, mode + std::strlen(mode));
    fs::path name;
    try {
        name = PathFromUtf8(path);
    } catch (const SylvoraError&) {
        errno = EINVAL;
        return nullptr;
    }
    return FilePtr(_wfopen(name.c_str(), wideMode.c_str()));
#else
    return FilePtr(std::fopen(path.c_str(), mode));
#endif
}

std::string ErrnoText(int err) {
    return err ? std::strerror(err) : "input/output error";
}

std::string CannotWrite(std::string_view path, std::string_view cause) {
    return "Cannot write " + std::string(path) + ": " + std::string(cause);
}

std::string CannotRead(std::string_view path, std::string_view cause) {
    return "Cannot read " + std::string(path) + ": " + std::string(cause);
}

void WriteFileAtomically(const std::string& path, std::span<const uint8_t> data) {
    const std::string temp = TemporaryNameFor(path);
    FilePtr file = OpenFile(temp, "wb");
    if (!file) {
        throw SylvoraError(CannotWrite(path, ErrnoText(errno)));
    }
    bool ok = data.empty() || std::fwrite(data.data(), 1, data.size(), file.get()) == data.size();
    int err = ok ? 0 : errno;
    if (ok && std::fflush(file.get()) != 0) {
        ok = false;
        err = errno;
    }
    if (std::fclose(file.release()) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok) {
        std::error_code ec;
        fs::rename(PathFromUtf8(temp), PathFromUtf8(path), ec);
        if (!ec) {
            return;
        }
        err = ec.value();
    }
    std::error_code ignored;
    fs::remove(PathFromUtf8(temp), ignored);
    throw SylvoraError(CannotWrite(path, ErrnoText(err)));
}

std::vector<uint8_t> ReadWholeFile(const std::string& path, std::uintmax_t maxBytes) {
    FilePtr file = OpenFile(path, "rb");
    if (!file) {
        throw SylvoraError("Cannot open " + path + ": " + ErrnoText(errno));
    }
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(PathFromUtf8(path), ec);
    if (ec) {
        throw SylvoraError(CannotRead(path, ec.message()));
    }
    if (size > maxBytes) {
        throw SylvoraError(
            CannotRead(path, "the file is too large (" + std::to_string(size) + " bytes)"));
    }
    std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
    const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), file.get());
    if (std::ferror(file.get())) {
        throw SylvoraError(CannotRead(path, ErrnoText(errno)));
    }
    bytes.resize(got);  // the file may have shrunk meanwhile
    return bytes;
}

bool FileExists(const std::string& path) {
    std::error_code ec;
    try {
        return fs::is_regular_file(PathFromUtf8(path), ec);
    } catch (const SylvoraError&) {
        return false;  // no file has a name that is not valid text
    }
}

bool FolderExists(const std::string& path) {
    std::error_code ec;
    try {
        return fs::is_directory(PathFromUtf8(path), ec);
    } catch (const SylvoraError&) {
        return false;
    }
}

void PutU16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}
void PutU64(std::vector<uint8_t>& out, uint64_t v) {
    for (int i = 0; i < 8; ++i) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}
void PutF32(std::vector<uint8_t>& out, float v) {
    PutU32(out, std::bit_cast<uint32_t>(v));
}

uint16_t GetU16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t GetU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t GetU64(const uint8_t* p) {
    return static_cast<uint64_t>(GetU32(p)) | (static_cast<uint64_t>(GetU32(p + 4)) << 32);
}
float GetF32(const uint8_t* p) {
    return std::bit_cast<float>(GetU32(p));
}

}  // namespace sylvora
