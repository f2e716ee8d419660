// Throughput of the LS11 codec beside zlib and memcpy on the same data, in
// the same run, and the encoder's levels beside gzip -9, xz -9 and zstd -19.
// Bytes processed are plain bytes: output for decoders, input for encoders.
// The tables printed at the end give the ratios and the sizes.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_data.h"
#include "other_codecs.h"
#include "codec/clsLS11.h"
#include "codec/engine/lz_archive.h"
#include "codec/engine/parallel.h"
#include "codec/engine/stream_decoder.h"

namespace zorvik::bench {
namespace {

constexpr std::size_t kSetBytes = 32u << 20;

ByteArray Concatenate(const MemberList& members) {
  ByteArray all;
  for (const MemberData& m : members) all.insert(all.end(), m.Data.begin(), m.Data.end());
  return all;
}

struct Prepared {
  DataSet set;
  ByteArray plain;
  ByteArray deflated;
};

// The tokens of a stream (a literal, a no-op or a copy each), read plainly
// up to its end or its first code beyond 32 bits.
std::int64_t CountTokens(ByteSpan stream) {
  const std::uint64_t bits = std::uint64_t{stream.size()} * 8;
  std::uint64_t pos = 0;
  auto bit = [&] { return (stream[pos >> 3] >> (7 - (pos & 7))) & 1u; };
  auto value = [&](std::uint64_t& v) {
    unsigned k = 1;
    for (; pos < bits && bit() == 1; ++pos) ++k;
    if (pos++ >= bits || k > 32 || bits - pos < k) return false;
    std::uint64_t suffix = 0;
    for (unsigned i = 0; i < k; ++i, ++pos) suffix = suffix * 2 + bit();
    v = (std::uint64_t{1} << k) - 2 + suffix;
    return true;
  };
  std::int64_t tokens = 0;
  for (std::uint64_t v = 0; value(v); ++tokens) {
    if (v > 256 && !value(v)) break;
  }
  return tokens;
}

// Decodes every member into buffers kept from one iteration to the next, as
// inflate and memcpy write into one buffer: the decoder's own speed, with the
// progress counted as a front end has it counted. Counters: the tokens
// decoded a second ("tokens", whose inverse times the clock is the cycles a
// token), and the share of the members ("token_loop") and of their bytes
// ("token_bytes") that take the token loop.
void DecodeIntoKeptBuffers(benchmark::State& state, const ByteArray& archive, unsigned threads,
                           std::int64_t bytes) {
  clsLS11 codec;
  codec.SetThreadCount(threads);
  Progress progress;
  codec.SetProgress(&progress);
  const ArchiveHeader header = codec.ReadHeader(archive);
  std::vector<ByteArray> outs(header.size());
  for (auto _ : state) {
    codec.DecodeMembers(archive, codec.ReadHeader(archive), 0, outs);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  std::int64_t tokens = 0, tokenMembers = 0, tokenBytes = 0, allBytes = 0;
  for (const PosEntry& e : header) {
    const ByteSpan stream = ByteSpan(archive).subspan(static_cast<std::size_t>(e.Offset), static_cast<std::size_t>(e.EncSize));
    tokens += CountTokens(stream);
    allBytes += e.DecSize;
    if (ls11::TakesTokenLoop(stream, e.DecSize)) ++tokenMembers, tokenBytes += e.DecSize;
  }
  state.counters["tokens"] = benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["token_loop"] = static_cast<double>(tokenMembers) / static_cast<double>(std::max<std::size_t>(header.size(), 1));
  state.counters["token_bytes"] = static_cast<double>(tokenBytes) / static_cast<double>(std::max<std::int64_t>(allBytes, 1));
}

void RegisterSet(std::shared_ptr<Prepared> p) {
  const std::string& n = p->set.name;
  const auto bytes = static_cast<std::int64_t>(p->set.plainBytes);
  benchmark::RegisterBenchmark(("ls11-decode/" + n).c_str(), [p, bytes](benchmark::State& state) {
    DecodeIntoKeptBuffers(state, p->set.archive, 1, bytes);
  })->Unit(benchmark::kMillisecond);
  // The whole of DecodeLS11, which makes a new member list every time.
  benchmark::RegisterBenchmark(("ls11-decodelist/" + n).c_str(), [p, bytes](benchmark::State& state) {
    clsLS11 codec;
    codec.SetThreadCount(1);
    for (auto _ : state) benchmark::DoNotOptimize(codec.DecodeLS11(p->set.archive));
    state.SetBytesProcessed(state.iterations() * bytes);
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(("ls11-check/" + n).c_str(), [p, bytes](benchmark::State& state) {
    clsLS11 codec;
    codec.SetThreadCount(1);
    for (auto _ : state) {
      codec.CheckMembers(p->set.archive, codec.ReadHeader(p->set.archive));
    }
    state.SetBytesProcessed(state.iterations() * bytes);
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(("ls11-encode/" + n).c_str(), [p, bytes](benchmark::State& state) {
    clsLS11 codec;
    codec.SetThreadCount(1);
    for (auto _ : state) benchmark::DoNotOptimize(codec.EncodeLS11(p->set.members));
    state.SetBytesProcessed(state.iterations() * bytes);
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(("zlib-inflate/" + n).c_str(), [p, bytes](benchmark::State& state) {
    ByteArray out(p->plain.size());
    for (auto _ : state) {
      uLongf size = static_cast<uLongf>(out.size());
      uncompress(out.data(), &size, p->deflated.data(), static_cast<uLong>(p->deflated.size()));
      benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * bytes);
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(("zlib-deflate6/" + n).c_str(), [p, bytes](benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Deflate(p->plain, 6));
    state.SetBytesProcessed(state.iterations() * bytes);
  })->Unit(benchmark::kMillisecond)->MinTime(0.1);
  benchmark::RegisterBenchmark(("memcpy/" + n).c_str(), [p, bytes](benchmark::State& state) {
    ByteArray out(p->plain.size());
    for (auto _ : state) {
      std::memcpy(out.data(), p->plain.data(), p->plain.size());
      benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * bytes);
  })->Unit(benchmark::kMillisecond);
}

// The encoder on many small members (1 KiB each), whose byte counts are not
// kept: counted once for the dictionary and once more for their sizes.
void RegisterSmallMembers() {
  auto set = std::make_shared<DataSet>(LiteralData(5, kSetBytes, kSetBytes / 1024));
  const auto bytes = static_cast<std::int64_t>(set->plainBytes);
  benchmark::RegisterBenchmark("ls11-encode/small-members-5bit", [set, bytes](benchmark::State& state) {
    clsLS11 codec;
    codec.SetThreadCount(1);
    for (auto _ : state) benchmark::DoNotOptimize(codec.EncodeLS11(set->members));
    state.SetBytesProcessed(state.iterations() * bytes);
  })->Unit(benchmark::kMillisecond);
}

// The encoder's levels and the other codecs on the level sets, every member
// compressed alone, encoding and decoding on one thread. Each encoder row
// keeps its output for the decoder row of the same codec and counts its
// size, archive header included, as a share of the input ("size").
constexpr int kLevels = 10;  // 0, the literal encoder, to 9
constexpr int kThreadLevels[] = {1, 9};
// Beside the levels, "ls11-deep": a search far deeper than level 9's (every
// length of the 256 nearest tree matches, none cut short below 4 KiB), for
// how close level 9 comes to what the format allows on the same data. Its
// speed is no goal.
constexpr int kDeep = kLevels;
constexpr lz::LevelParams kDeepSearch{.search = lz::Search::Tree, .depth = 256, .niceLen = 4096};
// The decoders of the level sets run for 0.2 s a row, not 0.5: 56 rows.
constexpr double kDecodeMinTime = 0.2;

std::string LevelCodec(int level) { return level == kDeep ? "ls11-deep" : "ls11-" + std::to_string(level); }

std::vector<std::string> LevelCodecs() {
  std::vector<std::string> names;
  for (int level = 0; level <= kDeep; ++level) names.push_back(LevelCodec(level));
  for (const OtherCodec& c : OtherCodecs()) names.push_back(c.name);
  return names;
}

struct LevelSet {
  DataSet set;
  std::map<int, ByteArray> archives;                     // by level, kDeep for the deep search
  std::map<std::string, std::vector<ByteArray>> packed;  // by codec, one per member
};

ByteArray EncodeAtLevel(const MemberList& members, int level, unsigned threads) {
  if (level == kDeep) {
    std::vector<ByteSpan> spans;
    for (const MemberData& m : members) spans.push_back(m.Data);
    return lz::EncodeArchive(spans, kDeepSearch, threads);
  }
  clsLS11 codec;
  codec.SetThreadCount(threads);
  return codec.EncodeLS11Level(members, level);
}

std::vector<ByteArray> PackEach(const OtherCodec& c, const MemberList& members) {
  std::vector<ByteArray> packed;
  packed.reserve(members.size());
  for (const MemberData& m : members) packed.push_back(c.compress(m.Data));
  return packed;
}

std::vector<ByteArray> MemberBuffers(const MemberList& members) {
  std::vector<ByteArray> outs;
  for (const MemberData& m : members) outs.emplace_back(m.Data.size());
  return outs;
}

// Before the decoders are timed: the output gives the members back.
bool Same(const std::vector<ByteArray>& outs, const MemberList& members) {
  return std::equal(outs.begin(), outs.end(), members.begin(), members.end(),
                    [](const ByteArray& a, const MemberData& m) { return a == m.Data; });
}

void RegisterLevels(std::shared_ptr<LevelSet> s) {
  const std::string& n = s->set.name;
  const auto bytes = static_cast<std::int64_t>(s->set.plainBytes);
  for (int level = 0; level <= kDeep; ++level) {
    const std::string codec = LevelCodec(level);
    benchmark::RegisterBenchmark((codec + "-encode/" + n).c_str(), [s, level, bytes](benchmark::State& state) {
      ByteArray archive;
      for (auto _ : state) {
        archive = EncodeAtLevel(s->set.members, level, 1);
        benchmark::DoNotOptimize(archive.data());
      }
      state.SetBytesProcessed(state.iterations() * bytes);
      state.counters["size"] = static_cast<double>(archive.size()) / static_cast<double>(bytes);
      s->archives[level] = std::move(archive);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((codec + "-decode/" + n).c_str(), [s, level, bytes](benchmark::State& state) {
      ByteArray& archive = s->archives[level];
      if (archive.empty()) archive = EncodeAtLevel(s->set.members, level, 0);
      clsLS11 codec;
      std::vector<ByteArray> outs(codec.ReadHeader(archive).size());
      codec.DecodeMembers(archive, codec.ReadHeader(archive), 0, outs);
      if (!Same(outs, s->set.members)) return state.SkipWithError("the archive does not give the members back");
      DecodeIntoKeptBuffers(state, archive, 1, bytes);
    })->Unit(benchmark::kMillisecond)->MinTime(kDecodeMinTime);
  }
  for (const OtherCodec& c : OtherCodecs()) {
    benchmark::RegisterBenchmark((c.name + "-encode/" + n).c_str(), [s, &c, bytes](benchmark::State& state) {
      std::vector<ByteArray> packed;
      for (auto _ : state) {
        packed = PackEach(c, s->set.members);
        benchmark::DoNotOptimize(packed.data());
      }
      std::size_t size = 0;
      for (const ByteArray& p : packed) size += p.size();
      state.SetBytesProcessed(state.iterations() * bytes);
      state.counters["size"] = static_cast<double>(size) / static_cast<double>(bytes);
      s->packed[c.name] = std::move(packed);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((c.name + "-decode/" + n).c_str(), [s, &c, bytes](benchmark::State& state) {
      std::vector<ByteArray>& packed = s->packed[c.name];
      if (packed.empty()) packed = PackEach(c, s->set.members);
      std::vector<ByteArray> outs = MemberBuffers(s->set.members);
      for (auto _ : state) {
        for (std::size_t i = 0; i < packed.size(); ++i) c.decompress(packed[i], outs[i]);
        benchmark::ClobberMemory();
      }
      if (!Same(outs, s->set.members)) return state.SkipWithError("the output does not give the members back");
      state.SetBytesProcessed(state.iterations() * bytes);
    })->Unit(benchmark::kMillisecond)->MinTime(kDecodeMinTime);
  }
}

// A chain of dependent integer steps.
std::uint64_t Spin(std::uint64_t seed, std::uint64_t steps) {
  std::uint64_t a = seed, b = seed * 3 + 1;
  for (std::uint64_t i = 0; i < steps; ++i) {
    a ^= a << 13;
    a ^= a >> 7;
    b += a * 0x2545F491u;
  }
  return a + b;
}

// Thread scaling on an archive of 64 members of 1 MiB at about 5 bits a byte
// (the literal encoder and the decoder) and of this machine's libraries (the
// levels of kThreadLevels).
void RegisterScaling() {
  auto set = std::make_shared<DataSet>(LiteralData(5, 64u << 20, 64));
  const auto bytes = static_cast<std::int64_t>(set->plainBytes);
  std::vector<std::int64_t> counts;
  for (unsigned t = 1; t <= HardwareThreads(); t *= 2) counts.push_back(t);
  if (counts.back() != HardwareThreads()) counts.push_back(HardwareThreads());
  auto* decode = benchmark::RegisterBenchmark("threads-decode", [set, bytes](benchmark::State& state) {
    DecodeIntoKeptBuffers(state, set->archive, static_cast<unsigned>(state.range(0)), bytes);
  });
  auto* encode = benchmark::RegisterBenchmark("threads-encode", [set, bytes](benchmark::State& state) {
    clsLS11 codec;
    codec.SetThreadCount(static_cast<unsigned>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(codec.EncodeLS11(set->members));
    state.SetBytesProcessed(state.iterations() * bytes);
  });
  // A loop that touches no memory, on as many threads: how this machine
  // itself scales, beside which the codec's figures are read.
  auto* compute = benchmark::RegisterBenchmark("threads-compute", [](benchmark::State& state) {
    const auto threads = static_cast<std::size_t>(state.range(0));
    constexpr std::uint64_t kSteps = 20'000'000;
    for (auto _ : state) {
      std::vector<std::uint64_t> out(threads);
      std::vector<std::thread> running;
      for (std::size_t t = 0; t < threads; ++t) running.emplace_back([&out, t] { out[t] = Spin(t + 1, kSteps); });
      for (std::thread& r : running) r.join();
      benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(threads * kSteps));
  });
  std::vector<benchmark::internal::Benchmark*> rows = {decode, encode, compute};
  // The encoder's levels on 64 pieces of 1 MiB of this machine's libraries.
  auto libs = std::make_shared<DataSet>(SharedLibData(64u << 20, 1u << 20, 1u << 20));
  const auto libBytes = static_cast<std::int64_t>(libs->plainBytes);
  for (int level : kThreadLevels) {
    rows.push_back(benchmark::RegisterBenchmark(
        ("threads-" + LevelCodec(level)).c_str(), [libs, libBytes, level](benchmark::State& state) {
          for (auto _ : state)
            benchmark::DoNotOptimize(EncodeAtLevel(libs->members, level, static_cast<unsigned>(state.range(0))));
          state.SetBytesProcessed(state.iterations() * libBytes);
        }));
  }
  for (auto* b : rows) {
    for (std::int64_t t : counts) b->Arg(t);
    b->Unit(benchmark::kMillisecond)->UseRealTime();
  }
}

// Keeps every run's throughput, then prints the ratios of each data set.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    // Every repetition is kept; with --benchmark_repetitions the table uses
    // their median.
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate) continue;
      const std::string name = run.run_name.str();
      const auto slash = name.find('/');
      if (slash == std::string::npos) continue;
      auto it = run.counters.find("bytes_per_second");
      if (it == run.counters.end()) it = run.counters.find("items_per_second");
      if (it == run.counters.end()) continue;
      std::string set = name.substr(slash + 1);
      set = set.substr(0, set.find('/'));  // drop options such as /min_time:0.100
      rates_[set][name.substr(0, slash)].push_back(it->second);
      const auto size = run.counters.find("size");
      if (size != run.counters.end()) sizes_[set][name.substr(0, slash)] = size->second;
    }
  }
  // Per level set: each codec's size (a share of the input, archive header
  // included) and its encoding and decoding speed on one thread.
  void PrintLevels(const std::vector<std::string>& sets) const {
    std::printf("\n%-14s %-9s %8s %9s %9s\n", "data", "codec", "size", "enc MB/s", "dec MB/s");
    auto speed = [](double rate) {
      char text[16] = "-";
      if (rate > 0) std::snprintf(text, sizeof text, "%.1f", rate / 1e6);
      return std::string(text);
    };
    for (const std::string& set : sets) {
      const auto r = rates_.find(set);
      if (r == rates_.end()) continue;
      const auto z = sizes_.find(set);
      for (const std::string& codec : LevelCodecs()) {
        const double enc = Median(r->second, codec + "-encode"), dec = Median(r->second, codec + "-decode");
        if (enc <= 0 && dec <= 0) continue;
        char size[16] = "-";
        if (z != sizes_.end() && z->second.contains(codec + "-encode"))
          std::snprintf(size, sizeof size, "%.2f%%", 100 * z->second.at(codec + "-encode"));
        std::printf("%-14s %-9s %8s %9s %9s\n", set.c_str(), codec.c_str(), size, speed(enc).c_str(),
                    speed(dec).c_str());
      }
    }
  }
  void PrintRatios(const std::map<std::string, double>& archiveRatio,
                   const std::map<std::string, double>& zlibRatio) const {
    std::printf("\n%-14s %9s %9s %9s %9s %8s %8s %8s %8s %8s\n", "data", "dec GB/s", "enc GB/s", "inf GB/s",
                "def GB/s", "dec/inf", "dec/mem", "enc/def", "ls11 sz", "zlib sz");
    for (const auto& entry : rates_) {
      const std::string& set = entry.first;
      const auto& r = entry.second;  // named, not bound: clang 14 lambdas cannot capture bindings
      if (!archiveRatio.contains(set)) continue;  // the thread-scaling runs
      auto get = [&](const char* k) { return Median(r, k); };
      const double dec = get("ls11-decode"), enc = get("ls11-encode"), inf = get("zlib-inflate"),
                   def = get("zlib-deflate6"), mem = get("memcpy");
      std::printf("%-14s %9.2f %9.2f %9.2f %9.2f %8.2f %8.2f %8.2f %7.1f%% %7.1f%%\n", set.c_str(), dec / 1e9,
                  enc / 1e9, inf / 1e9, def / 1e9, inf > 0 ? dec / inf : 0, mem > 0 ? dec / mem : 0,
                  def > 0 ? enc / def : 0, 100 * archiveRatio.at(set), 100 * zlibRatio.at(set));
    }
    PrintScaling();
  }

 private:
  using Rates = std::map<std::string, std::vector<double>>;
  static double Median(const Rates& r, const std::string& k) {
    const auto it = r.find(k);
    if (it == r.end() || it->second.empty()) return 0.0;
    std::vector<double> v = it->second;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
  }

  // Each thread's share against one thread's speed, for the codec and for
  // the loop that touches no memory.
  void PrintScaling() const {
    const auto one = rates_.find("1");
    if (one == rates_.end()) return;
    std::vector<std::string> counts;
    for (const auto& entry : rates_) {
      const std::string& name = entry.first;
      if (!name.empty() && std::isdigit(static_cast<unsigned char>(name[0]))) counts.push_back(name);
    }
    std::sort(counts.begin(), counts.end(),
              [](const std::string& a, const std::string& b) { return std::stoi(a) < std::stoi(b); });
    std::printf("\n%-16s", "per thread");
    for (const std::string& t : counts) std::printf(" %6s", t.c_str());
    std::printf("\n");
    std::vector<std::string> kinds = {"threads-decode", "threads-encode"};
    for (int level : kThreadLevels) kinds.push_back("threads-" + LevelCodec(level));
    kinds.push_back("threads-compute");
    for (const std::string& kind : kinds) {
      const double base = Median(one->second, kind);
      if (base <= 0) continue;
      std::printf("%-16s", kind.c_str());
      for (const std::string& t : counts) std::printf(" %6.2f", Median(rates_.at(t), kind) / (base * std::stoi(t)));
      std::printf("\n");
    }
    // The codec's own speeds on those thread counts.
    std::printf("\n%-16s", "MB/s");
    for (const std::string& t : counts) std::printf(" %6s", t.c_str());
    std::printf("\n");
    kinds.pop_back();  // threads-compute counts loop steps, not bytes
    for (const std::string& kind : kinds) {
      if (Median(one->second, kind) <= 0) continue;
      std::printf("%-16s", kind.c_str());
      for (const std::string& t : counts) std::printf(" %6.0f", Median(rates_.at(t), kind) / 1e6);
      std::printf("\n");
    }
  }

  std::map<std::string, Rates> rates_;
  std::map<std::string, std::map<std::string, double>> sizes_;  // by set, then row
};

}  // namespace
}  // namespace zorvik::bench

int main(int argc, char** argv) {
  using namespace zorvik::bench;
  benchmark::Initialize(&argc, argv);
  std::map<std::string, double> archiveRatio, zlibRatio;
  auto add = [&](DataSet set) {
    if (set.members.empty()) return;
    auto p = std::make_shared<Prepared>();
    p->plain = Concatenate(set.members);
    p->deflated = Deflate(p->plain, 6);
    archiveRatio[set.name] = double(set.archive.size()) / double(set.plainBytes);
    zlibRatio[set.name] = double(p->deflated.size()) / double(set.plainBytes);
    p->set = std::move(set);
    RegisterSet(p);
  };
  add(LiteralData(2, kSetBytes, 8));
  add(LiteralData(5, kSetBytes, 8));
  add(LiteralData(8, kSetBytes, 8));
  add(CopyHeavyData(kSetBytes, 8));
  add(RealData(kSetBytes));
  RegisterSmallMembers();
  std::vector<std::string> levelSets;
  for (DataSet set : {SharedLibData(8u << 20, 64u << 10, 1u << 20), TextData(4u << 20), SourceData(4u << 20),
                      GameData(2u << 20),
                      BitmapData(4u << 20)}) {
    if (set.members.empty()) continue;
    levelSets.push_back(set.name);
    auto s = std::make_shared<LevelSet>();
    s->set = std::move(set);
    RegisterLevels(s);
  }
  RegisterScaling();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios(archiveRatio, zlibRatio);
  reporter.PrintLevels(levelSets);
  benchmark::Shutdown();
  return 0;
}
