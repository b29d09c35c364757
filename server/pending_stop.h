#pragma once
// A stop that may be asked for before there is anything to stop. The watch on the client runs
// from before the key pair is made (which takes seconds), while the network server that it
// stops exists only afterwards: a request that comes first is kept, and the server stops as
// soon as it is attached.
//
// Threads: Request from any thread (the watch thread); Attach and the attachment's end on the
// main thread.
#include <functional>
#include <mutex>

class PendingStop {
 public:
  // While it lives, requests call the stop function; once it is gone, no call of it runs or
  // starts (so the server may be destroyed after it).
  class [[nodiscard]] Attachment {
   public:
    explicit Attachment(PendingStop& owner) : owner_(owner) {}
    ~Attachment();
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;

   private:
    PendingStop& owner_;
  };

  // Calls the stop function when one is attached; otherwise the request waits for Attach.
  void Request();
  // Attaches the stop function, and calls it at once when a stop was requested before.
  Attachment Attach(std::function<void()> stop);

 private:
  std::mutex mutex_;
  bool requested_ = false;
  std::function<void()> stop_;
};
