#include "platform/model/x_text_tokenizer.h"

#include <charconv>

#include <boost/format.hpp>

#include "platform/model/byte_reader.h"

namespace platform {
namespace {

bool IsDelimiter(char c) {
  return c == '{' || c == '}' || c == ',' || c == ';' || c == '"' || c == '<' || c == '>' ||
         c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0';
}

}  // namespace

XTextTokenizer::XTextTokenizer(std::string_view text) : text_(text) { Advance(); }

std::string XTextTokenizer::Where(const XToken& token) const {
  return (boost::format("line %u") % token.where).str();
}

void XTextTokenizer::Advance() {
  auto fail = [this](const char* what) {
    throw ModelFormatError((boost::format("X: line %u: %s") % line_ % what).str());
  };
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    if (c == '\n') {
      ++line_;
      ++pos_;
    } else if (c == ' ' || c == '\t' || c == '\r' || c == ',' || c == ';' || c == '\0') {
      ++pos_;
    } else if (c == '#' || (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/')) {
      while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
    } else {
      break;
    }
  }
  current_ = XToken{};
  current_.where = line_;
  if (pos_ >= text_.size()) return;
  const char c = text_[pos_];
  if (c == '{' || c == '}') {
    current_.kind = c == '{' ? XTokenKind::kOpen : XTokenKind::kClose;
    ++pos_;
    return;
  }
  if (c == '"') {
    const size_t end = text_.find('"', pos_ + 1);
    if (end == std::string_view::npos) fail("unterminated string");
    current_.kind = XTokenKind::kString;
    current_.text = text_.substr(pos_ + 1, end - pos_ - 1);
    for (char k : current_.text) line_ += k == '\n';
    pos_ = end + 1;
    return;
  }
  if (c == '<') {
    const size_t end = text_.find('>', pos_ + 1);
    if (end == std::string_view::npos) fail("unterminated GUID");
    current_.kind = XTokenKind::kGuid;
    pos_ = end + 1;
    return;
  }
  if (c == '>') fail("stray '>'");
  size_t end = pos_;
  while (end < text_.size() && !IsDelimiter(text_[end])) ++end;
  current_.text = text_.substr(pos_, end - pos_);
  pos_ = end;
  const char* first = current_.text.data();
  const char* last = first + current_.text.size();
  if (*first == '+') ++first;
  const auto [ptr, ec] = std::from_chars(first, last, current_.number);
  current_.kind = (ec == std::errc() && ptr == last) ? XTokenKind::kNumber : XTokenKind::kWord;
  if (ec == std::errc::result_out_of_range) fail("number out of range");
}

}  // namespace platform
