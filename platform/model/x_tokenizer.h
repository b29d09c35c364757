#pragma once
// The tokens of a .x file, whatever its form. The text form and the binary form each have a
// tokenizer that turns the bytes after the 16-byte header into these tokens, and one grammar
// (x_parser.cc) reads them. Separators (',' and ';') carry no meaning for the reader (values come
// in a known order) and are dropped; keywords and punctuation of templates come as words.
//
// Any thread; one tokenizer per file being read. Token texts view the tokenizer's input, which
// must outlive them.
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

enum class XTokenKind { kEnd, kOpen, kClose, kWord, kNumber, kString, kGuid };

struct XToken {
  XTokenKind kind = XTokenKind::kEnd;
  std::string_view text;  // of words, strings and names
  double number = 0.0;
  size_t where = 0;  // the line (text form) or byte offset (binary form) it starts at
};

class XTokenizer {
 public:
  virtual ~XTokenizer() = default;

  const XToken& Peek() const { return current_; }
  XToken Take() {
    XToken t = current_;
    Advance();
    return t;
  }
  // Where a token stands, for error texts ("line 12", "byte 340").
  virtual std::string Where(const XToken& token) const = 0;

 protected:
  // Reads the next token into current_ (kEnd at the end of the input). Throws
  // ModelFormatError. Each implementation calls it once at the end of its constructor.
  virtual void Advance() = 0;

  XToken current_;
};

}  // namespace platform
