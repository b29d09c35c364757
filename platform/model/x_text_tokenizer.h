#pragma once
// Tokens of the text form of .x files ("xof 0303txt 0032"): braces, words, numbers, quoted
// strings and <GUID>s; "#" and "//" comments run to the end of their line.
//
// Any thread; one instance per file being read.
#include <string>
#include <string_view>

#include "platform/model/x_tokenizer.h"

namespace platform {

class XTextTokenizer : public XTokenizer {
 public:
  // text: the file after its header.
  explicit XTextTokenizer(std::string_view text);

  std::string Where(const XToken& token) const override;

 protected:
  void Advance() override;

 private:
  std::string_view text_;
  size_t pos_ = 0;
  size_t line_ = 1;
};

}  // namespace platform
