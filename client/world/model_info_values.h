#pragma once
// The numbers of a model's info tree (info.json) that the world works with, checked: a value
// that is missing, no number, not finite, or outside what its use allows takes its default, and
// a value that is present but refused is logged with the model's name. Any thread.
#include <string>

#include <boost/property_tree/ptree.hpp>

namespace modelinfo {

// A finite number above 0 (scales, heights, sizes: they are divided by and rooted).
float PositiveValue(const boost::property_tree::ptree& info, const std::string& key, float fallback);
// Any finite number.
float FiniteValue(const boost::property_tree::ptree& info, const std::string& key, float fallback);
// The same for a value inside a part of the tree (an array element): where names it in the log
// line.
float FiniteValue(const boost::property_tree::ptree& part, const std::string& key, float fallback,
                  const std::string& where);

}  // namespace modelinfo
