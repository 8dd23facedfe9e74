// The textures of a folder: which names are tiles' texture names, the folder's listing
// in name order, and finding a texture whatever the letter case of its name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sylvora {

inline constexpr std::string_view kMsgNotTileName =
    " is not a tile name: a texture's name is the 15 digits of its tile, a season and "
    ".bmp (like 021013210321021Su.bmp)";

// True when the file name of path is a tile's texture name: exactly 15 digits of 0 to 3
// (each holds a bit of the tile's column and one of its row, so a digit 4 to 9 names no
// place: the simulator never asks for it, and the map could not draw it), a season
// suffix (one or more letters, beyond ASCII too: "Su", "Wi", "Été") and ".bmp", letter
// case aside. Only such a texture gets an annotation file ("021013210321021an.agn"): a
// file written for "foo.bmp" would be "an.agn", and one for a name with more digits
// would be another tile's. Every command and the map go by this one rule.
bool IsTileName(std::string_view path);
// path + kMsgNotTileName.
std::string NotTileNameText(std::string_view path);

// Every file of the folder whose name ends in ".bmp" in any letter case, in name order
// (byte order of the names), so runs repeat the same way on every platform; none for a
// folder that does not exist. A folder that cannot be listed (no permission to read it)
// throws SylvoraError: CannotListText.
std::vector<std::string> ListTextures(const std::string& folder);

// Names packed into one text and where each ends: a folder of 100,000 textures takes
// a few megabytes instead of tens (a std::string of a name this long is a heap block of
// its own).
class NameList {
  public:
    // Throws SylvoraError past 4 GB of names.
    void Add(std::string_view name);
    void Reserve(std::size_t names, std::size_t textBytes) {
        ends_.reserve(names);
        text_.reserve(textBytes);
    }
    std::size_t size() const { return ends_.size(); }
    std::size_t TextSize() const { return text_.size(); }
    // Valid while the list lives and does not grow.
    std::string_view operator[](std::size_t i) const;

  private:
    std::string text_;
    std::vector<uint32_t> ends_;
};

// ListTextures, packed.
NameList ListTextureNames(const std::string& folder);

inline constexpr std::string_view kMsgCannotList = "Cannot list the files of ";
// kMsgCannotList + folder + ": " + cause.
std::string CannotListText(std::string_view folder, std::string_view cause);

// The textures of a listed folder, so that a tile's "Su.bmp" is found however its name
// is spelt ("SU.BMP", "su.Bmp"): a file system that tells case apart would not find it
// by the one spelling. Beside the listing (in byte order already) it keeps only the
// order of its names with letters upper-cased, four bytes a name.
class TextureNames {
  public:
    explicit TextureNames(const NameList& listed);
    // The name as it stands in the folder; wanted itself when no spelling of it is there.
    std::string Find(const std::string& wanted) const;

  private:
    const NameList& listed_;
    std::vector<uint32_t> byUpper_;
};

}  // namespace sylvora
