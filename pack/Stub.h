// The MZ program in front of the archive.
//
// The archive begins right behind the load image that the MZ header's page
// fields describe, so a stub is only usable when those fields agree with
// the stub file's size. The default stub is the real-mode DOS program;
// --stub puts any other in its place.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sfx::pack {

// The default stub: the DOS program, a complete MZ executable.
std::vector<uint8_t> defaultStub();

// The load image size that the page fields of an MZ header describe
// (`bytes` holds at least the first 6 bytes).
uint32_t mzLoadImageSize(const uint8_t* bytes);

// Reads and checks a stub file; throws PackError when it is no MZ program
// or its header does not describe exactly the file.
std::vector<uint8_t> loadStub(const std::string& path);

// The same check over bytes in memory; `name` is for the message.
void checkStub(const std::vector<uint8_t>& stub, const std::string& name);

}  // namespace sfx::pack
