// What passes over the local simulator endpoint: the window-message calls of the
// link, one fixed-size request and one reply each, all numbers little-endian.
//
// Request, 32 bytes:
//   0  4  "SYSL"            4  1  protocol version (1)   5  1  operation
//   6  2  atom              8  8  window
//  16  4  message          20  4  wParam                24  4  lParam    28  4  zero
// Reply, 16 bytes and then the atom name for AtomName:
//   0  4  "SYSL"            4  1  protocol version       5  1  operation (as asked)
//   6  2  name length (at most 255)                      8  8  result
// Results: Find the window (0 none), Send the message result, the others 0.
// A request for a window that the peer does not own is answered with 0, as a message
// to a window that no longer exists is.
//
// Message numbers are not registered anywhere: both sides derive the same number from
// the name, in 0xC000..0xFFFF like registered window messages, and as those, without
// regard to letter case.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sylvora::localsim {

enum class Operation : uint8_t {
    Find = 1,
    Send = 2,
    AtomName = 3,
    DeleteAtom = 4,
};

inline constexpr std::size_t kRequestSize = 32;
inline constexpr std::size_t kReplyHeaderSize = 16;
inline constexpr std::size_t kMaxAtomName = 255;

struct Request {
    Operation operation = Operation::Find;
    uint16_t atom = 0;
    uint64_t window = 0;
    uint32_t message = 0;
    uint32_t wParam = 0;
    uint32_t lParam = 0;
};

struct ReplyHeader {
    Operation operation = Operation::Find;
    uint16_t nameLength = 0;
    int64_t result = 0;
};

std::array<uint8_t, kRequestSize> EncodeRequest(const Request& request);
// nullopt for a frame of another protocol or version, or an unknown operation.
std::optional<Request> DecodeRequest(const uint8_t* bytes);

// The header followed by name (cut to 255 characters).
std::string EncodeReply(Operation operation, int64_t result, std::string_view name = {});
std::optional<ReplyHeader> DecodeReplyHeader(const uint8_t* bytes);

uint32_t MessageNumberFor(std::string_view name);

// The socket's file name in the endpoint folder for a window class: the class name,
// letters, digits, '-' and '_' kept, anything else as '_'.
std::string EndpointFileName(std::string_view windowClass);

}  // namespace sylvora::localsim
