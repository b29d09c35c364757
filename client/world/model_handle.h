#pragma once
// One use of a model (a stage, a skydome, a character) and the file-read state of one kit load.
//
// A ModelHandle is a value record: copies share one kit model, and the last copy to go deletes
// the kit duplicate it owns. Records made by ModelLoader::LoadByName while the kit still loads
// the model in the background (IsAsync) share the loading original instead and own nothing;
// FinishLoad turns such a record into one with a kit duplicate of its own once the load is done.
//
// Threads: any thread; Duplicate and FinishLoad take the model-database lock. A single record
// is not itself guarded: each owner keeps its own copy.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/property_tree/ptree.hpp>

// The file-read state of one kit load: the folder of the model file and the motions of its
// info.json, served one after the other to the kit's motion requests. Shared by the records of
// that load; during a background load only the kit's loading thread touches it.
struct ReadFuncData {
  // Takes the folder from the info's `modelpath` and the members of `character.motions` in the
  // order written. Motion file names that would leave the model folder or the motions folder
  // (absolute, "..", "" or ".") are refused: logged and marked missing.
  explicit ReadFuncData(const boost::property_tree::ptree& info);

  std::wstring folder;
  // (key, file) in file order; a file is set to the empty text once it could not be read.
  std::vector<std::pair<std::string, std::string>> motions;
  size_t current = 0;  // the next entry to serve

  // The model file image while the kit loads it in the background.
  std::unique_ptr<unsigned char[]> image;
};

class ModelHandle {
 public:
  // The empty record: handle -1, no request, an empty info tree, an empty name.
  ModelHandle();
  // owns: the record deletes the kit model when its last copy goes.
  ModelHandle(int handle, std::shared_ptr<ReadFuncData> request,
              std::shared_ptr<const boost::property_tree::ptree> info, bool async, bool owns);

  int GetHandle() const;
  // The kit was still loading the handle in the background when the record was made.
  bool IsAsync() const { return async_; }
  const std::shared_ptr<ReadFuncData>& GetRequest() const { return request_; }
  const boost::property_tree::ptree& GetInfo() const;
  // The info's `name` (UTF-8), empty when absent.
  std::string GetName() const { return name_; }

  // A record for one more user of the model: a kit duplicate of its own (with the motion names
  // of a background load that has just ended), or, while the kit still loads the handle, the
  // same handle with IsAsync set.
  ModelHandle Duplicate() const;
  // Tests only: Duplicate calls the hook (null: none) with the model-database lock held, right
  // before it asks the kit whether the model still loads.
  static void SetBeforeLoadingCheckForTest(void (*hook)());

  // For a record made during a background load: once the kit reports the load done, names the
  // model's motions and gives this record a kit duplicate of its own (handle -1 when the load
  // failed); IsAsync is false afterwards. False while the kit still loads; true at once for a
  // record that is not async.
  bool FinishLoad();

 private:
  // The kit model of the record and its copies.
  struct KitModel {
    KitModel(int h, bool o) : handle(h), owns(o) {}
    ~KitModel();
    KitModel(const KitModel&) = delete;
    KitModel& operator=(const KitModel&) = delete;
    int handle;
    bool owns;
  };

  std::shared_ptr<KitModel> model_;
  std::shared_ptr<ReadFuncData> request_;
  std::shared_ptr<const boost::property_tree::ptree> info_;
  std::string name_;
  bool async_ = false;
};
