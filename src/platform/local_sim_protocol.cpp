#include "platform/local_sim_protocol.h"

#include <cstring>
#include <vector>

#include "core/base/file_io.h"

namespace sylvora::localsim {

namespace {

constexpr char kMagic[4] = {'S', 'Y', 'S', 'L'};
constexpr uint8_t kProtocolVersion = 1;

bool HasMagic(const uint8_t* bytes) {
    return std::memcmp(bytes, kMagic, sizeof kMagic) == 0 && bytes[4] == kProtocolVersion;
}

// Relies on the operations being numbered without gaps from Find to DeleteAtom; an operation
// outside that span is refused.
bool IsOperation(uint8_t value) {
    return value >= static_cast<uint8_t>(Operation::Find) &&
           value <= static_cast<uint8_t>(Operation::DeleteAtom);
}

void PutHead(std::vector<uint8_t>& out, Operation operation) {
    out.insert(out.end(), kMagic, kMagic + sizeof kMagic);
    out.push_back(kProtocolVersion);
    out.push_back(static_cast<uint8_t>(operation));
}

}  // namespace

// Offsets follow from the head: 6 bytes of head, the atom to 8, the window to 16, three 4-byte
// values to 28, the zero pad to 32, so out holds exactly kRequestSize bytes for the copy.
std::array<uint8_t, kRequestSize> EncodeRequest(const Request& request) {
    std::vector<uint8_t> out;
    out.reserve(kRequestSize);
    PutHead(out, request.operation);
    PutU16(out, request.atom);
    PutU64(out, request.window);
    PutU32(out, request.message);
    PutU32(out, request.wParam);
    PutU32(out, request.lParam);
    PutU32(out, 0);
    std::array<uint8_t, kRequestSize> frame{};
    std::memcpy(frame.data(), out.data(), kRequestSize);
    return frame;
}

// Reads bytes[0] through bytes[27], so bytes must point at a whole request frame.
std::optional<Request> DecodeRequest(const uint8_t* bytes) {
    if (!HasMagic(bytes) || !IsOperation(bytes[5])) {
        return std::nullopt;
    }
    Request request;
    request.operation = static_cast<Operation>(bytes[5]);
    request.atom = GetU16(bytes + 6);
    request.window = GetU64(bytes + 8);
    request.message = GetU32(bytes + 16);
    request.wParam = GetU32(bytes + 20);
    request.lParam = GetU32(bytes + 24);
    return request;
}

std::string EncodeReply(Operation operation, int64_t result, std::string_view name) {
    // Cutting the name first keeps its length within the 16-bit field and within what
    // DecodeReplyHeader accepts.
    name = name.substr(0, kMaxAtomName);
    std::vector<uint8_t> out;
    out.reserve(kReplyHeaderSize + name.size());
    PutHead(out, operation);
    PutU16(out, static_cast<uint16_t>(name.size()));
    PutU64(out, static_cast<uint64_t>(result));
    std::string frame(out.begin(), out.end());
    frame.append(name);
    return frame;
}

std::optional<ReplyHeader> DecodeReplyHeader(const uint8_t* bytes) {
    if (!HasMagic(bytes) || !IsOperation(bytes[5])) {
        return std::nullopt;
    }
    ReplyHeader header;
    header.operation = static_cast<Operation>(bytes[5]);
    header.nameLength = GetU16(bytes + 6);
    header.result = static_cast<int64_t>(GetU64(bytes + 8));
    if (header.nameLength > kMaxAtomName) {
        return std::nullopt;
    }
    return header;
}

uint32_t MessageNumberFor(std::string_view name) {
    uint32_t hash = 2166136261u;  // FNV-1a over the upper-cased name
    for (char c : name) {
        const auto byte = static_cast<uint8_t>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        hash = (hash ^ byte) * 16777619u;
    }
    // The remainder lies in 0..0x3FFF, so results span 0xC000..0xFFFF.
    return 0xC000u + hash % 0x4000u;
}

std::string EndpointFileName(std::string_view windowClass) {
    std::string name;
    for (char c : windowClass) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '_';
        name.push_back(keep ? c : '_');
    }
    return name.empty() ? "_" : name;
}

}  // namespace sylvora::localsim
