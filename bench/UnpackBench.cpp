// Decode speed of `unpack` beside zlib's inflate (and libdeflate when it is
// installed) on the same bytes: a few MB of real text and machine code read
// at run time, each compressed by its own library's encoder at its default
// level. Every decoder writes to memory that only gets read, and the output
// is checked once before timing. Reported as MB/s of output.
//
// SFX86_BENCH_FILES (a list of files and folders, ':'-separated) and
// SFX86_BENCH_MB replace the default corpus.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "pack/encoder/Encoder.h"

#ifdef SFX86_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// Regular files under `root` in name order, appended until `limit` bytes.
void gather(const fs::path& root, size_t limit, Bytes& out) {
  // Collects the candidates first so that they can be sorted before any are read; errors are kept
  // in `ec` rather than thrown, so a missing root simply adds nothing.
  std::vector<fs::path> files;
  std::error_code ec;
  if (fs::is_regular_file(root, ec)) {
    files.push_back(root);
  } else {
    // Folders that deny access are skipped, but any other error while walking ends the walk with
    // the files found so far.
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) break;
      // Links are left out even when they point at regular files.
      if (it->is_regular_file(ec) && !it->is_symlink(ec)) files.push_back(it->path());
    }
  }
  // Whole paths are sorted because directory iteration order is unspecified; this keeps the corpus
  // the same from run to run.
  std::sort(files.begin(), files.end());
  // The budget counts from the current size, so each call adds at most `limit` bytes; the default
  // two roots give up to 6 MB at the default 3 MB.
  const size_t stop = out.size() + limit;
  for (const auto& f : files) {
    if (out.size() >= stop) break;
    std::ifstream in(f, std::ios::binary);
    Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The last file is cut so the total ends exactly at `stop`: with 3,000,000 bytes gathered, a
    // stop of 3,145,728 and a 500,000-byte file, 145,728 bytes are kept.
    data.resize(std::min(data.size(), stop - out.size()));
    out.insert(out.end(), data.begin(), data.end());
  }
}

// The gathered input and its three encodings; all benchmarks share it.
struct Corpus {
  Bytes plain;
  Bytes ours;
  Bytes zlib;
  Bytes deflate;  // raw DEFLATE for libdeflate
};

const Corpus& corpus() {
  // The function-local static is built once, on the first call, which each benchmark makes before
  // its timed loop, so the encoding cost is never timed.
  static const Corpus c = [] {
    Corpus c;
    const char* mb = std::getenv("SFX86_BENCH_MB");
    // Megabytes are shifted to bytes ("8" gives 8,388,608); text that is not a number gives 0 and
    // therefore an empty corpus.
    const size_t limit = (mb ? std::strtoul(mb, nullptr, 10) : 3) << 20;
    // Each ':'-separated item gets its own `limit`, like the two default roots.
    if (const char* list = std::getenv("SFX86_BENCH_FILES")) {
      std::stringstream ss(list);
      std::string item;
      while (std::getline(ss, item, ':')) gather(item, limit, c.plain);
    } else {
      gather("/usr/include/c++", limit, c.plain);
      gather("/usr/bin", limit, c.plain);
    }
    c.ours = sfx::pack::encodeStream(c.plain);
    uLongf zlen = compressBound(c.plain.size());
    c.zlib.resize(zlen);
    // `zlen` goes in as the buffer's capacity and comes back as the compressed length, which the
    // next resize trims to.
    compress2(c.zlib.data(), &zlen, c.plain.data(), c.plain.size(), 6);
    c.zlib.resize(zlen);
#ifdef SFX86_HAVE_LIBDEFLATE
    libdeflate_compressor* comp = libdeflate_alloc_compressor(6);
    // The buffer is sized to the library's bound first, then shrunk to the length the compressor
    // reports.
    c.deflate.resize(libdeflate_deflate_compress_bound(comp, c.plain.size()));
    c.deflate.resize(libdeflate_deflate_compress(comp, c.plain.data(), c.plain.size(), c.deflate.data(),
                                                 c.deflate.size()));
    libdeflate_free_compressor(comp);
#endif
    // When libdeflate is absent, `deflate` stays empty and its size prints as 0.
    std::fprintf(stderr, "corpus %zu bytes; unpack stream %zu, zlib %zu, deflate %zu\n", c.plain.size(),
                 c.ours.size(), c.zlib.size(), c.deflate.size());
    return c;
  }();
  return c;
}

// A read cursor over one encoded stream; a fresh one starts each decode from the first byte.
struct Source {
  const Bytes* stream;
  size_t at;
};

// Copies up to `count` bytes from the cursor and advances it; once the stream is used up it
// returns 0.
int16_t readMemory(void* context, uint8_t* buffer, uint16_t count) {
  Source& s = *static_cast<Source*>(context);
  const size_t n = std::min<size_t>(count, s.stream->size() - s.at);
  std::memcpy(buffer, s.stream->data() + s.at, n);
  s.at += n;
  return static_cast<int16_t>(n);
}

// Reads its buffer (a sum of one byte in 64) and counts the bytes.
struct Sink {
  // The running count is also the offset into `expect` where the next chunk must match.
  uint64_t bytes = 0;
  uint64_t sum = 0;
  const Bytes* expect = nullptr;  // checked when set
  bool same = true;
};

uint16_t consume(void* context, uint8_t* buffer, uint16_t count) {
  Sink& s = *static_cast<Sink*>(context);
  // The comparison uses `bytes` before it grows, so each chunk is checked against the expected
  // output at its own offset.
  if (s.expect) s.same = s.same && std::memcmp(buffer, s.expect->data() + s.bytes, count) == 0;
  // Sampling restarts at each chunk: a 100-byte chunk adds `buffer[0]` and `buffer[64]`.
  for (uint32_t i = 0; i < count; i += 64) s.sum += buffer[i];
  s.bytes += count;
  return 0;
}

void BM_Unpack(benchmark::State& state) {
  const Corpus& c = corpus();
  // One work segment serves the untimed check and every timed iteration.
  auto segment = std::make_unique<sfx::WorkSegment>();
  {
    // The correctness run happens once, untimed, and is the only one with `expect` set, so
    // `memcmp` never enters the timing.
    Source src{&c.ours, 0};
    Sink sink;
    sink.expect = &c.plain;
    const uint16_t r = sfx::unpack(*segment, sfx::ReadFn{readMemory, &src}, sfx::WriteFn{consume, &sink});
    if (r != 0 || !sink.same || sink.bytes != c.plain.size()) {
      state.SkipWithError("unpack output differs");
      return;
    }
  }
  // Each iteration rebuilds its cursor and sink so the stream is decoded from the start.
  for (auto _ : state) {
    Source src{&c.ours, 0};
    Sink sink;
    benchmark::DoNotOptimize(sfx::unpack(*segment, sfx::ReadFn{readMemory, &src}, sfx::WriteFn{consume, &sink}));
    benchmark::DoNotOptimize(sink.sum);
  }
  // Bytes are counted as output (plain) bytes, so the rate is MB/s of decoded data.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.plain.size()));
  // Compressed over plain: 1,000,000 of 3,145,728 gives about 0.318.
  state.counters["ratio"] = static_cast<double>(c.ours.size()) / c.plain.size();
}
BENCHMARK(BM_Unpack)->Unit(benchmark::kMillisecond);

// zlib at its fastest: the whole output in one buffer.
void BM_ZlibInflate(benchmark::State& state) {
  const Corpus& c = corpus();
  // Sized to exactly the plain length; `n` carries that capacity in and the produced length out.
  Bytes out(c.plain.size());
  for (auto _ : state) {
    uLongf n = out.size();
    if (uncompress(out.data(), &n, c.zlib.data(), c.zlib.size()) != Z_OK || n != c.plain.size()) {
      state.SkipWithError("inflate failed");
      return;
    }
    uint64_t sum = 0;
    for (size_t i = 0; i < n; i += 64) sum += out[i];
    benchmark::DoNotOptimize(sum);
  }
  // Checked after timing, on the last iteration's output.
  if (out != c.plain) state.SkipWithError("inflate output differs");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.plain.size()));
  state.counters["ratio"] = static_cast<double>(c.zlib.size()) / c.plain.size();
}
BENCHMARK(BM_ZlibInflate)->Unit(benchmark::kMillisecond);

// zlib through a 32 KB output buffer, as a streaming consumer would use it.
void BM_ZlibInflateStreaming(benchmark::State& state) {
  const Corpus& c = corpus();
  // One 32 KB buffer is reused; each `inflate` call fills it at most once.
  Bytes out(32768);
  for (auto _ : state) {
    // A zero-initialised stream leaves zlib's allocator fields null, so zlib uses its own
    // defaults.
    z_stream z{};
    inflateInit(&z);
    z.next_in = const_cast<Bytef*>(c.zlib.data());
    z.avail_in = static_cast<uInt>(c.zlib.size());
    uint64_t sum = 0;
    int r = Z_OK;
    // The loop stops on anything other than Z_OK: the stream's end or an error.
    while (r == Z_OK) {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      r = inflate(&z, Z_NO_FLUSH);
      // `out.size() - z.avail_out` is what this call produced.
      for (size_t i = 0; i < out.size() - z.avail_out; i += 64) sum += out[i];
    }
    // The stream is released before the result is checked, so an error path frees it too.
    inflateEnd(&z);
    if (r != Z_STREAM_END) {
      state.SkipWithError("inflate failed");
      return;
    }
    benchmark::DoNotOptimize(sum);
  }
  // This benchmark decodes the same zlib stream as the whole-buffer one, so it has no output
  // comparison and no ratio.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.plain.size()));
}
BENCHMARK(BM_ZlibInflateStreaming)->Unit(benchmark::kMillisecond);

#ifdef SFX86_HAVE_LIBDEFLATE
void BM_LibdeflateDecompress(benchmark::State& state) {
  const Corpus& c = corpus();
  Bytes out(c.plain.size());
  // Allocated once, outside the timed loop.
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  for (auto _ : state) {
    size_t n = 0;
    if (libdeflate_deflate_decompress(d, c.deflate.data(), c.deflate.size(), out.data(), out.size(), &n) !=
        LIBDEFLATE_SUCCESS) {
      state.SkipWithError("libdeflate failed");
      // The loop exits with `break` rather than `return` so that the decompressor below is still
      // freed.
      break;
    }
    uint64_t sum = 0;
    for (size_t i = 0; i < n; i += 64) sum += out[i];
    benchmark::DoNotOptimize(sum);
  }
  libdeflate_free_decompressor(d);
  if (out != c.plain) state.SkipWithError("libdeflate output differs");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.plain.size()));
  state.counters["ratio"] = static_cast<double>(c.deflate.size()) / c.plain.size();
}
BENCHMARK(BM_LibdeflateDecompress)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
