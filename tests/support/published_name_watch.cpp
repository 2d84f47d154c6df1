/*
 * Polls one file on a thread started in the constructor; the destructor goes through stop(), which
 * joins, so the thread cannot outlive the counters it writes.
 */
#include "tests/support/published_name_watch.h"

#include "tests/support/temp_dir.h"

PublishedNameWatch::PublishedNameWatch(std::string path) : path_(std::move(path))
{
    thread_ = std::thread([this] {
        while (!done_) {
            const std::string bytes = ReadFile(path_);
            // A file of zero bytes counts as missing too.
            if (bytes.empty())
                ++missing_;
            else if (bytes.size() < 4 || bytes.compare(0, 2, "\xFF\xD8") != 0 ||
                     bytes.compare(bytes.size() - 2, 2, "\xFF\xD9") != 0)
                ++partial_;
            ++looks_;
        }
    });
}

PublishedNameWatch::~PublishedNameWatch()
{
    stop();
}

void PublishedNameWatch::stop()
{
    done_ = true;
    if (thread_.joinable())
        thread_.join();
}
