#pragma once
// YouTube uploads through the YouTube Data API v3.
#include <memory>

namespace quintaro {

// The connected API client with its in-memory credentials. Opaque outside the YouTube client:
// the rest of the engine only passes the handle on and tests whether it is present.
struct YouTubeService;
using YouTubeServiceHandle = std::shared_ptr<YouTubeService>;

}  // namespace quintaro
