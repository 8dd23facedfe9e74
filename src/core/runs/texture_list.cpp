#include "core/runs/texture_list.h"

#include <algorithm>
#include <filesystem>
#include <numeric>

#include "core/base/file_io.h"
#include "core/base/names.h"
#include "core/base/report.h"

namespace sylvora {

namespace fs = std::filesystem;

namespace {

unsigned char UpperAscii(char c) {
    return static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
}

// Byte order of the names with ASCII letters upper-cased.
bool LessIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return UpperAscii(x) < UpperAscii(y);
    });
}

}  // namespace

bool IsTileName(std::string_view path) {
    const std::string name = FileNamePart(path);
    constexpr std::string_view kBmp = ".bmp";
    if (name.size() <= kTileDigitCount + kBmp.size() || !EndsWithIgnoringCase(name, kBmp) ||
        !std::all_of(name.begin(), name.begin() + kTileDigitCount,
                     [](char c) { return c >= '0' && c <= '3'; })) {
        return false;  // a digit 4 to 9 gives the tile no place on the earth
    }
    // The season: letters only (bytes of characters beyond ASCII count as letters), so
    // that a 16th digit, a blank or a control byte ends the tile name.
    const auto season =
        std::string_view(name).substr(kTileDigitCount, name.size() - kTileDigitCount - kBmp.size());
    return std::all_of(season.begin(), season.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
               static_cast<unsigned char>(c) >= 0x80;
    });
}

std::string NotTileNameText(std::string_view path) {
    return std::string(path) + std::string(kMsgNotTileName);
}

std::string CannotListText(std::string_view folder, std::string_view cause) {
    return std::string(kMsgCannotList) + std::string(folder) + ": " + std::string(cause);
}

void NameList::Add(std::string_view name) {
    if (text_.size() + name.size() > UINT32_MAX) {
        throw SylvoraError("Too many names to list: more than 4 GB of them");
    }
    text_.append(name);
    ends_.push_back(static_cast<uint32_t>(text_.size()));
}

std::string_view NameList::operator[](std::size_t i) const {
    const uint32_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(text_).substr(begin, ends_[i] - begin);
}

NameList ListTextureNames(const std::string& folder) {
    NameList found;
    std::error_code ec;
    fs::directory_iterator it(PathFromUtf8(folder), ec);
    // A folder that cannot be read (no read permission) would otherwise look empty, and
    // a run in it would report success having looked at nothing.
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        std::error_code typeError;
        if (!entry.is_regular_file(typeError)) {
            continue;
        }
        const std::string name = Utf8FromPath(entry.path().filename());
        if (EndsWithIgnoringCase(name, ".bmp")) {
            found.Add(name);
        }
    }
    if (ec && ec != std::errc::no_such_file_or_directory) {
        throw SylvoraError(CannotListText(folder, ec.message()));
    }
    std::vector<uint32_t> order(found.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(),
              [&](uint32_t a, uint32_t b) { return found[a] < found[b]; });
    NameList sorted;
    sorted.Reserve(found.size(), found.TextSize());
    for (const uint32_t i : order) {
        sorted.Add(found[i]);
    }
    return sorted;
}

std::vector<std::string> ListTextures(const std::string& folder) {
    const NameList names = ListTextureNames(folder);
    std::vector<std::string> list;
    list.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        list.emplace_back(names[i]);
    }
    return list;
}

TextureNames::TextureNames(const NameList& listed) : listed_(listed), byUpper_(listed.size()) {
    std::iota(byUpper_.begin(), byUpper_.end(), 0u);
    // Stable: of the spellings of one name, the first in name order is found.
    std::stable_sort(byUpper_.begin(), byUpper_.end(), [&](uint32_t a, uint32_t b) {
        return LessIgnoringAsciiCase(listed_[a], listed_[b]);
    });
}

std::string TextureNames::Find(const std::string& wanted) const {
    std::size_t low = 0, high = listed_.size();
    while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        if (listed_[mid] < wanted) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    if (low < listed_.size() && listed_[low] == wanted) {
        return wanted;
    }
    const auto it = std::lower_bound(
        byUpper_.begin(), byUpper_.end(), wanted,
        [&](uint32_t i, const std::string& w) { return LessIgnoringAsciiCase(listed_[i], w); });
    if (it != byUpper_.end() && !LessIgnoringAsciiCase(wanted, listed_[*it])) {
        return std::string(listed_[*it]);
    }
    return wanted;
}

}  // namespace sylvora
