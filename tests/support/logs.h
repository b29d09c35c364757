#pragma once
// Reading logs: the files a program under test wrote, and the log of this test process.
#include <filesystem>
#include <string>

// Every log file of a folder together, oldest name first (empty when there is none).
std::string ReadLogs(const std::filesystem::path& folder);

// The whole log file this process writes. The first call fixes where it lies: the logger opens
// it in a folder of this process's own (process_logs/<pid> under the working folder of that
// moment), as test processes that start in the same second would otherwise append to one log
// file and count each other's lines.
std::string LogText();
