// The streaming driver. Input gathers in one buffer that keeps the last
// 32,768 bytes of history in front of the bytes still to be parsed; it is
// parsed a chunk at a time, each chunk's items are cut into blocks and
// written, and the finished bytes go to the sink. Memory is the buffer, the
// match finder and one chunk's items, whatever the input's size.
//
// The stream's first 256 bytes of history are zeros; the buffer starts with
// them, so the match finder sees them like any other history.
#include "pack/encoder/Encoder.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "pack/encoder/BitWriter.h"
#include "pack/encoder/BlockSplitter.h"
#include "pack/encoder/BlockWriter.h"
#include "pack/encoder/FastParser.h"
#include "pack/encoder/HashChains.h"
#include "pack/encoder/LazyParser.h"
#include "pack/encoder/LzFormat.h"
#include "pack/encoder/OptimalParser.h"

namespace sfx::pack {
namespace {

// Input parsed at a time: the fast and lazy levels cut blocks within it;
// the optimal levels keep all of its matches, and a longer chunk means
// fewer forced cuts.
constexpr uint32_t kLazyChunk = 1u << 18;
constexpr uint32_t kOptimalChunk = 1u << 20;
// A chunk is parsed only when this many bytes follow it, so a match may run
// past the chunk's end and the last byte of the input is never consumed
// before `finish` (the last block must carry the end bit).
constexpr uint32_t kLookahead = kMaxMatch + 1;
constexpr uint32_t kSlack = 16;  // match comparisons read a little past the data

enum class Method { kFast, kLazy, kOptimal };

struct LevelSettings {
  Method method;
  FastParams fast;
  LazyParams lazy;
  size_t splitUnit;  // fast and lazy levels: block cuts fall on multiples of this many items
  bool confirmCuts;  // fast and lazy levels: check each cut with the real codes
  bool refineCuts;   // fast and lazy levels: move the cuts once all are known
  bool tightCodes;   // fast and lazy levels: try tighter code length limits
  OptimalParams near;
};

LevelSettings settingsFor(int level) {
  level = std::clamp(level, 1, 9);
  // Each level is the cheapest setting found for its size on the benchmark
  // corpus (chain depth, nice length, lazy steps, how blocks are cut and
  // coded), the sizes spaced along the curve of what a byte of output
  // costs in time: each level buys a step that the one below cannot. Up to
  // level 6 blocks are cut on the estimate alone; at levels 1 and 2 only
  // every 8,192 items, since weighing cuts twice as often costs them 3 to
  // 6 % of their time for 0.1 %.
  switch (level) {
    // Greedy over a table of the newest two positions per hash.
    case 1: return {Method::kFast, {15, 32, 32}, {}, 8192, false, false, false, {}};
    // Lazy over hash chains, with 3-byte matches at any distance (they
    // pay even far off). Deeper chains and finer cuts from level to level;
    // level 6 also looks two bytes ahead and tries tighter code limits. At
    // the lowest depths the cost is the search itself, not its length:
    // three candidates cost 0.9x of six. Levels 2 to 4 keep a smaller
    // 3-byte table, 4,096 entries at 2 and 3, which stays in the first-
    // level cache (5 to 7 % faster; the matches it misses cost level 2
    // 0.1 % and level 3 one more candidate), 16,384 at 4, and twice the
    // heads, for fewer collisions.
    case 2: return {Method::kLazy, {}, {3, 32, 32, 1, 17, 12}, 8192, false, false, false, {}};
    case 3: return {Method::kLazy, {}, {12, 40, 32, 1, 17, 12}, 4096, false, false, false, {}};
    case 4: return {Method::kLazy, {}, {18, 64, 32, 1, 17, 14}, 2048, false, false, false, {}};
    case 5: return {Method::kLazy, {}, {32, 64, 32, 1}, 2048, false, false, false, {}};
    case 6: return {Method::kLazy, {}, {48, kMaxMatch, 128, 2}, 256, false, false, true, {}};
    // Near-optimal, with deeper searches and finer cuts from level to
    // level, and at level 9 passes for each block. The chunk-wide pass
    // weighs each position's longest match alone: cheaper than a full pass
    // and, before the block passes, as good.
    case 7: return {Method::kOptimal, {}, {}, 0, true, false, true, {14, 48, 1, 0, 512, 1, 1}};
    case 8: return {Method::kOptimal, {}, {}, 0, true, false, true, {32, 128, 1, 0, 256, 1, 1}};
    default: return {Method::kOptimal, {}, {}, 0, true, false, true, {256, 256, 1, 3, 64, 2, 1}};
  }
}

}  // namespace

struct StreamEncoder::Impl {
  Impl(const EncoderOptions& options, Sink sinkFn)
      : settings(settingsFor(options.level)),
        sink(std::move(sinkFn)),
        buffer(new uint8_t[capacity + kSlack]) {
    // Only the zero history and the slack behind the data need values now:
    // the rest is touched (and its memory made) as input arrives, so a
    // small stream costs little memory.
    std::memset(buffer.get(), 0, kZeroHistory + kSlack);
    switch (settings.method) {
      case Method::kFast: fast.emplace(settings.fast); break;
      case Method::kLazy: chains.emplace(settings.lazy.hashBits, settings.lazy.threeBits); break;
      case Method::kOptimal: optimal.emplace(settings.near); break;
    }
    pos = end = kZeroHistory;  // the zero history
    out.putBit(0);             // start bit
  }

  void write(const uint8_t* data, size_t size) {
    if (finished) return;  // the stream has its end bit: nothing may follow
    while (size > 0) {
      if (end == capacity) slide();
      const size_t n = std::min<size_t>(size, capacity - end);
      std::memcpy(buffer.get() + end, data, n);
      end += static_cast<uint32_t>(n);
      std::memset(buffer.get() + end, 0, kSlack);
      data += n;
      size -= n;
      while (end - pos >= chunk + kLookahead) process(false);
    }
  }

  void finish() {
    if (finished) return;
    finished = true;
    process(true);
    const std::vector<uint8_t> bytes = out.finish();
    if (!bytes.empty()) sink(bytes.data(), bytes.size());
  }

  void slide() {
    // A multiple of the window size, so that the match finders' slots
    // (indexed by position modulo 32,768) stay where they are. Two windows
    // stay behind the position: the fastest level's hot loop wants 64 KB.
    const uint32_t delta = (pos - 2 * kWindowSize) & ~(kWindowSize - 1);
    std::memmove(buffer.get(), buffer.get() + delta, end - delta);
    pos -= delta;
    end -= delta;
    if (fast) fast->rebase(delta);
    if (chains) chains->rebase(delta);
    if (optimal) optimal->rebase(delta);
  }

  void process(bool final) {
    const uint32_t stop = final ? end : pos + chunk;
    if (optimal) {
      optimal->parse(buffer.get(), pos, stop, end, items, blockEnds);
      itemCount = items.size();
      blockCounts.clear();
      pos = stop;
    } else {
      // Both parsers start every item before `stop`: at most one item per
      // byte. The room is kept from chunk to chunk, so it is made (and
      // zeroed) only once; the counts get as many units, zeroed.
      const size_t room = stop - pos;
      if (items.size() < room) items.resize(room);
      unitCounts.granularity = settings.splitUnit;
      unitCounts.prepare(room);
      ItemSink itemSink(items.data(), unitCounts);
      pos = fast ? fast->parse(buffer.get(), pos, stop, end, itemSink)
                 : parseLazy(*chains, buffer.get(), pos, stop, end, settings.lazy, itemSink);
      itemCount = static_cast<size_t>(itemSink.finish() - items.data());
      blockEnds = splitBlocks(items.data(), itemCount, settings.splitUnit, settings.refineCuts,
                              settings.confirmCuts, &blockCounts, &unitCounts);
    }
    emitBlocks(final);
    out.drainWholeBytes(sink);
  }

  void emitBlocks(bool final) {
    const std::vector<size_t>& ends = blockEnds;
    size_t begin = 0;
    for (size_t e = 0; e < ends.size(); ++e) {
      const size_t count = ends[e] - begin;
      SymbolCounts counts;
      if (blockCounts.size() == ends.size()) {
        counts = blockCounts[e];
      } else {
        counts.add(items.data() + begin, count);
      }
      BlockCodes codes;
      buildBlockCodes(counts, codes, optimal || settings.tightCodes);
      writeBlock(out, items.data() + begin, count, codes, final && e + 1 == ends.size());
      begin = ends[e];
    }
  }

  LevelSettings settings;
  uint32_t chunk = settings.method == Method::kOptimal ? kOptimalChunk : kLazyChunk;
  // Room for four chunks behind the window: a slide moves little.
  uint32_t capacity = kWindowSize + 4 * chunk;
  Sink sink;
  std::unique_ptr<uint8_t[]> buffer;  // capacity + kSlack bytes
  uint32_t pos = 0;
  uint32_t end = 0;
  std::optional<FastParser> fast;     // the fastest level's parser
  std::optional<HashChains> chains;  // the lazy levels' match finder
  BitWriter out;
  std::optional<OptimalParser> optimal;  // the top levels' parser
  std::vector<LzItem> items;  // the chunk's items: the first `itemCount`
  size_t itemCount = 0;
  std::vector<size_t> blockEnds;
  std::vector<SymbolCounts> blockCounts;  // each block's, when the splitter gave them
  UnitCounts unitCounts;                  // the parsers' own, for the splitter
  bool finished = false;
};

StreamEncoder::StreamEncoder(const EncoderOptions& options, Sink sink)
    : impl_(new Impl(options, std::move(sink))) {}
StreamEncoder::~StreamEncoder() = default;
void StreamEncoder::write(const uint8_t* data, size_t size) { impl_->write(data, size); }
void StreamEncoder::finish() { impl_->finish(); }

std::vector<uint8_t> encodeStream(const uint8_t* data, size_t size, int level) {
  std::vector<uint8_t> result;
  EncoderOptions options;
  options.level = level;
  StreamEncoder encoder(options, [&](const uint8_t* bytes, size_t count) {
    result.insert(result.end(), bytes, bytes + count);
  });
  if (size > 0) encoder.write(data, size);
  encoder.finish();
  return result;
}

}  // namespace sfx::pack
