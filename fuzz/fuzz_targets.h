// The bodies of the fuzz harnesses, one function per input format, as plain functions:
// the libFuzzer programs in this folder call them with each generated input, and the
// core tests call them with every stored reproducer in fuzz/regressions, so a fixed
// fault stays fixed in the normal build too.
//
// Every function takes arbitrary bytes and must return normally. What the engine is
// allowed to do with bad input (refuse it, or throw SylvoraError naming the file) is
// caught here; anything else escapes: a broken check of the function's own (an
// exception of type FuzzCheckFailure), any other exception, or a crash or sanitizer
// report. Functions that need files write the input under a temporary folder of their
// own (FuzzScratchFolder) and remove nothing but what they wrote.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace sylvora::fuzz {

// Thrown when the engine's answer to an input breaks one of the checks.
class FuzzCheckFailure : public std::logic_error {
  public:
    using std::logic_error::logic_error;
};

using Bytes = std::span<const uint8_t>;

// Texture files: ReadTexture on the bytes as a file; DecodeBlock on every block
// against a plain decoder written from the block format; DecodeDXT1 on the block data
// (the input repeated to 32,768 bytes) against DecodeBlock, texel by texel.
void FuzzTexture(Bytes data);

// Annotation files: DecodeAgn, which must give back the same bytes through EncodeAgn;
// ReadAgn on the bytes as a file; and the conversions of an open (old trees, house
// outlines, the settings shown).
void FuzzAgn(Bytes data);

// The bytes as the annotation file next to a sample texture: the engine opens the
// texture, builds and saves; the saved file keeps the houses and, when old trees are
// preserved, the old vegetation records.
void FuzzAgnOpenBuildSave(Bytes data);

// The register file: LoadRegister and ReadRegister against the tiles read straight
// from the bytes; then registering one more tile must leave a register that reads
// back whole, without a count mismatch.
void FuzzRegister(Bytes data);

// Settings files: LoadSettings and LoadSettingsFile agree; the values read are written
// (FormatSettings, SaveSettings) and read back unchanged.
void FuzzSettings(Bytes data);

// Simulator replies: DecodeHexPairs and ParseSimVersion on text from the input, and
// SimLink's requests over a transport whose replies and atom texts come from the input.
void FuzzSimLink(Bytes data);

// The lean path of a batch tile against the work-image path: the first
// kLeanOptionBytes bytes choose the planting options (a woods detector among them), the
// rest (repeated to 32,768 bytes) are the blocks; LeanTile's decode and trees must
// equal those of a batch read and build, DecodeBits' two codes must agree, and
// DecodeColours must give the batch's texture.
inline constexpr std::size_t kLeanOptionBytes = 6;
void FuzzTileKernels(Bytes data);

// Woods detector files: ParseWoodModelText and ReadWoodModelFile agree, a refusal names
// the file; a model read is written back to the same numbers and, once written, the
// same text, and its detector's table gives the model's own verdict.
void FuzzWoodDetector(Bytes data);

// GeoJSON files: ReadGeoJsonText refuses with an error naming the file, or gives a
// layer whose features are counted by action and whose texels on two tiles (normal and
// wide water band) lie within their reach; FeatureAt answers on them.
void FuzzGeoJson(Bytes data);

// Rules files: ParseRulesText refuses naming the file and the line, or gives rules with
// conditions, distances within 0..1000 and every key listed; MatchRule answers the tags
// of each rule's conditions with a rule of the list.
void FuzzVectorRules(Bytes data);

// The names of the harnesses, as the programs, the seed folders and the reproducer
// folders are named, and the function of each.
struct FuzzTarget {
    std::string_view Name;
    void (*Run)(Bytes data);
};
std::span<const FuzzTarget> FuzzTargets();

// This process's scratch folder (created on first use, removed at exit): under
// $SYLVORA_FUZZ_TMP when set, else /dev/shm when it exists, else the system's temp
// folder.
const std::string& FuzzScratchFolder();

}  // namespace sylvora::fuzz
