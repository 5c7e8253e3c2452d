#pragma once
// Instagram publishing through the Meta Graph API, for the Instagram account linked to a
// Facebook Page chosen in the Meta account (see platforms/meta): a media container made from a
// public address, a wait until Instagram has processed it, then the publish call. Every call
// uses the Page's token, the account's Graph version and call.endpoints.graph, and leaves
// through call.send, so none starts once STOP is set.
//
// Usage:
//   const std::string jpeg = prepare_instagram_jpeg(image_path, temp_folder, call.log);   // then stage it
//   const PostRef media = post_instagram_media(account, staged_url, caption, false, call);   // id and address
#include <cstdint>
#include <string>

#include "engine/call_context.h"
#include "engine/timing.h"
#include "platforms/meta/client.h"

namespace quintaro {

// Seconds between two status requests while Instagram processes a container.
inline constexpr double INSTAGRAM_POLL_INTERVAL = 8.0;

// The largest image file Instagram fetches: "IG User Media" —
// https://developers.facebook.com/docs/instagram-platform/instagram-graph-api/reference/ig-user/media :
// images "8 MB maximum"; "Error Codes" —
// https://developers.facebook.com/docs/instagram-platform/instagram-graph-api/reference/error-codes/ :
// subcode 2207004, "It should be less than 8 MiB". 8,000,000 bytes is under both readings.
inline constexpr std::uintmax_t INSTAGRAM_MAX_IMAGE_BYTES = 8'000'000;
// The widest image Instagram shows; wider ones it scales down itself, so a copy that must shrink
// loses nothing visible down to this width. "IG User Media" (address above), image
// requirements: maximum width 1440, a wider image is scaled down to it.
inline constexpr int INSTAGRAM_MAX_IMAGE_WIDTH = 1440;
// Sources beyond this are refused before anything is decoded: few cameras make larger frames,
// and decoding more costs hundreds of megabytes and seconds for an image that Instagram shows
// 1440 pixels wide.
inline constexpr std::uint64_t MAX_SOURCE_PIXELS = 100'000'000;
// A source whose header declares more pixels than this many per byte of its file is refused too:
// it is a near-empty canvas (or a crafted one, such as a GIF frame that stretches the screen
// to 190 megapixels in 46 bytes) that would cost far more to decode than its size suggests.
// Photos hold a few pixels per byte. Blank 100-megapixel frames, the most compressible images
// there are, hold about 85 pixels per byte as a Huffman-coded JPEG, 8,000 as a 1-bit PNG (deflate
// cannot pack more than 1,032 bytes into one) and 25,000 as a lossless WebP from libvips; 65,536
// leaves room above all of them.
inline constexpr std::uint64_t MAX_PIXELS_PER_FILE_BYTE = 65'536;

// Writes the upright RGB JPEG copy that Instagram accepts: "ig_<source name without
// extension>.jpg" in `output_folder` (replaced when it exists), and returns its path. No EXIF block
// and no colour profile are written.
//
// The source's header is read first, without decoding: more than MAX_SOURCE_PIXELS, or more than
// MAX_PIXELS_PER_FILE_BYTE per byte of the file, is an AppError ("Cannot open the image <path>: it
// declares 15917×12032 pixels in a 46-byte file; refusing to decode it.").
//
// A JPEG (3-component YCbCr) is not decoded: it is turned or mirrored upright as its EXIF
// orientation says, or copied as it is, losslessly in the DCT domain, keeping its quality,
// quantisation and chroma subsampling. That needs a perfect turn (a mirrored edge that is a
// whole number of MCUs) and a result of at most `max_bytes`; otherwise, and for every other
// image, the source is decoded, turned upright, alpha dropped, palette, grey and 16-bit images
// made 8-bit sRGB, and written at quality 95 with 4:2:0 chroma subsampling. The source is read
// once, top to bottom, and streamed to the encoder; one that must turn goes through a temporary
// disc-backed copy of its decoded pixels.
//
// A copy over `max_bytes` is written again smaller, first at INSTAGRAM_MAX_IMAGE_WIDTH, then in
// proportion to the excess, until it fits; `log` then tells the size it was scaled to. A file that
// cannot be read or converted is an AppError naming it.
std::string prepare_instagram_jpeg(const std::string& source_path, const std::string& output_folder,
                                   const LogCallback& log = {}, std::uintmax_t max_bytes = INSTAGRAM_MAX_IMAGE_BYTES);

// Asks for the container's status every 8 s within MEDIA_PROCESSING_TIMEOUT, with the chosen
// Page's token, logging "  Instagram media status: <status>" on each change. Returns the
// container id once it is FINISHED or PUBLISHED; ERROR or EXPIRED is an AppError with
// Instagram's own detail. A stop during the wait is the AppError "Stopped while waiting for
// Instagram." (kind Stopped).
std::string wait_for_instagram_container(const MetaAccount& account, const std::string& container_id,
                                         const CallContext& call);

// The public address of the Instagram media `media_id`: its "permalink", read with the chosen
// Page's token ("IG Media" — https://developers.facebook.com/docs/instagram-platform/reference/instagram-media :
// GET /<IG_MEDIA_ID>?fields=permalink, "permalink" being the media's permanent URL). The media is
// out by then, so nothing here fails the post: any failure, a stop included, logs
// "  Instagram address not read: <reason>" and gives empty text.
std::string instagram_permalink(const MetaAccount& account, const std::string& media_id, const CallContext& call);

// Creates the container of the chosen Page's Instagram account (a video always as a Reel), waits
// for it and publishes it. Returns the published media's id, or the container id when the
// publish answer has none, with instagram_permalink's address. No Page chosen is
// meta_chosen_page's AppError; a Page without a linked Instagram account sends nothing either.
PostRef post_instagram_media(const MetaAccount& account, const std::string& media_url, const std::string& caption,
                             bool is_video, const CallContext& call);

}  // namespace quintaro
