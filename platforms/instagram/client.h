#pragma once
// Instagram publishing through the Meta Graph API, for the Instagram account linked to a
// Facebook Page (see platforms/meta): a media container made from a public address, a wait
// until Instagram has processed it, then the publish call. Every call uses the Page's token.
//
// Usage:
//   const std::string jpeg = prepare_instagram_jpeg(image_path, temp_folder);   // then stage it
//   const std::string media_id = post_instagram_media(staged_url, caption, false, page, version, log, stop);
#include <string>

#include "engine/timing.h"
#include "platforms/meta/client.h"

namespace quintaro {

// Seconds between two status requests while Instagram processes a container.
inline constexpr double INSTAGRAM_POLL_INTERVAL = 8.0;

// Writes the upright RGB JPEG copy that Instagram accepts: "ig_<source name without
// extension>.jpg" in `output_folder` (replaced when it exists), and returns its path. The EXIF
// orientation is applied to the pixels; alpha is dropped; palette, grey and 16-bit images become
// 8-bit sRGB; quality 95; no EXIF block and no colour profile are written. The source is read
// once, top to bottom, and streamed to the encoder; one that must turn goes through a temporary
// disc-backed copy of its decoded pixels. A file that cannot be read or converted is an AppError
// naming it.
std::string prepare_instagram_jpeg(const std::string& source_path, const std::string& output_folder);

// Asks for the container's status every 8 s within MEDIA_PROCESSING_TIMEOUT, logging
// "  Instagram media status: <status>" on each change. Returns the container id once it is
// FINISHED or PUBLISHED; ERROR or EXPIRED is an AppError with Instagram's own detail.
std::string wait_for_instagram_container(const std::string& ig_id, const std::string& container_id,
                                         const std::string& page_token, const std::string& version,
                                         const LogCallback& log, const StopPredicate& stop = {});

// Creates the container (a video always as a Reel), waits for it and publishes it. Returns the
// published media's id, or the container id when the publish answer has none.
std::string post_instagram_media(const std::string& media_url, const std::string& caption, bool is_video,
                                 const ManagedMetaAccount& page, const std::string& version,
                                 const LogCallback& log, const StopPredicate& stop = {});

}  // namespace quintaro
