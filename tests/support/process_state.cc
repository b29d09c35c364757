#include "tests/support/process_state.h"

#include <fstream>
#include <sstream>

// The name is taken between the first '(' and the last ')', since a name may itself hold blanks or
// parentheses. State and parent are then read from the text after it.
std::optional<ProcessStat> ReadProcessStat(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(in, text)) return std::nullopt;
  const size_t open = text.find('(');
  const size_t close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  ProcessStat stat;
  stat.name = text.substr(open + 1, close - open - 1);
  std::istringstream rest(text.substr(close + 1));
  rest >> stat.state >> stat.parent;
  return stat;
}

bool ProcessEnded(pid_t pid) {
  const auto stat = ReadProcessStat(pid);
  // A zombie ('Z') or a dead entry ('X') runs no more, so either counts as ended, as does a
  // missing file.
  return !stat || stat->state == 'Z' || stat->state == 'X';
}

bool ProcessExists(pid_t pid) { return ReadProcessStat(pid).has_value(); }
