// The libFuzzer entry point of one harness; SYLVORA_FUZZ_FUNCTION names its body in
// fuzz_targets.h. Inputs the engine must refuse are refused inside the body; anything
// that escapes it (a failed check, a crash, a sanitizer report) is a finding.
#include <cstddef>
#include <cstdint>

#include "fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    sylvora::fuzz::SYLVORA_FUZZ_FUNCTION(sylvora::fuzz::Bytes(data, size));
    return 0;
}
