// The default stub, assembled here byte by byte.
//
// Layout: a 32-byte MZ header (no relocations), then the code at CS:0:
//   push cs / pop ds        make the message addressable
//   mov dx, message         DS:DX -> "$"-terminated text
//   mov ah, 09h / int 21h   DOS print string
//   mov ax, 4C00h / int 21h DOS terminate, exit code 0
// and the message. The stack is placed in the paragraphs behind the image,
// which the header's minimum allocation reserves.
#include "pack/Stub.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "container/Format.h"
#include "pack/Log.h"
#include "platform/Bytes.h"

namespace sfx::pack {
namespace {

constexpr uint16_t kHeaderParagraphs = 2;  // 32 bytes
constexpr uint16_t kStackBytes = 256;

}  // namespace

std::vector<uint8_t> defaultStub() {
  static const char kMessage[] =
      "This self-extracting archive needs DOS and the full sfx86 program.\r\n$";
  std::vector<uint8_t> code = {
      0x0E,              // push cs
      0x1F,              // pop ds
      0xBA, 0x00, 0x00,  // mov dx, message (patched below)
      0xB4, 0x09,        // mov ah, 09h
      0xCD, 0x21,        // int 21h
      0xB8, 0x00, 0x4C,  // mov ax, 4C00h
      0xCD, 0x21,        // int 21h
  };
  storeLe16(code.data() + 3, static_cast<uint16_t>(code.size()));
  code.insert(code.end(), kMessage, kMessage + sizeof kMessage - 1);

  const uint32_t headerSize = kHeaderParagraphs * 16u;
  const uint32_t imageSize = headerSize + static_cast<uint32_t>(code.size());
  const uint16_t codeParagraphs = static_cast<uint16_t>((code.size() + 15) / 16);
  std::vector<uint8_t> stub(imageSize, 0);
  stub[0] = 'M';
  stub[1] = 'Z';
  storeLe16(&stub[2], static_cast<uint16_t>(imageSize % kMzPageSize));      // bytes in last page
  storeLe16(&stub[4], static_cast<uint16_t>((imageSize + kMzPageSize - 1) / kMzPageSize));  // pages
  storeLe16(&stub[6], 0);                                                   // relocations
  storeLe16(&stub[8], kHeaderParagraphs);                                   // header paragraphs
  storeLe16(&stub[10], kStackBytes / 16);                                   // minimum extra
  storeLe16(&stub[12], kStackBytes / 16);                                   // maximum extra
  storeLe16(&stub[14], codeParagraphs);                                     // SS, behind the code
  storeLe16(&stub[16], kStackBytes);                                        // SP
  storeLe16(&stub[18], 0);                                                  // checksum
  storeLe16(&stub[20], 0);                                                  // IP
  storeLe16(&stub[22], 0);                                                  // CS
  storeLe16(&stub[24], 0x1C);                                               // relocation table
  storeLe16(&stub[26], 0);                                                  // overlay
  std::copy(code.begin(), code.end(), stub.begin() + headerSize);
  return stub;
}

uint32_t mzLoadImageSize(const uint8_t* bytes) {
  const uint32_t lastPage = loadLe16(bytes + 2);
  const uint32_t pages = loadLe16(bytes + 4);
  return lastPage == 0 ? pages * kMzPageSize : (pages - 1) * kMzPageSize + lastPage;
}

void checkStub(const std::vector<uint8_t>& stub, const std::string& name) {
  if (stub.size() < 28 || stub[0] != 'M' || stub[1] != 'Z') {
    throw PackError("stub " + name + " is not an MZ program");
  }
  const uint16_t pages = loadLe16(stub.data() + 4);
  const uint16_t lastPage = loadLe16(stub.data() + 2);
  if (pages == 0 || lastPage >= kMzPageSize) {
    throw PackError("stub " + name + ": its MZ header's page fields are invalid");
  }
  const uint32_t image = mzLoadImageSize(stub.data());
  if (image != stub.size()) {
    throw PackError("stub " + name + ": its MZ header describes a load image of " +
                    std::to_string(image) + " bytes, but the file has " +
                    std::to_string(stub.size()) +
                    "; the archive must follow the load image directly");
  }
}

std::vector<uint8_t> loadStub(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw PackError("cannot read stub " + path);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw PackError("cannot read stub " + path);
  checkStub(bytes, path);
  return bytes;
}

}  // namespace sfx::pack
