// The default stub is the DOS program itself, built from the same core by
// the DOS build and embedded here as bytes.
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

const uint8_t kDosProgram[] = {
#include "DosProgram.inc"
};

}  // namespace

std::vector<uint8_t> defaultStub() { return std::vector<uint8_t>(std::begin(kDosProgram), std::end(kDosProgram)); }

uint32_t mzLoadImageSize(const uint8_t* bytes) {
  const uint32_t lastPage = loadLe16(bytes + 2);
  const uint32_t pages = loadLe16(bytes + 4);
  // A last-page count of 0 means the last page is full. So 3 pages with 0 give three full pages,
  // and 3 pages with 100 give two full pages and 100 bytes.
  return lastPage == 0 ? pages * kMzPageSize : (pages - 1) * kMzPageSize + lastPage;
}

void checkStub(const std::vector<uint8_t>& stub, const std::string& name) {
  // Files shorter than 28 bytes are refused before any header field is read.
  if (stub.size() < 28 || stub[0] != 'M' || stub[1] != 'Z') {
    throw PackError("stub " + name + " is not an MZ program");
  }
  const uint16_t pages = loadLe16(stub.data() + 4);
  const uint16_t lastPage = loadLe16(stub.data() + 2);
  // Zero pages would make mzLoadImageSize count pages − 1 from 0, and a last-page count of a page
  // or more fits no page.
  if (pages == 0 || lastPage >= kMzPageSize) {
    throw PackError("stub " + name + ": its MZ header's page fields are invalid");
  }
  const uint32_t image = mzLoadImageSize(stub.data());
  // Only an exact match passes. Trailing bytes after the load image are refused too, since the
  // archive is placed right behind the image.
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
  // bad() separates a failed read from the normal end of file.
  if (in.bad()) throw PackError("cannot read stub " + path);
  checkStub(bytes, path);
  return bytes;
}

}  // namespace sfx::pack
