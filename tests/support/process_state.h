#pragma once
// What /proc tells of another process.
#include <sys/types.h>

#include <optional>
#include <string>

// The process's state letter, parent and name from /proc/<pid>/stat; nothing when there is no
// such process.
struct ProcessStat {
  char state = '?';
  pid_t parent = -1;
  std::string name;
};
std::optional<ProcessStat> ReadProcessStat(pid_t pid);

// True once no process of that id runs any more (none is left, or only its zombie).
bool ProcessEnded(pid_t pid);
// True while the id names any process, a zombie that nobody reaped included.
bool ProcessExists(pid_t pid);
