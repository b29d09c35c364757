// Throughput of the frame codec with encryption and compression on, beside the library calls
// it makes on the same data: LZ4 block compression and decompression and AES-128-CFB.
//   Encode/N     Codec::Encode of an N-byte body          RawEncode/N  LZ4 compress + AES-CFB
//   Decode/N     Codec::Decode of that frame              RawDecode/N  AES-CFB + LZ4 decompress
// Bodies under 100 bytes are never compressed, so their raw figure is AES-CFB alone.
#include <benchmark/benchmark.h>
#include <cryptopp/aes.h>
#include <cryptopp/modes.h>
#include <lz4.h>

#include <random>
#include <string>
#include <vector>

#include "network/codec.h"
#include "network/encrypter.h"
#include "network/framing.h"

namespace {

using network::CommandHeader;
namespace Codec = network::Codec;
namespace framing = network::framing;

// JSON text of the kind cards send: varied words and numbers, compressible by a few times.
std::string JsonBody(std::size_t size) {
  static const char* const words[] = {"hello", "world", "quoril", "stage", "name", "balloon", "card",
                                      "player", "model", "trip", "message", "time", "x", "y", "z"};
  std::mt19937 random(42);
  std::string out = "{\"items\":[";
  while (out.size() < size) {
    out += "{\"";
    out += words[random() % 15];
    out += "\":\"";
    out += words[random() % 15];
    out += ' ';
    out += words[random() % 15];
    out += "\",\"n\":";
    out += std::to_string(random() % 100000);
    out += "},";
  }
  out.resize(size);
  return out;
}

const std::string kKey = std::string(16, 'k') + std::string(16, 'i');

// The message and its layers as the codec builds them, for the raw calls.
struct Layers {
  explicit Layers(std::size_t size) : body(JsonBody(size)) {
    message = "\x14" + body;
    compressed = body.size() >= Codec::kCompressFrom && message.size() < Codec::kCompressBelow;
    if (compressed) block = framing::Compress(message);
    layered_size = compressed ? 3 + block.size() : message.size();
  }
  std::string body, message, block;
  bool compressed = false;
  std::size_t layered_size = 0;
};

void Encode(benchmark::State& state) {
  const Layers layers(static_cast<std::size_t>(state.range(0)));
  network::Encrypter sender;
  sender.InstallCommonKey(kKey);
  std::size_t wire = 0;
  for (auto _ : state) {
    std::string frame = Codec::Encode(CommandHeader::SendJSON, layers.body, &sender);
    wire = frame.size();
    benchmark::DoNotOptimize(frame.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * layers.body.size()));
  state.counters["wire_bytes"] = static_cast<double>(wire);
}

void RawEncode(benchmark::State& state) {
  const Layers layers(static_cast<std::size_t>(state.range(0)));
  CryptoPP::CFB_Mode<CryptoPP::AES>::Encryption aes;
  const auto* key = reinterpret_cast<const CryptoPP::byte*>(kKey.data());
  aes.SetKeyWithIV(key, 16, key + 16, 16);
  const int capacity = static_cast<int>(layers.message.size() + layers.message.size() / 255 + 16);
  std::vector<char> block(static_cast<std::size_t>(capacity));
  std::vector<CryptoPP::byte> cipher(layers.layered_size);
  const auto* plain = reinterpret_cast<const CryptoPP::byte*>(layers.compressed ? layers.block.data()
                                                                                 : layers.message.data());
  for (auto _ : state) {
    if (layers.compressed) {
      const int written = LZ4_compress_default(layers.message.data(), block.data(),
                                               static_cast<int>(layers.message.size()), capacity);
      benchmark::DoNotOptimize(written);
    }
    aes.ProcessData(cipher.data(), plain, layers.layered_size);
    benchmark::DoNotOptimize(cipher.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * layers.body.size()));
}

void Decode(benchmark::State& state) {
  const Layers layers(static_cast<std::size_t>(state.range(0)));
  // A ring of frames of one cipher stream; both ends restart when it wraps.
  const std::size_t count = std::max<std::size_t>(64, (std::size_t{16} << 20) / layers.body.size());
  network::Encrypter sender, receiver;
  sender.InstallCommonKey(kKey);
  std::vector<std::string> frames;
  for (std::size_t i = 0; i < count; ++i) {
    std::string frame = Codec::Encode(CommandHeader::SendJSON, layers.body, &sender);
    frame.pop_back();  // the terminator: a session hands the piece without it
    frames.push_back(std::move(frame));
  }
  receiver.InstallCommonKey(kKey);
  std::size_t next = 0;
  for (auto _ : state) {
    if (next == count) {
      state.PauseTiming();
      receiver.InstallCommonKey(kKey);
      next = 0;
      state.ResumeTiming();
    }
    Codec::Decoded decoded = Codec::Decode(frames[next++], receiver);
    benchmark::DoNotOptimize(decoded.body.data());
  }
  if (Codec::Decode(frames[next % count], receiver).body.size() == 0 && !layers.body.empty()) {
    state.SkipWithError("frames out of step");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * layers.body.size()));
}

void RawDecode(benchmark::State& state) {
  const Layers layers(static_cast<std::size_t>(state.range(0)));
  CryptoPP::CFB_Mode<CryptoPP::AES>::Decryption aes;
  const auto* key = reinterpret_cast<const CryptoPP::byte*>(kKey.data());
  aes.SetKeyWithIV(key, 16, key + 16, 16);
  std::vector<CryptoPP::byte> cipher(layers.layered_size, 0x33), plain(layers.layered_size);
  std::vector<char> message(layers.message.size());
  for (auto _ : state) {
    aes.ProcessData(plain.data(), cipher.data(), layers.layered_size);
    benchmark::DoNotOptimize(plain.data());
    if (layers.compressed) {
      const int size = LZ4_decompress_safe(layers.block.data(), message.data(), static_cast<int>(layers.block.size()),
                                           static_cast<int>(message.size()));
      benchmark::DoNotOptimize(size);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * layers.body.size()));
}

void Sizes(benchmark::internal::Benchmark* b) { b->Arg(64)->Arg(1024)->Arg(60 * 1024); }

BENCHMARK(Encode)->Apply(Sizes);
BENCHMARK(RawEncode)->Apply(Sizes);
BENCHMARK(Decode)->Apply(Sizes);
BENCHMARK(RawDecode)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
