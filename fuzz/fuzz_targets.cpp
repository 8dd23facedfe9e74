/*
 * Fuzz harness bodies, each of which takes the raw input bytes, drives one reader, decoder or
 * engine path with them, and throws FuzzCheckFailure through Fail or Check when a property breaks.
 * Harnesses that need files write the input into their own subfolder of one scratch folder per
 * process; that folder is made on first use and removed when its static owner is destroyed. Reused
 * state (the workspace, planter, lean tile and bit planes) lives in statics, and the workspace is
 * reset from a pristine copy for each input. Most harnesses compare a reader with a plain
 * re-derivation or a second reader of the same bytes, then write what was read and read it back.
 * FuzzTargets maps harness names to these bodies.
 */
#include "fuzz_targets.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#ifdef _WIN32
#include <process.h>
// The process id names the scratch folder, so Windows' _getpid stands in under the POSIX name.
#define getpid _getpid
#else
#include <unistd.h>
#endif

#include "core/base/file_io.h"
#include "core/base/names.h"
#include "core/base/report.h"
#include "core/engine.h"
#include "core/files/agn.h"
#include "core/files/detector_file.h"
#include "core/files/settings.h"
#include "core/files/tile_register.h"
#include "core/link/sim_link.h"
#include "core/tile/planter.h"
#include "core/tile/preview.h"
#include "core/tile/texture.h"
#include "core/tile/tile_kernels.h"
#include "core/tile/workspace.h"
#include "core/vector/vector_files.h"
#include "core/vector/vector_layer.h"
#include "core/vector/vector_rules.h"

#ifndef SYLVORA_SAMPLES_DIR
#error "SYLVORA_SAMPLES_DIR must name the folder of the sample textures"
#endif

namespace sylvora::fuzz {

namespace {

namespace fs = std::filesystem;

// Throwing lets a broken property leave the harness body, where the entry point counts anything
// that escapes as a finding.
[[noreturn]] void Fail(const std::string& what) {
    throw FuzzCheckFailure(what);
}

// Takes a C string, so a passing check builds no std::string; only Fail, on failure, builds one.
void Check(bool ok, const char* what) {
    if (!ok) {
        Fail(what);
    }
}

// Suffix for failure messages; for example, At(6, 251) gives " at 6,251".
std::string At(int x, int y) {
    return " at " + std::to_string(x) + "," + std::to_string(y);
}

// A refusal must name the file it refused.
void CheckNames(const SylvoraError& error, const std::string& path) {
    // A plain substring search: the message passes if the full path appears anywhere in it.
    if (std::string_view(error.what()).find(path) == std::string_view::npos) {
        Fail("the error \"" + std::string(error.what()) + "\" does not name " + path);
    }
}

// Owns one folder per process, named by the pid, so parallel fuzzing processes that share a base
// folder never write into each other's files.
class ScratchFolder {
  public:
    ScratchFolder() {
        fs::path base;
        // Base folder: SYLVORA_FUZZ_TMP when set and non-empty, else /dev/shm when it is a
        // directory (memory-backed on Linux), else the system temp folder.
        if (const char* env = std::getenv("SYLVORA_FUZZ_TMP"); env && *env) {
            base = env;
        } else if (std::error_code ec; fs::is_directory("/dev/shm", ec)) {
            base = "/dev/shm";
        } else {
            base = fs::temp_directory_path();
        }
        // For example, pid 4242 gives <base>/sylvora-fuzz-4242.
        path_ = base / ("sylvora-fuzz-" + std::to_string(::getpid()));
        fs::create_directories(path_);
        // Kept as UTF-8 text because the harnesses build their paths with JoinPath on strings.
        text_ = Utf8FromPath(path_);
    }
    // The error_code overload keeps the destructor from throwing if removal fails.
    ~ScratchFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    // Not copyable: two copies would both remove the same folder.
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& Text() const { return text_; }

  private:
    fs::path path_;
    std::string text_;
};

// A folder of the scratch folder for one harness, made on first use.
std::string Subfolder(std::string_view name) {
    // create_directories succeeds on an existing folder, so repeat calls are harmless; callers
    // also keep the result in a function-local static, so it is computed once per harness.
    const std::string folder = JoinPath(FuzzScratchFolder(), name);
    fs::create_directories(PathFromUtf8(folder));
    return folder;
}

void WriteBytes(const std::string& path, Bytes data) {
    // trunc matters because the same path is rewritten for every input; without it a shorter input
    // would keep the tail of a longer earlier one.
    std::ofstream out(PathFromUtf8(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
    // Closing before testing good() also catches a failure during the final flush.
    out.close();
    if (!out.good()) {
        Fail("cannot write the scratch file " + path);
    }
}

void RemoveFile(const std::string& path) {
    // The error_code overload makes removing a file that is not there a no-op instead of an
    // exception.
    std::error_code ec;
    fs::remove(PathFromUtf8(path), ec);
}

// Reads the input piece by piece; past its end every read gives zeros and empty texts,
// so any input is a whole script.
class InputReader {
  public:
    explicit InputReader(Bytes data) : data_(data) {}

    // at_ only grows by what is actually there, so it never passes the end; Empty is the loop
    // condition for scripts.
    bool Empty() const { return at_ >= data_.size(); }
    // Past the end this returns 0 without advancing, which is how a truncated script still runs to
    // completion.
    uint8_t Byte() { return Empty() ? 0 : data_[at_++]; }
    uint16_t U16() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
    uint32_t U32() { return U16() | static_cast<uint32_t>(U16()) << 16; }
    uint64_t U64() { return U32() | static_cast<uint64_t>(U32()) << 32; }
    // A text of a length byte's worth of characters, cut short by the end of the input.
    std::string Text(std::size_t maxLength = 255) {
        const std::size_t wanted = std::min<std::size_t>(Byte(), maxLength);
        // The inner min guards the subtraction from wrapping, though at_ cannot exceed the size.
        const std::size_t n = std::min(wanted, data_.size() - std::min(at_, data_.size()));
        std::string text(reinterpret_cast<const char*>(data_.data()) + at_, n);
        at_ += n;
        return text;
    }

  private:
    Bytes data_;
    std::size_t at_ = 0;
};

// ---- Textures ----

// The block format decoded the plainest way: per texel, per channel, straight from the
// layout. Transparent texels get no colour here: only the mask says what they are.
struct PlainBlock {
    // Colours in texel order i = 4 * row + column; transparent texels stay 0.
    std::array<uint32_t, 16> Pixels{};
    // Bit i is set when texel i is transparent; Transparent is the number of set bits.
    uint32_t TransparentMask = 0;
    int Transparent = 0;
};

// Plain DXT1: two little-endian RGB565 end colours, then 32 bits holding a 2-bit index per texel,
// texel i taking bits 2i and 2i+1.
PlainBlock DecodePlainBlock(const uint8_t* b) {
    const unsigned c0 = b[0] | b[1] << 8;
    const unsigned c1 = b[2] | b[3] << 8;
    const unsigned indices = b[4] | b[5] << 8 | b[6] << 16 | static_cast<unsigned>(b[7]) << 24;
    // Channels are widened by shifting only, so 0xFFFF expands to 248,252,248, not 255; the
    // decoder under test must use the same widening.
    const unsigned channel0[3] = {(c0 >> 11) * 8, ((c0 >> 5) & 63) * 4, (c0 & 31) * 8};
    const unsigned channel1[3] = {(c1 >> 11) * 8, ((c1 >> 5) & 63) * 4, (c1 & 31) * 8};
    PlainBlock block;
    for (int i = 0; i < 16; ++i) {
        const unsigned index = (indices >> (2 * i)) & 3;
        // Index 3 means transparent only in the three-colour mode, where c0 <= c1; this includes
        // c0 == c1.
        if (index == 3 && c0 <= c1) {
            block.TransparentMask |= 1u << i;
            ++block.Transparent;
            continue;
        }
        unsigned rgb[3];
        for (int ch = 0; ch < 3; ++ch) {
            const unsigned a = channel0[ch], z = channel1[ch];
            switch (index) {
                case 0:
                    rgb[ch] = a;
                    break;
                case 1:
                    rgb[ch] = z;
                    break;
                case 2:
                    // In four-colour mode index 2 is two thirds of the way to c0, in three-colour
                    // mode the midpoint: with a = 248 and z = 0 that gives 165 or 124.
                    rgb[ch] = c0 > c1 ? (2 * a + z) / 3 : (a + z) / 2;
                    break;
                default:
                    // Only index 3 in four-colour mode reaches here: one third a, two thirds z.
                    rgb[ch] = (a + 2 * z) / 3;
                    break;
            }
        }
        block.Pixels[static_cast<std::size_t>(i)] = MakePixel(rgb[0], rgb[1], rgb[2]);
    }
    return block;
}

// Checks the work images of a decode against the blocks, texel by texel.
void CheckDecodedImages(const uint8_t* blocks, const Workspace& ws, RunMode mode) {
    const WorkImages& img = ws.Images;
    // Straight at the pixels: this runs for every texel of every input.
    const uint32_t* texture = img.TextureBitmap.Pixels().data();
    const uint32_t* water = img.WaterBitmap.Pixels().data();
    const uint32_t* backup = img.WaterBackupBitmap.Pixels().data();
    const uint32_t* scan = img.ScanBitmap.Pixels().data();
    const uint32_t* plant = img.PlantBitmap.Pixels().data();
    uint32_t transparent = 0;
    // 4096 blocks of 8 bytes form a 64-by-64 grid of 4x4 texels, covering the 256-by-256 image.
    for (int k = 0; k < 4096; ++k) {
        const uint8_t* block = blocks + 8 * k;
        const PlainBlock plain = DecodePlainBlock(block);
        std::array<uint32_t, 16> pixels{};
        uint32_t mask = 0;
        const int count = DecodeBlock(block, pixels, mask);
        // DecodeBlock, under test, must report exactly the plain decoder's transparent texels and
        // count.
        if (count != plain.Transparent || mask != plain.TransparentMask) {
            Fail("DecodeBlock's transparent texels differ from the indices, block " +
                 std::to_string(k));
        }
        transparent += static_cast<uint32_t>(count);
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) {
                const int i = 4 * r + c;
                // Block k sits in column k % 64 and block row k / 64, with rows flipped so the
                // first blocks land at the bottom; k = 65, r = 0, c = 2 gives x = 6, y = 251.
                const int x = 4 * (k % 64) + c;
                const int y = 255 - (4 * (k / 64) + r);
                const std::size_t at = static_cast<std::size_t>(y) * Image32::kWidth + x;
                const bool clear = (plain.TransparentMask >> i) & 1;
                // Transparent texels show black in batch runs and the tiled water pattern
                // otherwise, sampled at x and y modulo the pattern's size.
                const uint32_t background =
                    mode == RunMode::Batch ? kBlack
                                           : WaterTilePixel(x % kWaterTileSize, y % kWaterTileSize);
                const uint32_t want =
                    clear ? background : plain.Pixels[static_cast<std::size_t>(i)];
                // DecodeBlock's own colour is checked for opaque texels only, since the plain
                // decode leaves transparent ones unset.
                if (!clear && pixels[static_cast<std::size_t>(i)] != want) {
                    Fail("DecodeBlock's colour differs from the plain decoder" + At(x, y));
                }
                if (texture[at] != want) {
                    Fail("TextureBitmap differs from the blocks" + At(x, y));
                }
                // Both the water map and its backup are white exactly where the block is
                // transparent and black elsewhere.
                const uint32_t waterWant = clear ? kWhite : kBlack;
                if (water[at] != waterWant || backup[at] != waterWant) {
                    Fail("the water maps differ from the blocks" + At(x, y));
                }
                if (scan[at] != kWhite || plant[at] != kWhite) {
                    Fail("ScanBitmap or PlantBitmap is not white after a decode" + At(x, y));
                }
            }
        }
    }
    // The workspace's count must equal the total over all 4096 blocks.
    if (ws.TransparentCount != transparent) {
        Fail("TransparentCount differs from the blocks");
    }
}

// The work images after a read that refused the file must be those before it.
bool SameImages(const WorkImages& a, const WorkImages& b) {
    // Compares all six work images pixel by pixel.
    return a.TextureBitmap == b.TextureBitmap && a.ScanBitmap == b.ScanBitmap &&
           a.PlantBitmap == b.PlantBitmap && a.WaterBitmap == b.WaterBitmap &&
           a.WaterBackupBitmap == b.WaterBackupBitmap && a.MaskBitmap == b.MaskBitmap;
}

// Reused between inputs (a fresh workspace costs more than a decode), copied from a
// pristine one each time so that no input sees what an earlier one left.
Workspace& FreshWorkspace() {
    // Built once; the assignment below copies it on every call, so each input starts from a
    // default workspace. Every call returns the same object, so a reference obtained earlier sees
    // the reset.
    static const Workspace pristine;
    static Workspace ws;
    ws = pristine;
    return ws;
}

// ---- Annotation files ----

// Records compared by their bytes in the file, so that NaNs compare too.
std::vector<uint8_t> HouseBytes(std::span<const AgnHouse> houses) {
    // Encodes the houses behind an empty header and drops the fixed-size part, leaving only the
    // record bytes; byte comparison treats identical NaN fields as equal, which == on doubles
    // would not.
    std::vector<uint8_t> bytes = EncodeAgn(AgnHeader{}, houses, {});
    return {bytes.begin() + static_cast<std::ptrdiff_t>(kAgnFixedSize), bytes.end()};
}
std::vector<uint8_t> VegBytes(std::span<const AgnVegRect> vegRects) {
    std::vector<uint8_t> bytes = EncodeAgn(AgnHeader{}, {}, vegRects);
    return {bytes.begin() + static_cast<std::ptrdiff_t>(kAgnFixedSize), bytes.end()};
}

// Decodes bytes; nullopt after a refusal, which must name the file.
std::optional<AgnData> TryDecodeAgn(Bytes data, const std::string& fileName) {
    // A successful decode returns the data; a SylvoraError must name fileName, or CheckNames fails
    // the run.
    try {
        AgnData decoded = DecodeAgn(data, fileName);
        return decoded;
    } catch (const SylvoraError& error) {
        CheckNames(error, fileName);
        return std::nullopt;
    }
}

// A decoded file as it must be: counts that match the lists, and the same bytes back.
void CheckAgnData(const AgnData& data, Bytes original) {
    // Every count must be non-negative and equal to the size of its list, including the
    // description's length.
    const AgnHeader& h = data.Header;
    Check(h.HouseCount >= 0 && static_cast<std::size_t>(h.HouseCount) == data.Houses.size() &&
              h.VegCount >= 0 && static_cast<std::size_t>(h.VegCount) == data.VegRects.size() &&
              h.DescriptionLength >= 0 &&
              static_cast<std::size_t>(h.DescriptionLength) == h.Description.size(),
          "a decoded file's counts differ from its lists");
    // std::equal with four iterators also requires equal lengths, so any byte that DecodeAgn
    // accepted but did not keep makes this fail.
    const std::vector<uint8_t> encoded = EncodeAgn(h, data.Houses, data.VegRects);
    Check(std::equal(encoded.begin(), encoded.end(), original.begin(), original.end()),
          "EncodeAgn does not give back the bytes that DecodeAgn read");
}

// ---- Simulator link ----

// A transport whose every answer comes from the input; it checks how the link uses it.
class ScriptedTransport final : public SimTransport {
  public:
    // Holds a reference: the reader must outlive the transport, and every answer consumes input
    // from it.
    explicit ScriptedTransport(InputReader& input) : input_(input) {}

    // The message id comes from the input and may be 0; SendRequest then rejects any request, so
    // the link must not send one after a zero id.
    uint32_t RegisterMessageName(std::string_view name) override {
        Check(name == kSimMessageName, "the link registers another message name");
        return input_.U32();
    }
    SimWindowHandle FindWindowOfClass(std::string_view className) override {
        Check(className == kSimWindowClass, "the link looks for another window class");
        // The handle is 64 input bits and may be 0, which SendRequest also treats as no
        // connection.
        return static_cast<SimWindowHandle>(input_.U64());
    }
    int64_t SendRequest(SimWindowHandle window, uint32_t message, uint32_t wParam,
                        uint32_t lParam) override {
        Check(window != 0 && message != 0, "a request went out without a connection");
        // Only two request kinds are allowed: a value request whose lParam fits 16 bits, and a
        // version request with lParam 0.
        Check((wParam == kSimValueRequest && lParam <= 0xFFFF) ||
                  (wParam == kSimVersionRequest && lParam == 0),
              "a request that the module does not know");
        // Recorded so that ReadGlobalAtomName can demand the atom named by the low 16 bits of the
        // latest reply.
        lastReply = static_cast<int64_t>(input_.U64());
        ++requests;
        return lastReply;
    }
    std::string ReadGlobalAtomName(uint16_t atom) override {
        Check(atom == static_cast<uint16_t>(lastReply),
              "the link reads an atom that the reply did not name");
        atomRead = atom;
        // The atom's text comes from the input, capped at kSimMaxAtomName characters, and is kept
        // for the LastAnswer check.
        atomText = input_.Text(kSimMaxAtomName);
        return atomText;
    }
    void DeleteGlobalAtom(uint16_t atom) override {
        // The link may delete only the atom it just read, and only if its text was non-empty;
        // clearing atomRead makes a second delete of it fail.
        Check(atomRead == atom && !atomText.empty(),
              "the link deletes an atom that it did not read");
        atomRead.reset();
        ++deleted;
    }

    // These public fields are read by FuzzSimLink after each operation; atomText is cleared there
    // before each one.
    int64_t lastReply = 0;
    int requests = 0;
    int deleted = 0;
    std::optional<uint16_t> atomRead;
    std::string atomText;

  private:
    InputReader& input_;
};

// Accepts either case; returns -1 for anything that is not a hex digit.
int HexValue(char c) {
    const std::string_view digits = "0123456789ABCDEF";
    const std::size_t upper = digits.find(c);
    if (upper != std::string_view::npos) {
        return static_cast<int>(upper);
    }
    const std::size_t lower = std::string_view("0123456789abcdef").find(c);
    return lower == std::string_view::npos ? -1 : static_cast<int>(lower);
}

// Byte i of the result must come from characters 2i and 2i+1 of the text.
void CheckHexPairs(std::string_view text) {
    const std::string bytes = DecodeHexPairs(text);
    // The output is bounded by the atom limit and by half the text's length.
    Check(bytes.size() <= kSimMaxAtomName && bytes.size() * 2 <= text.size(),
          "DecodeHexPairs gives more bytes than the text holds");
    std::size_t i = 0;
    for (; i < bytes.size(); ++i) {
        const int high = HexValue(text[2 * i]), low = HexValue(text[2 * i + 1]);
        Check(high >= 0 && low >= 0 && static_cast<uint8_t>(bytes[i]) == high * 16 + low,
              "DecodeHexPairs decodes a pair wrongly");
    }
    // It stops only at a pair that is not two digits, at the end, or at the limit.
    const bool atEnd = 2 * i + 1 >= text.size();
    const bool atLimit = i == kSimMaxAtomName;
    Check(atEnd || atLimit || HexValue(text[2 * i]) < 0 || HexValue(text[2 * i + 1]) < 0,
          "DecodeHexPairs stops before a pair of hex digits");
}

// Escaped text is printable ASCII only and reads back as the text itself.
void CheckEscaped(std::string_view text) {
    const std::string shown = EscapeControlBytes(text);
    std::string back;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const char c = shown[i];
        Check(c >= 0x20 && c < 0x7F, "escaped text holds a byte outside printable ASCII");
        if (c != '\\') {
            back.push_back(c);
            continue;
        }
        Check(i + 1 < shown.size(), "escaped text ends in a lone backslash");
        if (shown[i + 1] == '\\') {
            back.push_back('\\');
            ++i;
            continue;
        }
        Check(shown[i + 1] == 'x' && i + 3 < shown.size() && HexValue(shown[i + 2]) >= 0 &&
                  HexValue(shown[i + 3]) >= 0,
              "a backslash in escaped text starts neither \\\\ nor \\xNN");
        // HexValue accepts both cases here, so the check does not fix which case the escaper
        // writes.
        back.push_back(static_cast<char>(HexValue(shown[i + 2]) * 16 + HexValue(shown[i + 3])));
        i += 3;
    }
    Check(back == text, "escaped text does not read back as the text");
}

// A refusal is checked by re-deriving malformedness; an acceptance is checked by the head and the
// tail.
void CheckSimVersion(std::string_view text) {
    SimVersion version;
    try {
        version = ParseSimVersion(text);
    } catch (const SylvoraError&) {
        // Refused: the text is shorter than 14 characters or a number is no hex number.
        const auto field = [&](std::size_t at) {
            // min clamps the offset so substr cannot throw on a short text; the fields are up to 8
            // characters from offsets 5 and 13.
            return text.substr(std::min(at, text.size()), 8);
        };
        // For example, a 10-character text has an empty field at 13, so a refusal is expected.
        bool bad = field(5).empty() || field(13).empty();
        for (const std::string_view f : {field(5), field(13)}) {
            for (const char c : f) {
                bad = bad || HexValue(c) < 0;
            }
        }
        Check(bad, "ParseSimVersion refuses a well-formed answer");
        return;
    }
    Check(version.Head == text.substr(0, 5), "the version's head is not its first five characters");
    // The tail starts at offset 21, after the head and two 8-character numbers, and is empty for
    // texts of 21 characters or fewer.
    Check(version.Tail == (text.size() > 21 ? text.substr(21) : std::string_view()),
          "the version's tail is not what follows the numbers");
}

}  // namespace

// The folder is created on the first call and removed when this static is destroyed at program
// exit.
const std::string& FuzzScratchFolder() {
    static const ScratchFolder folder;
    return folder.Text();
}

void FuzzTexture(Bytes data) {
    // The parity of the input length picks the mode, so both the batch and the single-tile decode
    // get inputs: odd means Batch.
    const RunMode mode = data.size() % 2 ? RunMode::Batch : RunMode::Single;

    // The file reader: what it accepts, the reason it gives, and nothing changed when
    // it refuses.
    static const std::string folder = Subfolder("texture");
    // The name must carry the tile digits that the check below expects in TileDigits.
    const std::string path = JoinPath(folder, "013001010101000Su.bmp");
    WriteBytes(path, data);
    Workspace& ws = FreshWorkspace();
    // A default workspace, equal to the pristine copy FreshWorkspace starts from, so a refused
    // read must leave ws equal to it.
    static const Workspace before;
    CollectMessages messages;
    NullProgress progress;
    // Preset to Missing, which is never the expected status, so a reader that forgets to set the
    // status fails the comparison.
    TextureStatus status = TextureStatus::Missing;
    const bool read = ReadTexture(ws, path, messages, progress, &status, mode);

    // Inputs too short to hold a signature cannot be ruled out by it: under 2 bytes counts as BMP
    // and under 34 as DXT1, so a 20-byte input starting with BM expects TooShort.
    const bool bmp = data.size() < 2 || (data[0] == 'B' && data[1] == 'M');
    const bool dxt1 = data.size() < 34 || std::memcmp(&data[30], "DXT1", 4) == 0;
    const TextureStatus expected = !bmp                                ? TextureStatus::NotBmp
                                   : !dxt1                             ? TextureStatus::NotDxt1
                                   : data.size() < kMinTextureFileSize ? TextureStatus::TooShort
                                                                       : TextureStatus::Ok;
    Check(status == expected, "ReadTexture gives another reason than the bytes call for");
    Check(read == (expected == TextureStatus::Ok), "ReadTexture's result and status disagree");
    if (read) {
        Check(messages.texts.empty(), "a texture that was read showed a message");
        // The digits are the file name minus its suffix, and the folder is the harness's own.
        Check(ws.AutoTex.Loaded && ws.AutoTex.TileDigits == "013001010101000" &&
                  ws.AutoTex.Folder == folder,
              "a texture that was read is not the current one");
        CheckDecodedImages(data.data() + kTextureHeaderSize, ws, mode);
        return;
    }
    // A refusal shows exactly one message.
    Check(messages.texts.size() == 1, "a refused texture shows one message");
    Check(SameImages(ws.Images, before.Images) && ws.TransparentCount == 0 && !ws.AutoTex.Loaded,
          "a refused texture changed the workspace");

    // A refused file decodes nothing, so the decoder gets the bytes directly: the block
    // data of a whole file, or the input repeated to the size of the block data.
    std::vector<uint8_t> blocks(kBlockDataSize, 0);
    // A whole file gives its block data; a short non-empty input is tiled (for "abc": a, b, c, a,
    // b, c...); an empty one leaves all zeros.
    if (data.size() >= kMinTextureFileSize) {
        std::copy_n(data.begin() + kTextureHeaderSize, kBlockDataSize, blocks.begin());
    } else if (!data.empty()) {
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            blocks[i] = data[i % data.size()];
        }
    }
    // The decoder therefore sees every input, even those the reader refuses.
    DecodeDXT1(blocks, ws, mode);
    CheckDecodedImages(blocks.data(), ws, mode);
}

void FuzzAgn(Bytes data) {
    static const std::string folder = Subfolder("agn");
    const std::string path = JoinPath(folder, "013001010101000an.agn");
    const std::optional<AgnData> decoded = TryDecodeAgn(data, path);
    if (decoded) {
        CheckAgnData(*decoded, data);
    }

    // The file reader agrees with the decoder.
    WriteBytes(path, data);
    // A file that is there must be read or refused by name; returning nullopt for it fails the
    // run.
    std::optional<AgnData> read;
    try {
        read = ReadAgn(path);
        Check(read.has_value(), "ReadAgn does not find a file that is there");
    } catch (const SylvoraError& error) {
        CheckNames(error, path);
    }
    // The file reader and the in-memory decoder must both accept or both refuse the same bytes.
    Check(read.has_value() == decoded.has_value(), "ReadAgn and DecodeAgn disagree");
    if (!read) {
        return;
    }
    CheckAgnData(*read, data);

    // What an open does with a file: old trees, house outlines, the settings shown, and
    // the preview of them; then the first half of a save from that state.
    Workspace& ws = FreshWorkspace();
    // ApplyAgn consumes the read copy; decoded is kept for the comparisons below.
    ApplyAgn(ws, std::move(*read));
    OldTreesFromRecords(ws);
    OutlinesFromHouses(ws);
    // Exactly one old tree per vegetation record and one outline per house record.
    Check(ws.AutoTex.OldTrees.size() == decoded->VegRects.size() &&
              ws.AutoTex.OldHouses.size() == decoded->Houses.size(),
          "an old tree or house outline per record");
    for (const OldTreeRect& tree : ws.AutoTex.OldTrees) {
        Check(
            tree.Left <= 65535 && tree.Top <= 65535 && tree.Right <= 65535 && tree.Bottom <= 65535,
            "an old tree lies outside 0..65535");
    }
    // Reused between inputs; drawing is run only so that a crash or sanitizer report surfaces, and
    // its pixels are not checked.
    static PreviewImage preview;
    DrawTrees(preview, ws, true);
    DrawHouses(preview, ws.AutoTex.OldHouses);

    const HeaderOptions shown = SettingsFromHeader(ws.AgnHeader);
    std::vector<uint8_t> built;
    try {
        // Any file the decoder accepts, saved with the settings its header shows and old trees
        // preserved, must build without error.
        built = BuildAgnFile(ws, shown, true);
    } catch (const SylvoraError& error) {
        Fail(std::string("the settings shown for a file cannot be saved: ") + error.what());
    }
    // Not guarded: if DecodeAgn refuses its own output, the error escapes the harness and is
    // reported as a finding.
    const AgnData rebuilt = DecodeAgn(built, path);
    Check(HouseBytes(rebuilt.Houses) == HouseBytes(decoded->Houses),
          "a save does not keep the file's houses");
    Check(VegBytes(rebuilt.VegRects) == VegBytes(decoded->VegRects),
          "a save with old trees preserved does not keep the file's vegetation");
    // All four floor settings must survive the save.
    Check(rebuilt.Header.Floors1to2 == decoded->Header.Floors1to2 &&
              rebuilt.Header.Floors3to5 == decoded->Header.Floors3to5 &&
              rebuilt.Header.Floors6to8 == decoded->Header.Floors6to8 &&
              rebuilt.Header.Floors8to12 == decoded->Header.Floors8to12,
          "a save does not keep the file's house floors");
}

void FuzzAgnOpenBuildSave(Bytes data) {
    // The open tile: a sample texture with woods and a river, copied once.
    static const std::string folder = [] {
        const std::string f = Subfolder("open-build-save");
        fs::copy_file(PathFromUtf8(JoinPath(SYLVORA_SAMPLES_DIR, "013001010101003Su.bmp")),
                      PathFromUtf8(JoinPath(f, "013001010101003Su.bmp")),
                      fs::copy_options::overwrite_existing);
        return f;
    }();
    const std::string texture = JoinPath(folder, "013001010101003Su.bmp");
    const std::string agn = JoinPath(folder, "013001010101003an.agn");
    // The register is removed for each input, so the final check sees only the tile this save
    // registers.
    RemoveFile(JoinPath(folder, kRegisterFileName));
    WriteBytes(agn, data);
    const std::optional<AgnData> original = TryDecodeAgn(data, agn);

    Engine engine;
    CollectMessages messages;
    NullProgress progress;
    OpenedTexture opened;
    // A throwing open is allowed only for an annotation file that does not decode, must name that
    // file, and must leave no records.
    try {
        opened = engine.Open(texture, messages, progress);
    } catch (const SylvoraError& error) {
        CheckNames(error, agn);
        Check(!original, "the open refuses an annotation file that decodes");
        Check(engine.Tile().AgnHouses.empty() && engine.Tile().AgnVegRects.empty() &&
                  engine.Tile().AutoTex.OldTrees.empty(),
              "a refused annotation file left records behind");
        return;
    }
    if (!original) {
        // The texture is current, its annotation file named as unreadable, and it is not
        // replaced without the user's word.
        Check(opened.Read && !opened.AgnRead, "an undecodable annotation file counts as read");
        Check(engine.UnreadableAgnFile().has_value() && engine.UnreadableAgnFile()->File == agn,
              "an undecodable annotation file is not named as unreadable");
        Check(engine.Tile().AgnHouses.empty() && engine.Tile().AgnVegRects.empty() &&
                  engine.Tile().AutoTex.OldTrees.empty(),
              "an undecodable annotation file left records behind");
        PreviewPicture preview;
        engine.Build(progress, messages, preview);
        // Without consent the save must refuse, and the check below confirms the file is byte for
        // byte unchanged.
        Check(!engine.Save(messages), "an unreadable annotation file was replaced unasked");
        Check(ReadWholeFile(agn, kMaxAgnFileSize) == std::vector<uint8_t>(data.begin(), data.end()),
              "a refused save changed the unreadable annotation file");
        return;
    }
    Check(opened.Read && opened.AgnRead, "the open did not read the texture and its file");
    // The open sets the preserve flag; it must be on whenever the file holds vegetation.
    const bool preserve = engine.Planting().PreserveOldTrees;
    Check(preserve || original->VegRects.empty(),
          "\"Preserve old trees\" is not checked for a file with vegetation");

    PreviewPicture preview;
    engine.Build(progress, messages, preview);
    preview.PaintTexture(engine.Tile());
    preview.DrawTrees(engine.Tile(), preserve);
    preview.DrawHouses(engine.Tile());

    bool saved = false;
    try {
        // Houses may leave no room for a tree: the save is agreed to all the same.
        SaveConsent consent;
        // Consenting to a save without trees keeps a tile whose houses leave no room from being
        // refused.
        consent.WithoutTrees = true;
        saved = engine.Save(messages, consent);
    } catch (const SylvoraError& error) {
        Fail(std::string("the save of an opened file fails: ") + error.what());
    }
    Check(saved, "the save of an opened tile was refused");
    const std::optional<AgnData> written = ReadAgn(agn);
    Check(written.has_value(), "the saved file is not there");
    Check(HouseBytes(written->Houses) == HouseBytes(original->Houses),
          "the saved file does not keep the houses");
    // Saved vegetation equals the kept old records, when preserved, followed by the planted trees.
    const std::size_t kept = preserve ? original->VegRects.size() : 0;
    Check(written->VegRects.size() == kept + engine.Tile().AutoTex.TreeRects.size(),
          "the saved file does not hold the old and the planted trees");
    // When preserving, the first kept records must be byte-identical to the original vegetation.
    Check(VegBytes(std::span(written->VegRects).first(kept)) == VegBytes(original->VegRects) ||
              !preserve,
          "the saved file does not keep the old trees first");
    TileRegister fresh;
    NullMessages quiet;
    // The register is read fresh from disk and must list exactly one tile.
    Check(fresh.ReadRegister(folder, quiet) && fresh.Record().Tiles.size() == 1,
          "the saved file is not the one tile of the register");
}

void FuzzRegister(Bytes data) {
    static const std::string folder = Subfolder("register");
    const std::string file = JoinPath(folder, kRegisterFileName);
    WriteBytes(file, data);

    // The tiles as the layout gives them: 8 bytes each from offset 8, a partial last one
    // zero-extended.
    std::vector<int64_t> tiles;
    // Example: a 21-byte input gives two tiles, bytes 8..15 and then bytes 16..20 zero-extended.
    for (std::size_t at = kRegisterHeaderSize; at < data.size(); at += 8) {
        uint64_t value = 0;
        for (std::size_t i = 0; i < 8 && at + i < data.size(); ++i) {
            value |= static_cast<uint64_t>(data[at + i]) << (8 * i);
        }
        tiles.push_back(static_cast<int64_t>(value));
    }
    // The count field is bytes 4..7, little-endian and signed, compared against the number of
    // tiles derived above.
    const bool countMatches =
        data.size() >= kRegisterHeaderSize &&
        static_cast<int64_t>(static_cast<int32_t>(data[4] | data[5] << 8 | data[6] << 16 |
                                                  static_cast<uint32_t>(data[7]) << 24)) ==
            static_cast<int64_t>(tiles.size());
    const bool signature = data.size() >= 4 && std::memcmp(data.data(), "SY01", 4) == 0;

    // The strict reader.
    {
        TileRegister reg;
        CollectMessages messages;
        // The strict reader must accept exactly when the signature matches, read the tiles above,
        // and show one message only when the count disagrees.
        const bool read = reg.ReadRegister(folder, messages);
        Check(read == signature, "ReadRegister's verdict on the signature is wrong");
        if (read) {
            Check(reg.Record().Tiles == tiles, "ReadRegister reads other tiles");
            Check(messages.texts.size() == (countMatches ? 0u : 1u),
                  "ReadRegister's size message does not follow the count");
        }
    }

    // The loader, then one more tile.
    TileRegister reg;
    CollectMessages messages;
    std::string workingFolder;
    // Given a texture path inside the folder, the loader must accept it and make that folder the
    // working one.
    Check(reg.LoadRegister(JoinPath(folder, "013001010101000Su.bmp"), workingFolder, messages),
          "LoadRegister refuses a folder that is there");
    Check(workingFolder == folder, "LoadRegister does not make its folder the working one");
    Check(reg.Record().Tiles == tiles, "LoadRegister reads other tiles");
    Check(messages.texts.size() == (countMatches ? 0u : 1u),
          "LoadRegister's size message does not follow the count");

    // The tile number expected for the annotation file named in RegisterTile below.
    const int64_t tile = 13001010101000;
    const bool listed = std::find(tiles.begin(), tiles.end(), tile) != tiles.end();
    reg.RegisterTile(JoinPath(folder, "013001010101000an.agn"), workingFolder, messages);
    TileRegister after;
    CollectMessages afterMessages;
    const bool read = after.ReadRegister(folder, afterMessages);
    // A tile already listed must leave the file byte for byte unchanged.
    if (listed) {
        // Nothing to add: the file stays as it was.
        Check(ReadWholeFile(file, kMaxRegisterFileSize) ==
                  std::vector<uint8_t>(data.begin(), data.end()),
              "registering a listed tile changed the file");
        return;
    }
    std::vector<int64_t> expected = tiles;
    expected.push_back(tile);
    // After an append, the register reads with no message, so a count that disagreed before must
    // now match.
    Check(read && afterMessages.texts.empty(),
          "after registering a tile the register does not read back cleanly");
    Check(after.Record().Tiles == expected,
          "after registering a tile the register does not list the old tiles and the new one");
}

void FuzzSettings(Bytes data) {
    static const std::string folder = Subfolder("settings");
    const std::string path = JoinPath(folder, kSettingsFileName);
    WriteBytes(path, data);

    // The in-memory loader and the file loader must agree on values, error and lines.
    const SettingsLoad fromBytes = LoadSettings(data, path);
    const SettingsLoad fromFile = LoadSettingsFile(path);
    Check(fromFile.FileFound, "LoadSettingsFile does not find its file");
    Check(fromBytes.Values == fromFile.Values && fromBytes.Error == fromFile.Error &&
              fromBytes.Lines == fromFile.Lines,
          "LoadSettings and LoadSettingsFile disagree");
    if (fromBytes.Error) {
        Check(fromBytes.Error->find(path) != std::string::npos,
              "a settings error does not name the file");
    }
    const Settings& values = fromBytes.Values;
    // Whatever the bytes, every value read is clamped into its range, with Veg1 and Veg2 in -1..6.
    Check(values.Density >= 0 && values.Density <= 100 && values.RDensity >= 0 &&
              values.RDensity <= 100 && values.Planting >= kPlantingMin &&
              values.Planting <= kPlantingMax && values.Veg1 >= -1 && values.Veg1 <= 6 &&
              values.Veg2 >= -1 && values.Veg2 <= 6,
          "a setting read lies outside its range");

    // What was read is written and read back unchanged, in memory and through the file.
    const std::string currentFolder = "/current/folder";
    // An empty folder setting is written as the current folder, so the read-back is expected to
    // hold it.
    Settings expected = values;
    if (expected.Folder.empty()) {
        expected.Folder = currentFolder;
    }
    std::vector<uint8_t> bytes;
    try {
        // Any values the loader produced must format without error.
        bytes = FormatSettings(values, currentFolder, path);
    } catch (const SylvoraError& error) {
        Fail(std::string("settings that were read cannot be written: ") + error.what());
    }
    const SettingsLoad again = LoadSettings(bytes, path);
    Check(!again.Error, "written settings read back with an error");
    Check(again.Values == expected, "written settings read back as other values");

    // SaveSettings must write exactly the bytes that FormatSettings produced.
    SaveSettings(path, values, currentFolder);
    Check(ReadWholeFile(path, kMaxSettingsFileBytes) == bytes,
          "SaveSettings writes other bytes than FormatSettings");
    const SettingsLoad saved = LoadSettingsFile(path);
    Check(saved.Values == expected && !saved.Error, "saved settings read back as other values");
}

void FuzzSimLink(Bytes data) {
    InputReader input(data);
    ScriptedTransport transport(input);
    SimLink link(transport);
    // One operation per op byte until the input ends, chosen by op % 7; operands follow in the
    // input, and missing ones read as zeros.
    while (!input.Empty()) {
        // Cleared so that the LastAnswer check compares against this operation's answer only.
        transport.atomText.clear();
        const uint8_t op = input.Byte();
        switch (op % 7) {
            case 0:
                CheckHexPairs(input.Text());
                break;
            case 1:
                CheckSimVersion(input.Text());
                break;
            case 2: {
                const uint16_t number = input.U16();
                const uint8_t kind = input.Byte();
                SimValue value;
                const int code = link.RequestValue(number, kind, value);
                // On a failed request, or a kind above 5, the value must stay empty.
                if (code != kSimOk || kind > 5) {
                    Check(std::holds_alternative<std::monostate>(value),
                          "a value was written without an answer for it");
                    break;
                }
                // Kind to variant index: 0 to 1, 1 and 2 to 2, 3 to 3, and 4 and 5 to 4.
                const std::size_t want = kind == 0 ? 1 : kind <= 2 ? 2 : kind == 3 ? 3 : 4;
                Check(value.index() == want, "the value's type does not follow its kind");
                if (const auto* text = std::get_if<std::string>(&value)) {
                    Check(text->size() >= 4 &&
                              text->find_first_not_of("0123456789ABCDEF") == std::string::npos,
                          "a hex value is not upper-case hex digits, four or more");
                }
                break;
            }
            case 3: {
                double degrees = 0;
                link.GetLatitude(degrees);
                break;
            }
            case 4: {
                double degrees = 0;
                link.GetLongitude(degrees);
                break;
            }
            case 6:
                CheckEscaped(input.Text());
                break;
            // Reached for op % 7 == 5, the version request; a refusal of a malformed answer is
            // allowed.
            default: {
                std::string head, tail;
                uint32_t version = 0, second = 0;
                try {
                    link.GetSimVersion(head, tail, version, second);
                } catch (const SylvoraError&) {
                    // A malformed version answer.
                }
                break;
            }
        }
        // Each delete must follow a reply; this holds across the whole script.
        Check(transport.deleted <= transport.requests, "more atoms deleted than replies");
        // Only operations 2 to 5 go through the link, so only they set LastAnswer.
        if (op % 7 >= 2 && op % 7 <= 5) {
            // A request keeps the text it was answered with, and only that.
            Check(link.LastAnswer() == transport.atomText,
                  "LastAnswer is not the text the request was answered with");
        }
    }
}

void FuzzTileKernels(Bytes data) {
    // The options from the first bytes: slider positions, now and then off the sliders
    // (a grey limit below 0 or above 254), spacing, water band and tree maximum.
    InputReader input(data.first(std::min<std::size_t>(data.size(), kLeanOptionBytes)));
    PlantingOptions opts;
    const uint8_t planting = input.Byte(), resolution = input.Byte();
    // Below 200 the byte wraps into the slider's range; 200..255 gives (p - 200) * 5 - 100, so
    // -100 to 175.
    opts.Planting = planting < 200 ? kPlantingMin + planting % (kPlantingMax - kPlantingMin + 1)
                                   : (planting - 200) * 5 - 100;
    // The same scheme for resolution: from 200, (r - 200) * 12 - 100 runs from -100 to 560.
    opts.Resolution = resolution < 200
                          ? kResolutionMin + resolution % (kResolutionMax - kResolutionMin + 1)
                          : (resolution - 200) * 12 - 100;
    opts.Spacing = static_cast<TreeSpacing>(input.Byte() % 3);
    const uint8_t band = input.Byte();
    opts.IgnoreWaterBoundaries = band & 1;
    opts.WideWaterBoundaries = band & 2;
    const int maxima[] = {100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 0, 1};
    const uint8_t maximum = input.Byte();
    // Of the 16 values of maximum % 16, 12 index the table, including 0 and 1, and the other 4
    // give 500.
    opts.MaxTrees = maximum % 16 < 12 ? maxima[maximum % 16] : 500;
    const uint8_t last = input.Byte();
    opts.PreserveOldTrees = last & 1;  // no old trees after ResetAgn
    // Now and then a woods detector: the built-in one, or a trained one whose line runs
    // through the dark greens and browns.
    static const std::shared_ptr<const WoodDetector> trained = [] {
        WoodModel m;
        m.Wood = {{40, 70, 30}, {300, 200, 100, 400, 150, 300}};
        m.Other = {{120, 115, 90}, {1500, 900, 700, 1200, 800, 1400}};
        return WoodDetector::Trained(m);
    }();
    // Bits 1 and 2 of the last byte select the detector: 4 means built-in, 6 means trained, 0 and
    // 2 keep the default.
    if ((last & 6) == 4) {
        opts.Detector = WoodDetector::BuiltIn();
    } else if ((last & 6) == 6) {
        opts.Detector = trained;
    }

    // The blocks: the rest of the input, repeated to the size of the block data.
    const Bytes rest = data.subspan(std::min<std::size_t>(data.size(), kLeanOptionBytes));
    // A synthetic minimum-size file with the BM and DXT1 signatures, so ReadTexture must accept
    // it; with no rest the block data stays zero.
    std::vector<uint8_t> file(kMinTextureFileSize, 0);
    file[0] = 'B';
    file[1] = 'M';
    std::memcpy(&file[30], "DXT1", 4);
    for (std::size_t i = 0; i < kBlockDataSize && !rest.empty(); ++i) {
        file[kTextureHeaderSize + i] = rest[i % rest.size()];
    }
    // A view of the block data inside file; it stays valid while file lives.
    const Bytes blocks = Bytes(file).subspan(kTextureHeaderSize);

    // The work-image path of a batch: the texture read, ResetAgn, a batch build.
    static const std::string folder = Subfolder("tile_kernels");
    const std::string path = JoinPath(folder, "013001010101000Su.bmp");
    WriteBytes(path, file);
    Workspace& ws = FreshWorkspace();
    CollectMessages messages;
    NullProgress progress;
    // nullptr means no status is requested.
    Check(ReadTexture(ws, path, messages, progress, nullptr, RunMode::Batch),
          "a whole texture file was not read");
    ResetAgn(ws, HeaderOptions{});
    static TreePlanter planter;
    PreviewSink preview;
    const BuildResult built = planter.Build(ws, opts, progress, messages, preview, RunMode::Batch);
    Check(messages.texts.empty(), "a batch build showed a message");

    // The lean path gives the same trees in the same order, after the same passes.
    static LeanTile lean;
    static std::vector<TreeRect> trees;
    Check(lean.Decode(blocks, opts) == ws.TransparentCount,
          "the lean decode counts other transparent texels");
    const int passes = lean.Plant(opts, trees);
    // Tree lists must be equal element by element, and so in the same order.
    Check(trees == ws.AutoTex.TreeRects, "the lean path plants other trees");
    Check(passes == built.Passes, "the lean path runs another number of passes");

    // The kernels' two codes agree, and the lean colours are the batch's texture.
    static BitPlane blocked[2], water[2];
    const int64_t limit = GreyLimit(opts);
    const WoodDetector* detector = opts.Detector.get();
    const uint32_t best =
        DecodeBits(blocks, limit, detector, blocked[0], water[0], KernelCode::Best);
    const uint32_t portable =
        DecodeBits(blocks, limit, detector, blocked[1], water[1], KernelCode::Portable);
    // Both codes must return the same value and produce identical blocked and water planes.
    Check(best == portable && blocked[0] == blocked[1] && water[0] == water[1],
          "DecodeBits' vector and portable code differ");
    static Image32 colours;
    DecodeColours(blocks, colours);
    // Decodes again to refresh the texture bitmap, which the build may have changed, before
    // comparing colours.
    DecodeDXT1(blocks, ws, RunMode::Batch);
    Check(colours == ws.Images.TextureBitmap, "DecodeColours differs from a batch decode");
}

void FuzzWoodDetector(Bytes data) {
    static const std::string folder = Subfolder("detector");
    const std::string path = JoinPath(folder, "woods.det");
    WriteBytes(path, data);
    const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    std::optional<WoodModel> parsed, read;
    std::string parseError, readError;
    // Parser and file reader must fail with the same message, or both succeed with empty messages.
    try {
        parsed = ParseWoodModelText(text, path);
    } catch (const SylvoraError& error) {
        parseError = error.what();
    }
    try {
        read = ReadWoodModelFile(path);
    } catch (const SylvoraError& error) {
        readError = error.what();
    }
    Check(parseError == readError, "ParseWoodModelText and ReadWoodModelFile disagree");
    if (!parsed) {
        // The refusal message must start with the path.
        Check(parseError.rfind(path, 0) == 0, "a refused detector file is not named first");
        return;
    }
    const WoodModel& m = *parsed;
    Check(read->Patches == m.Patches && read->Wood.Mean == m.Wood.Mean &&
              read->Other.Covariance == m.Other.Covariance,
          "the file read gives another model than its text");
    // Written and read back: the same numbers, and from then on the same text.
    const std::string written = WoodModelText(m);
    WoodModel again;
    try {
        again = ParseWoodModelText(written, path);
    } catch (const SylvoraError& error) {
        Fail(std::string("a model that was read cannot be read once written: ") + error.what());
    }
    Check(again.Wood.Mean == m.Wood.Mean && again.Wood.Covariance == m.Wood.Covariance &&
              again.Other.Mean == m.Other.Mean && again.Other.Covariance == m.Other.Covariance &&
              again.Margin == m.Margin && again.Patches == m.Patches,
          "a model written reads back as another");
    // After one write and read the text is a fixed point: writing again yields the same text.
    Check(WoodModelText(again) == written, "a model written twice gives two texts");
    // Every model read can be used; its table is its plain verdict on the cells.
    const std::shared_ptr<const WoodDetector> detector = WoodDetector::Trained(m);
    // Stepping by 257 visits 256 cells, 0, 257, ..., 65535, across the whole table.
    for (uint32_t cell = 0; cell < 65536; cell += 257) {
        const uint32_t p = CellPixel(cell);
        // The table's verdict for a cell must equal the model's verdict on that cell's pixel.
        Check(detector->IsWoodCell(cell) ==
                  ModelSaysWood(m, PixelRed(p), PixelGreen(p), PixelBlue(p)),
              "the detector's table differs from its model");
    }
}

void FuzzGeoJson(Bytes data) {
    const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    const std::string name = "fuzz.geojson";
    VectorLayer layer;
    try {
        ReadGeoJsonText(text, name, DefaultRules(), layer);
    } catch (const SylvoraError& error) {
        // The message must start with the file name.
        Check(std::string(error.what()).rfind(name, 0) == 0,
              "a GeoJSON refusal does not name the file");
        return;
    }
    // Finish comes before the summaries and counts are read.
    layer.Finish();
    Check(layer.Files().size() == 1, "a GeoJSON file is not one file of the layer");
    const VectorFileSummary& f = layer.Files()[0];
    // Each feature is counted exactly once, as kept free, water or woods.
    Check(f.KeptFree + f.Water + f.Woods == layer.FeatureCount(), "features miscounted");
    // Every feature turned into texels on the tiles it reaches and one far away: within
    // the tile's planes, and the reach holds every plane it is made from.
    for (const char* digits : {"013001010101020", "021013210321021"}) {
        const TileBounds tile = *TileBoundsOfDigits(digits);
        // Both water band widths are checked, since the wide band reaches further.
        for (const bool wide : {false, true}) {
            PlantingOptions opts;
            opts.WideWaterBoundaries = wide;
            BlockedLayer blocked;
            layer.BlockTile(tile, opts, blocked);
            for (int y = 0; y < 256; ++y) {
                for (int x = 0; x < 256; ++x) {
                    const bool any = PlaneBit(blocked.VectorFree, x, y) ||
                                     PlaneBit(blocked.VectorWater, x, y) ||
                                     PlaneBit(blocked.OutsideWoods, x, y);
                    // Any texel set in a blocked plane must also be in the reach, and the layer
                    // must report that it has vector data.
                    Check(!any || PlaneBit(blocked.VectorReach, x, y),
                          "a kept texel is not in the reach");
                    Check(!any || blocked.AnyVector, "texels kept without AnyVector");
                }
            }
            (void)layer.FeatureAt(tile, opts, 100, 100);
        }
    }
}

void FuzzVectorRules(Bytes data) {
    const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    VectorRules rules;
    try {
        rules = ParseRulesText(text, "fuzz.rules");
    } catch (const SylvoraError& error) {
        // The message must start with the file name and a colon, ahead of the line.
        Check(std::string(error.what()).rfind("fuzz.rules:", 0) == 0,
              "a rules error does not name the file and the line");
        return;
    }
    for (const VectorRule& rule : rules.Rules) {
        Check(!rule.Conditions.empty(), "a rule without a condition");
        Check(rule.Metres >= 0 && rule.Metres <= kMaxRuleMetres && rule.WidthMargin >= 0 &&
                  rule.WidthMargin <= kMaxRuleMetres,
              "a distance outside 0..1000");
        for (const RuleCondition& c : rule.Conditions) {
            Check(!c.Key.empty() && rules.UsesKey(c.Key), "a condition's key is not listed");
        }
    }
    // The tags of each rule's own conditions find a rule of the list.
    for (const VectorRule& rule : rules.Rules) {
        std::vector<std::pair<std::string, std::string>> tags;
        for (const RuleCondition& c : rule.Conditions) {
            if (!c.Negated) {
                // Each non-negated condition gives a tag with its first listed value, or "x" when
                // it lists none.
                tags.emplace_back(c.Key, c.Values.empty() ? "x" : c.Values.front());
            }
        }
        // A linear search that returns the first tag with the key, or nullopt.
        const TagLookup lookup = [&](const std::string& key) -> std::optional<std::string_view> {
            for (const auto& [k, v] : tags) {
                if (k == key) {
                    return std::string_view(v);
                }
            }
            return std::nullopt;
        };
        const VectorRule* match = MatchRule(rules, lookup);
        // An earlier rule may match first, so only membership in the list is required, not this
        // rule.
        Check(match == nullptr ||
                  (match >= rules.Rules.data() && match < rules.Rules.data() + rules.Rules.size()),
              "MatchRule answers with a rule not in the list");
        (void)RuleMetres(rule, lookup);
    }
}

std::span<const FuzzTarget> FuzzTargets() {
    // A static array, so the returned span stays valid for the life of the program.
    static const FuzzTarget targets[] = {
        {"texture", FuzzTexture},           {"agn", FuzzAgn},
        {"agn_open", FuzzAgnOpenBuildSave}, {"register", FuzzRegister},
        {"settings", FuzzSettings},         {"sim_link", FuzzSimLink},
        {"tile_kernels", FuzzTileKernels},  {"detector", FuzzWoodDetector},
        {"geojson", FuzzGeoJson},           {"vector_rules", FuzzVectorRules},
    };
    return targets;
}

}  // namespace sylvora::fuzz
