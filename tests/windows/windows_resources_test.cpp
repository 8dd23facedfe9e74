// Every program's version details and icon, read back through the Windows API from the
// built .exe files, or from the installed ones (what Explorer's properties and icons
// show).
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

struct Program {
    const char* name;
    const char* description;
};

std::wstring Wide(const std::string& text) {
    std::wstring wide(text.size(), L'\0');
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      wide.data(), static_cast<int>(wide.size()));
    wide.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return wide;
}

std::string Narrow(const wchar_t* text) {
    std::string narrow;
    for (; *text != 0; ++text) {
        narrow.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
    }
    return narrow;
}

// The built programs, or the installed ones when SYLVORA_PROGRAMS_DIR names their folder
// (the installer test runs this program so).
std::wstring ProgramPath(const char* name) {
    const char* installed = std::getenv("SYLVORA_PROGRAMS_DIR");
    const std::string folder = installed != nullptr ? installed : SYLVORA_BIN_DIR;
    return Wide(folder + "/" + name + ".exe");
}

// The strings of the version resource's US English, Unicode block.
struct VersionInfo {
    std::vector<unsigned char> data;
    std::string Value(const char* key) const {
        void* value = nullptr;
        UINT size = 0;
        const std::wstring path = Wide(std::string("\\StringFileInfo\\040904B0\\") + key);
        if (!VerQueryValueW(data.data(), path.c_str(), &value, &size) || size == 0) {
            return "(missing)";
        }
        return Narrow(static_cast<const wchar_t*>(value));
    }
    VS_FIXEDFILEINFO Fixed() const {
        void* value = nullptr;
        UINT size = 0;
        VS_FIXEDFILEINFO fixed{};
        if (VerQueryValueW(data.data(), L"\\", &value, &size) && size >= sizeof(fixed)) {
            fixed = *static_cast<const VS_FIXEDFILEINFO*>(value);
        }
        return fixed;
    }
};

VersionInfo ReadVersion(const std::wstring& path) {
    VersionInfo info;
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    if (size > 0) {
        info.data.resize(size);
        if (!GetFileVersionInfoW(path.c_str(), 0, size, info.data.data())) {
            info.data.clear();
        }
    }
    return info;
}

// The sizes (width) of the images of the program's icon IDI_ICON1.
std::set<int> IconSizes(const std::wstring& path) {
    std::set<int> sizes;
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (module == nullptr) {
        return sizes;
    }
    if (HRSRC group = FindResourceW(module, L"IDI_ICON1", MAKEINTRESOURCEW(14))) {  // RT_GROUP_ICON
        const auto* bytes =
            static_cast<const unsigned char*>(LockResource(LoadResource(module, group)));
        const DWORD length = SizeofResource(module, group);
        // GRPICONDIR: reserved, type, count (2 bytes each), then 14-byte entries whose
        // first byte is the width (0 for 256).
        if (bytes != nullptr && length >= 6) {
            const int count = bytes[4] | (bytes[5] << 8);
            for (int i = 0; i < count && 6 + 14 * (i + 1) <= static_cast<int>(length); ++i) {
                const int width = bytes[6 + 14 * i];
                sizes.insert(width == 0 ? 256 : width);
            }
        }
    }
    FreeLibrary(module);
    return sizes;
}

std::vector<Program> Programs() {
    std::vector<Program> programs{{"sylvora-cli", "Sylvora command line"}};
    if (SYLVORA_HAS_SIMSTUB) {
        programs.push_back({"sylvora-simstub", "Sylvora stand-in flight simulator"});
    }
    if (SYLVORA_HAS_WINDOW) {
        programs.push_back({"sylvora", "Sylvora, autogen trees for photographic scenery"});
    }
    return programs;
}

}  // namespace

TEST(WindowsResources, EveryProgramCarriesItsVersionDetails) {
    for (const Program& program : Programs()) {
        SCOPED_TRACE(program.name);
        const VersionInfo info = ReadVersion(ProgramPath(program.name));
        ASSERT_FALSE(info.data.empty()) << "no version resource";
        EXPECT_EQ(info.Value("ProductName"), "Sylvora");
        EXPECT_EQ(info.Value("FileDescription"), program.description);
        EXPECT_EQ(info.Value("FileVersion"), SYLVORA_VERSION);
        EXPECT_EQ(info.Value("ProductVersion"), SYLVORA_VERSION);
        EXPECT_EQ(info.Value("OriginalFilename"), std::string(program.name) + ".exe");
        const std::string copyright = info.Value("LegalCopyright");
        EXPECT_EQ(copyright.rfind("Copyright (c) ", 0), 0u) << copyright;
        EXPECT_NE(copyright.find("MIT licence"), std::string::npos) << copyright;
        // The numeric version Explorer sorts by: 0.1.0 is 0,1,0,0.
        unsigned major = 0, minor = 0, patch = 0;
        ASSERT_EQ(std::sscanf(SYLVORA_VERSION, "%u.%u.%u", &major, &minor, &patch), 3);
        const VS_FIXEDFILEINFO fixed = info.Fixed();
        EXPECT_EQ(fixed.dwSignature, 0xFEEF04BDu);
        EXPECT_EQ(fixed.dwFileVersionMS, (major << 16) | minor);
        EXPECT_EQ(fixed.dwFileVersionLS, patch << 16);
    }
}

TEST(WindowsResources, EveryProgramCarriesTheIconInEverySize) {
    const std::set<int> expected{16, 20, 24, 32, 40, 48, 64, 256};
    for (const Program& program : Programs()) {
        SCOPED_TRACE(program.name);
        EXPECT_EQ(IconSizes(ProgramPath(program.name)), expected);
        // Explorer and the taskbar take it as the program's first icon.
        EXPECT_EQ(ExtractIconExW(ProgramPath(program.name).c_str(), -1, nullptr, nullptr, 0), 1u);
    }
}
