#include "common/json_fields.h"

#include <fstream>

#define BOOST_BIND_GLOBAL_PLACEHOLDERS  // the JSON reader still includes the old boost/bind.hpp
#include <boost/property_tree/json_parser.hpp>

#include "common/json_reader.h"

namespace pt = boost::property_tree;
namespace detail = boost::property_tree::json_parser::detail;

namespace {

// Thrown inside the parser when the kept values pass their bound; turned into the error with
// the source outside it.
struct TooManyValues {};

// The parser's events, passed on to the property-tree reader's own tree builder for the values
// that the pattern keeps and dropped for the others. A dropped array or object is passed over
// by its depth alone; a kept object's keys are held back until the value after them is known to
// be kept.
class FieldCallbacks {
 public:
  using char_type = char;

  FieldCallbacks(const JsonFields& fields, std::size_t max_values) : top_(&fields), max_values_(max_values) {}

  pt::ptree& output() { return inner_.output(); }

  void on_null() {
    if (BeginScalar()) inner_.on_null();
    EndValue();
  }
  void on_boolean(bool b) {
    if (BeginScalar()) inner_.on_boolean(b);
    EndValue();
  }
  template <typename Range>
  void on_number(Range code_units) {
    if (BeginScalar()) inner_.on_number(code_units);
    EndValue();
  }
  void on_begin_number() {
    if (BeginScalar()) inner_.on_begin_number();
  }
  void on_digit(char d) {
    if (passing_ == 0 && !scalar_dropped_) inner_.on_digit(d);
  }
  void on_end_number() {
    if (passing_ == 0 && !scalar_dropped_) inner_.on_end_number();
    EndValue();
  }

  void on_begin_string() {
    if (passing_ > 0) return;
    if (InKeyPosition()) {
      in_key_ = true;
      key_.clear();
      return;
    }
    if (BeginScalar()) inner_.on_begin_string();
  }
  template <typename Range>
  void on_code_units(Range code_units) {
    if (passing_ > 0) return;
    if (in_key_) {
      key_.append(code_units.begin(), code_units.end());
    } else if (!scalar_dropped_) {
      inner_.on_code_units(code_units);
    }
  }
  void on_code_unit(char c) {
    if (passing_ > 0) return;
    if (in_key_) {
      key_ += c;
    } else if (!scalar_dropped_) {
      inner_.on_code_unit(c);
    }
  }
  void on_end_string() {
    if (passing_ > 0) return;
    if (in_key_) {
      in_key_ = false;
      open_.back().expecting_key = false;
      return;
    }
    if (!scalar_dropped_) inner_.on_end_string();
    EndValue();
  }

  void on_begin_array() { BeginContainer(false); }
  void on_end_array() { EndContainer(false); }
  void on_begin_object() { BeginContainer(true); }
  void on_end_object() { EndContainer(true); }

 private:
  struct Open {
    const JsonFields* fields;
    bool object;
    bool expecting_key;
  };

  bool InKeyPosition() const { return !open_.empty() && open_.back().object && open_.back().expecting_key; }

  // The pattern of the value that begins now, null when it is dropped.
  const JsonFields* PatternOfNext() const {
    if (open_.empty()) return top_;
    const Open& parent = open_.back();
    if (parent.object) {
      for (const auto& [key, fields] : parent.fields->members) {
        if (key == key_) return fields;
      }
    }
    return parent.fields->any;
  }

  // Starts a kept value in the inner builder (its key first, in an object); false when the value
  // is dropped.
  bool Keep(const JsonFields* fields) {
    if (!fields) return false;
    if (++values_ > max_values_) throw TooManyValues{};
    if (!open_.empty() && open_.back().object) {
      inner_.on_begin_string();
      inner_.on_code_units(detail::make_minirange(key_.cbegin(), key_.cend()));
      inner_.on_end_string();
    }
    return true;
  }

  bool BeginScalar() {
    if (passing_ > 0) return false;
    scalar_dropped_ = !Keep(PatternOfNext());
    return !scalar_dropped_;
  }

  // After a value of an object ends, its next key comes.
  void EndValue() {
    if (passing_ > 0) return;
    scalar_dropped_ = false;
    if (!open_.empty() && open_.back().object) open_.back().expecting_key = true;
  }

  void BeginContainer(bool object) {
    if (passing_ > 0) {
      ++passing_;
      return;
    }
    const JsonFields* fields = PatternOfNext();
    if (!Keep(fields)) {
      passing_ = 1;
      return;
    }
    object ? inner_.on_begin_object() : inner_.on_begin_array();
    open_.push_back(Open{fields, object, true});
  }

  void EndContainer(bool object) {
    if (passing_ > 0) {
      if (--passing_ == 0) EndValue();
      return;
    }
    object ? inner_.on_end_object() : inner_.on_end_array();
    open_.pop_back();
    EndValue();
  }

  detail::standard_callbacks<pt::ptree> inner_;
  const JsonFields* top_;
  std::size_t max_values_;
  std::size_t values_ = 0;
  std::vector<Open> open_;  // the kept arrays and objects, innermost last
  std::string key_;
  bool in_key_ = false;
  bool scalar_dropped_ = false;
  std::size_t passing_ = 0;  // depth inside a dropped array or object, 0 outside one
};

}  // namespace

JsonTooManyValuesError::JsonTooManyValuesError(std::size_t max_values, const std::string& source)
    : pt::json_parser::json_parser_error("more than " + std::to_string(max_values) +
                                             " values in the fields that are read",
                                         source, 0) {}

void ReadJsonFields(std::string_view text, const JsonFields& fields, std::size_t max_values, pt::ptree& tree,
                    const std::string& source) {
  CheckJsonBounds(text, source);
  FieldCallbacks callbacks(fields, max_values);
  detail::encoding<char> encoding;
  try {
    detail::read_json_internal(text.begin(), text.end(), encoding, callbacks, source);
  } catch (const TooManyValues&) {
    throw JsonTooManyValuesError(max_values, source);
  }
  tree.swap(callbacks.output());
}

void ReadJsonFileFields(const std::filesystem::path& path, const JsonFields& fields, std::size_t max_values,
                        pt::ptree& tree) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw pt::json_parser_error("cannot open file", path.string(), 0);
  ReadJsonFields(ReadJsonStreamText(in, path.string()), fields, max_values, tree, path.string());
}
