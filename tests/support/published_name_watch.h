// A viewer of a published picture: reads its name again and again on a thread of its own while
// pictures are put in place, and counts the looks that found it missing, or holding less than a
// whole JPEG (its start or end marker not there).
#pragma once

#include <atomic>
#include <string>
#include <thread>

class PublishedNameWatch
{
  public:
    explicit PublishedNameWatch(std::string path);
    ~PublishedNameWatch();
    PublishedNameWatch(const PublishedNameWatch&) = delete;
    PublishedNameWatch& operator=(const PublishedNameWatch&) = delete;

    // Ends the looking: the counts are final after it.
    void stop();
    int missing() const { return missing_; }
    int partial() const { return partial_; }
    int looks() const { return looks_; }

  private:
    const std::string path_;
    std::atomic<bool> done_{false};
    std::atomic<int> missing_{0}, partial_{0}, looks_{0};
    std::thread thread_;
};
