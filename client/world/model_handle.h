#pragma once
// One use of a model (a stage, a skydome, a character) and the file-read state of one kit load.
//
// A ModelHandle is a value record: copies share one kit model, and the last copy to go deletes
// the kit duplicate it owns. Records made by ModelLoader::LoadByName while the kit still loads
// the model in the background (IsAsync) share the loading original instead and own nothing;
// ModelLoader::FinishLoad turns such a record into one with a kit duplicate of its own once the
// load is done. Only the loader makes records with a kit model; ModelLoader::Duplicate makes
// one more for another user of the model.
//
// Threads: any thread. A single record is not itself guarded: each owner keeps its own copy.
#include <cstdint>
#include <map>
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
  // The animation each entry became, -1 for none: an entry whose file an earlier entry already
  // served is that entry's animation too (the file is read and decoded once).
  std::vector<int> anim_of;
  std::map<std::string, int> served;  // the path of each file served, and its animation
  int next_anim = 0;
  // The bytes of the motion files served, the pixels of its pictures, and why the model is
  // refused (empty when it is not).
  std::uintmax_t motion_bytes = 0;
  std::uintmax_t texture_pixels = 0;  // of the pictures served, as their headers declare them
  std::string refused;

  // The model file image while the kit loads it in the background.
  std::unique_ptr<unsigned char[]> image;
};

class ModelHandle {
 public:
  // The empty record: handle -1, no request, an empty info tree, an empty name.
  ModelHandle();

  int GetHandle() const;
  // The kit was still loading the handle in the background when the record was made.
  bool IsAsync() const { return async_; }
  const std::shared_ptr<ReadFuncData>& GetRequest() const { return request_; }
  const boost::property_tree::ptree& GetInfo() const;
  // The info's `name` (UTF-8), empty when absent.
  std::string GetName() const { return name_; }

 private:
  // Makes the records of its loads and gives them their kit models (Duplicate, FinishLoad).
  friend class ModelLoader;

  // owns: the record deletes the kit model when its last copy goes.
  ModelHandle(int handle, std::shared_ptr<ReadFuncData> request,
              std::shared_ptr<const boost::property_tree::ptree> info, bool async, bool owns);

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
