#include "common/bounded_read.h"

#include <algorithm>

namespace {

// A short file costs no more than itself: the text grows a piece at a time.
constexpr std::size_t kReadPiece = 64 * 1024;

}  // namespace

bool ReadUpTo(std::istream& in, std::size_t limit, std::string* text) {
  text->clear();
  while (in && text->size() <= limit) {
    const std::size_t had = text->size();
    const std::size_t want = std::min(kReadPiece, limit + 1 - had);
    text->resize(had + want);
    in.read(text->data() + had, static_cast<std::streamsize>(want));
    text->resize(had + static_cast<std::size_t>(in.gcount()));
  }
  return !in.bad();
}
