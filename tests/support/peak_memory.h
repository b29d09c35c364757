#pragma once
// The peak resident memory of this process, for tests that show a read costs no more than a
// bound: ResetPeakResident lowers the peak to what is resident now, PeakResidentKiB reads it.
#include <cstddef>
#include <fstream>
#include <string>

namespace peak_memory {

// Linux resets VmHWM to the current resident size when "5" is written to clear_refs.
inline bool ResetPeakResident() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.flush();
  return static_cast<bool>(out);
}

// A field of /proc/self/status in KiB ("VmHWM", "VmRSS"); 0 when it cannot be read.
inline size_t StatusKiB(const std::string& field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::stoul(line.substr(field.size() + 1));
  }
  return 0;
}

inline size_t PeakResidentKiB() { return StatusKiB("VmHWM"); }
inline size_t ResidentKiB() { return StatusKiB("VmRSS"); }

}  // namespace peak_memory
