#include "platform/model/mszip.h"

#include <algorithm>

#include <boost/format.hpp>
#include <zlib.h>

namespace platform {
namespace {

// A raw inflate stream, ended however the unpacking ends.
class RawInflate {
 public:
  explicit RawInflate(const ByteReader& in) {
    if (inflateInit2(&stream_, -15) != Z_OK) in.Fail("cannot start inflating");
  }
  ~RawInflate() { inflateEnd(&stream_); }
  RawInflate(const RawInflate&) = delete;
  RawInflate& operator=(const RawInflate&) = delete;
  z_stream* get() { return &stream_; }

 private:
  z_stream stream_{};
};

}  // namespace

size_t InflateMsZip(ByteReader& in, size_t max_size, std::vector<uint8_t>& out) {
  const size_t start = out.size();
  RawInflate stream(in);
  z_stream* z = stream.get();
  for (int block = 0; !in.AtEnd(); ++block) {
    auto fail = [&](const std::string& what) {
      in.Fail((boost::format("compressed block %d: %s") % block % what).str());
    };
    const uint16_t unpacked = in.U16();
    const uint16_t packed = in.U16();
    if (unpacked > kMsZipMaxBlock) {
      fail((boost::format("unpacked size %u is larger than %u") % unpacked % kMsZipMaxBlock).str());
    }
    if (packed < 2 || packed > kMsZipMaxPackedBlock) {
      fail((boost::format("packed size %u is not within 2 to %u") % packed % kMsZipMaxPackedBlock).str());
    }
    const size_t produced = out.size() - start;
    if (unpacked > max_size - produced) {
      fail((boost::format("unpacks beyond the %u bytes the file announces") % max_size).str());
    }
    const auto signature = in.Bytes(2);
    if (signature[0] != 'C' || signature[1] != 'K') fail("no \"CK\" signature");
    // The packed size counts the signature or not, as writers differ; the deflate stream ends
    // by itself, and the next block starts right after it.
    const size_t available = std::min<size_t>(packed, in.remaining());
    const uint8_t* source = in.Bytes(0).data();

    if (inflateReset(z) != Z_OK) fail("cannot restart inflating");
    const size_t history = std::min<size_t>(produced, kMsZipMaxBlock);
    if (history > 0 &&
        inflateSetDictionary(z, out.data() + out.size() - history, static_cast<uInt>(history)) != Z_OK) {
      fail("cannot set the dictionary");
    }
    out.resize(out.size() + unpacked + 1);  // one more byte shows output beyond the size
    z->next_in = const_cast<Bytef*>(source);
    z->avail_in = static_cast<uInt>(available);
    z->next_out = out.data() + out.size() - unpacked - 1;
    z->avail_out = static_cast<uInt>(unpacked + 1);
    const int result = inflate(z, Z_FINISH);
    const size_t got = unpacked + 1 - z->avail_out;
    const size_t used = available - z->avail_in;
    out.resize(out.size() - unpacked - 1 + std::min<size_t>(got, unpacked));
    if (result == Z_DATA_ERROR) fail(std::string("bad deflate data: ") + (z->msg ? z->msg : "?"));
    if (result != Z_STREAM_END && result != Z_BUF_ERROR && result != Z_OK) {
      fail((boost::format("inflating fails (%d)") % result).str());
    }
    if (got > unpacked) fail((boost::format("unpacks to more than its %u bytes") % unpacked).str());
    if (result != Z_STREAM_END) fail("deflate data ends early");
    if (got != unpacked) {
      fail((boost::format("unpacks to %u bytes, not the %u it announces") % got % unpacked).str());
    }
    if (used != packed && used + 2 != packed) {
      fail((boost::format("packed size %u does not match the %u bytes of its data") % packed % used).str());
    }
    in.Skip(used);
  }
  return out.size() - start;
}

}  // namespace platform
