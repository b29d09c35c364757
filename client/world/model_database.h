#pragma once
// The process-wide database of the models under ./resources/models: each folder with an
// info.json and a model file, stored under its model name. A model name is a path of
// components separated by ':' ("char:ソラノア:ほしかげ式"); its info tree lives at those
// components followed by "_info_". A shorter name of whole leading components resolves to the
// first model below it in build order, the empty name to the first model of all.
//
// Threads: the loader thread (first build), script worker threads (rebuild, name list) and the
// main thread (resolution). Every operation holds the model-database lock, which is recursive
// and shared with ModelLoader and the info.json generator (GetLock). The lock goes to its
// threads in the order they ask for it, so a script that rebuilds in a loop keeps no frame
// waiting for longer than one build.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <boost/property_tree/ptree.hpp>

#include "client/world/fair_recursive_mutex.h"

// The most values that the database keeps of one info.json (in the fields it reads: the name,
// the numbers, the motions and the start points). The tree costs some 300 bytes a value, so a
// folder costs at most about 1.2 MB, and a few hundred folders at the bound a few hundred MB; a
// stage of a thousand start points takes 4000 values, a character a dozen.
inline constexpr size_t kMaxModelInfoValues = 4096;

class ModelDatabase {
 public:
  static ModelDatabase& Instance();
  // The model-database lock: held around every database and loader operation, and by the
  // info.json generator around a whole run.
  static FairRecursiveMutex& GetLock();

  // Empties the database, then scans ./resources/models in directory-listing order, reading one
  // info.json at a time and keeping only the fields that the client reads (the rest of a file
  // costs its text alone while it is read). A folder whose info.json cannot be read, is nested
  // deeper than the JSON reader takes or keeps more than kMaxModelInfoValues values, or whose
  // name cannot be stored (modelname::WhyNotStorable), is left out with an error line; the
  // next build does not repeat a line that it would write for the same folder again.
  void Build();
  // Empties the tree and the name list; resolutions made before stay cached.
  void Clear();
  // The full name that a name resolves to (UTF-16), empty when it names no model. Builds first
  // when the database is empty.
  std::wstring ResolveName(const std::wstring& name);
  // The `name` of every model of the last build, in build order (UTF-8).
  std::vector<std::string> GetNames();
  // A copy of the fields kept of the info tree stored under a full name (with `modelpath` added
  // by the build), or
  // nothing when no model has that full name.
  std::optional<boost::property_tree::ptree> GetInfo(const std::wstring& full_name);

  ModelDatabase(const ModelDatabase&) = delete;
  ModelDatabase& operator=(const ModelDatabase&) = delete;

 private:
  ModelDatabase() = default;
  ~ModelDatabase() = default;

  // `logged_before`: the errors of the previous build by folder, which are not logged again.
  void AddFolder(const std::string& folder_name, const std::map<std::string, std::string>& logged_before);
  // Leaves the folder out with an error line, unless the previous build logged the same one.
  void SkipFolder(const std::string& folder, const std::string& why,
                  const std::map<std::string, std::string>& logged_before);
  // The info node stored under the components of a full name, or null.
  const boost::property_tree::ptree* FindInfo(const std::vector<std::string>& components) const;

  boost::property_tree::ptree tree_;
  std::vector<std::string> names_;
  std::map<std::wstring, std::wstring> resolved_;
  // Why each folder that the last build left out was left out: a build that runs again and
  // again (a script's loop) logs a folder's error once, not once a build.
  std::map<std::string, std::string> folder_errors_;
};
