// sfx86-dos-aid: the host side of the DOS test helper, built from the very
// code the host runner uses, so that a run in the emulator is judged by the
// same rules as a run of sfx86:
//   sfx86-dos-aid keys < INPUT > KEYS.BIN
//     key records for the helper: first the key served once the input has
//     ended, then one per input byte (character code, scan code), made by
//     the host runner's own byte-to-key rules;
//   sfx86-dos-aid screens DIR DUMP...
//     each screen the helper saved becomes DIR/screen-NNN.png (numbered from
//     1 in the order given) through the emulated adapter and PNG writer of
//     sfx86 --screenshots, so the pictures match pixel for pixel.
#include <stdio.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/host/KeyDecoder.h"
#include "platform/host/Pictures.h"
#include "platform/host/VgaAdapter.h"

namespace {

constexpr size_t kHeaderSize = 2 + 17 + 768;
constexpr size_t kSlice = 65536;

int keys() {
  std::vector<uint8_t> out;
  auto put = [&out](sfx::KeyEvent key) {
    out.push_back(key.charCode);
    out.push_back(key.scanCode);
  };
  put(sfx::endOfInputKey());
  int c;
  while ((c = getchar()) != EOF) put(sfx::keyFromByte(static_cast<uint8_t>(c)));
  return fwrite(out.data(), 1, out.size(), stdout) == out.size() ? 0 : 1;
}

// Lays one dump into `adapter` as the program's calls would have.
bool load(const std::vector<uint8_t>& dump, sfx::VgaAdapter& adapter) {
  if (dump.size() < kHeaderSize) return false;
  const uint16_t mode = static_cast<uint16_t>(dump[0] | dump[1] << 8);
  if (mode == sfx::VgaAdapter::kModeText || !adapter.setMode(mode)) return false;
  adapter.setPaletteRegisters(dump.data() + 2);
  adapter.setDacBlock(0, 256, dump.data() + 2 + 17);
  const size_t slices = (dump.size() - kHeaderSize) / kSlice;
  const bool planar = mode == sfx::VgaAdapter::kMode320x200x16 || mode == sfx::VgaAdapter::kMode640x480x16;
  const size_t needed = planar ? 4 : mode == sfx::VgaAdapter::kModeVesa640x480x256 ? 5 : 1;
  if (slices < needed) return false;
  for (size_t slice = 0; slice < needed; ++slice) {
    if (planar) {
      adapter.portWrite(0x3C4, 2);
      adapter.portWrite(0x3C5, static_cast<uint8_t>(1 << slice));
    } else {
      adapter.setWindow(0, static_cast<uint16_t>(slice));
    }
    const uint8_t* bytes = dump.data() + kHeaderSize + slice * kSlice;
    adapter.videoWrite(0, bytes, 0x8000);
    adapter.videoWrite(0x8000, bytes + 0x8000, 0x8000);
  }
  return true;
}

int screens(const std::string& dir, int count, char** dumps) {
  for (int i = 0; i < count; ++i) {
    std::ifstream in(dumps[i], std::ios::binary);
    std::vector<uint8_t> dump((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    sfx::VgaAdapter adapter;
    if (!load(dump, adapter)) {
      fprintf(stderr, "sfx86-dos-aid: %s is not a screen dump\n", dumps[i]);
      return 1;
    }
    char name[32];
    snprintf(name, sizeof name, "/screen-%03d.png", i + 1);
    std::string error;
    if (!sfx::writePng(dir + name, adapter.render(), &error)) {
      fprintf(stderr, "sfx86-dos-aid: cannot write %s%s: %s\n", dir.c_str(), name, error.c_str());
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "keys") == 0) return keys();
  if (argc >= 3 && strcmp(argv[1], "screens") == 0) return screens(argv[2], argc - 3, argv + 3);
  fputs("usage: sfx86-dos-aid keys < INPUT > KEYS.BIN | screens DIR DUMP...\n", stderr);
  return 2;
}
