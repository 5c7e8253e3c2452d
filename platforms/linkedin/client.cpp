#include "platforms/linkedin/client.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <utility>

#include "engine/errors.h"
#include "engine/http_util.h"
#include "engine/links.h"
#include "engine/media.h"
#include "engine/media_probe.h"
#include "engine/text.h"
#include "engine/unicode.h"

namespace quintaro {

std::optional<std::string> LinkedInAccount::chosen_org() const {
    for (const LinkedInOrganization& org : organizations) {
        if (org.display_name() == org_choice) return org.urn;
    }
    return std::nullopt;
}

LinkedInAccount LinkedInAccount::trimmed() const {
    std::string plain_version = trim(version);
    if (plain_version.empty()) plain_version = DEFAULT_LINKEDIN_VERSION;
    return {trim(token), std::move(plain_version), organizations, org_choice};
}
namespace {

constexpr double PART_UPLOAD_TIMEOUT = 2 * HTTP_TIMEOUT;

// The client's one way to the REST API: requests made from the account value and the call's
// LinkedIn address, sent through the call context (none leaves once STOP is pressed).
struct Rest {
    const LinkedInAccount& account;
    const CallContext& call;

    http::Request request(http::Method method, const std::string& path,
                          const std::optional<std::string>& content_type = "application/json") const {
        http::Request request{.method = method, .url = call.endpoints.linkedin + path};
        request.headers = linkedin_headers(account.token, account.version, content_type);
        return request;
    }
    http::Response send(const http::Request& request) const { return call.send(request); }
    http::Response send_making_public(const http::Request& request) const { return call.send_making_public(request); }
    Secrets secrets() const { return {account.token}; }
};

http::Json json_body(const nlohmann::ordered_json& body) {
    // Texts that are not valid UTF-8 (a caption read from a file name) are sent as U+FFFD instead
    // of failing the file.
    return http::Json{body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)};
}

// One PUT of the video: bytes [first, first + length) of the file.
struct UploadPart {
    std::uint64_t first = 0;
    std::uint64_t length = 0;
    std::string url;
};

[[noreturn]] void unusable_instructions(const std::string& reason) {
    throw AppError("LinkedIn returned unusable upload instructions: " + reason + ".", FailureKind::RequestRefused);
}

std::string part_label(std::size_t index) { return "part " + std::to_string(index + 1); }

// A byte position of an instruction: `fallback` when missing, else a whole number >= 0.
std::uint64_t byte_position(const nlohmann::json& instruction, const char* name, std::uint64_t fallback,
                            std::size_t index) {
    const nlohmann::json& value = json_member(instruction, name);
    if (value.is_null()) return fallback;
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return value.get<std::uint64_t>();
    unusable_instructions(part_label(index) + " has no valid " + name);
}

// The parts in the order given, once they are known to cover the file's bytes exactly: no part
// past the end, none overlapping another, no byte left out. Checked before any byte is sent, so a
// bad list fails the file at once instead of after gigabytes or at the finalization.
std::vector<UploadPart> upload_parts(const nlohmann::json& instructions, std::uint64_t size) {
    std::vector<UploadPart> parts;
    for (std::size_t i = 0; i < instructions.size(); ++i) {
        const nlohmann::json& instruction = instructions[i];
        const std::string url = json_text(instruction, "uploadUrl");
        if (url.empty()) unusable_instructions(part_label(i) + " has no upload address");
        const std::uint64_t first = byte_position(instruction, "firstByte", 0, i);
        const std::uint64_t last = byte_position(instruction, "lastByte", size - 1, i);
        if (last < first) unusable_instructions(part_label(i) + " ends before it begins");
        if (last >= size) {
            unusable_instructions(part_label(i) + " (bytes " + std::to_string(first) + " to " + std::to_string(last) +
                                  ") runs past the end of the " + std::to_string(size) + "-byte file");
        }
        parts.push_back({first, last - first + 1, url});
    }

    std::vector<std::size_t> by_position(parts.size());
    for (std::size_t i = 0; i < by_position.size(); ++i) by_position[i] = i;
    std::stable_sort(by_position.begin(), by_position.end(),
                     [&](std::size_t a, std::size_t b) { return parts[a].first < parts[b].first; });
    std::uint64_t next = 0;  // first byte not yet covered
    for (std::size_t k = 0; k < by_position.size(); ++k) {
        const UploadPart& part = parts[by_position[k]];
        if (part.first > next) {
            unusable_instructions("bytes " + std::to_string(next) + " to " + std::to_string(part.first - 1) +
                                  " of the file are in no part");
        }
        if (part.first < next) {
            const auto [a, b] = std::minmax(by_position[k - 1], by_position[k]);
            unusable_instructions("parts " + std::to_string(a + 1) + " and " + std::to_string(b + 1) + " overlap");
        }
        next = part.first + part.length;
    }
    if (next < size) {
        unusable_instructions("bytes " + std::to_string(next) + " to " + std::to_string(size - 1) +
                              " of the file are in no part");
    }
    return parts;
}

std::string without_quotes(std::string etag) {
    const auto first = etag.find_first_not_of('"');
    if (first == std::string::npos) return {};
    const auto last = etag.find_last_not_of('"');
    return etag.substr(first, last - first + 1);
}

// PUTs one part to LinkedIn's storage; the storage address is signed itself and gets no token.
std::string send_part(const Rest& rest, const std::string& media_path, const UploadPart& part) {
    http::Request request{.method = http::Method::Put, .url = part.url};
    request.headers = {{"Content-Type", "application/octet-stream"}};
    request.body = http::FileRange{media_path, part.first, part.length, "application/octet-stream"};
    request.timeout = PART_UPLOAD_TIMEOUT;
    const http::Response response = rest.send(request);
    if (response.status >= 300) throw refusal_error(response, "LinkedIn video part upload", rest.secrets());
    std::string etag = without_quotes(response.header("ETag").value_or(""));
    if (etag.empty()) throw AppError("LinkedIn did not acknowledge a video part.", FailureKind::RequestRefused);
    return etag;
}

std::string author_urn(const std::string& organization) {
    return organization.rfind("urn:", 0) == 0 ? organization : "urn:li:organization:" + organization;
}

std::string media_title(const std::string& text) {
    return utf8_prefix(trim(replace_all(text, "\n", " ")), LINKEDIN_TITLE_MAX_CHARS);
}

// The code point at `at` (negative for a byte that starts none) and where the next one starts.
std::pair<UChar32, std::size_t> code_point_at(std::string_view text, std::size_t at) {
    auto i = static_cast<int32_t>(at);
    UChar32 c = 0;
    U8_NEXT(text.data(), i, static_cast<int32_t>(text.size()), c);
    return {c, static_cast<std::size_t>(i)};
}

// A character that may stand in a hashtag's word.
bool word_character(UChar32 c) {
    return c == '_' || (c >= 0 && (u_isalnum(c) || (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0));
}

bool reserved(UChar32 c) {
    return c >= 0 && c < 0x80 && LINKEDIN_RESERVED.find(static_cast<char>(c)) != std::string_view::npos;
}

void append_escaped(std::string& out, std::string_view text) {
    for (const char c : text) {
        if (reserved(static_cast<unsigned char>(c))) out += '\\';
        out += c;
    }
}

// Where the word of a hashtag whose '#' ends at `from` ends; `from` when there is none.
std::size_t hashtag_word_end(std::string_view text, std::size_t from) {
    std::size_t end = from;
    while (end < text.size()) {
        const auto [c, next] = code_point_at(text, end);
        if (!word_character(c)) break;
        end = next;
    }
    return end;
}

}  // namespace

std::string linkedin_little_text(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    const std::vector<TextLink> links = find_links(text);
    auto link = links.begin();
    bool after_word = false;
    for (std::size_t at = 0; at < text.size();) {
        while (link != links.end() && link->end <= at) ++link;
        const bool in_link = link != links.end() && link->begin <= at;
        const auto [c, next] = code_point_at(text, at);
        if (c == '#' && !after_word && !in_link) {
            // A hashtag ends where a link begins ("#日本example.com").
            const std::size_t word_end =
                std::min(hashtag_word_end(text, next), link != links.end() ? link->begin : text.size());
            if (word_end > next) {
                out += "{hashtag|\\#|";
                append_escaped(out, text.substr(next, word_end - next));
                out += '}';
                at = word_end;
                after_word = true;
                continue;
            }
        }
        if (reserved(c)) out += '\\';
        out.append(text.substr(at, next - at));
        after_word = word_character(c);
        at = next;
    }
    return out;
}

http::Pairs linkedin_headers(const std::string& token, const std::string& version,
                             const std::optional<std::string>& content_type) {
    http::Pairs headers = {{"Authorization", "Bearer " + token},
                           {"LinkedIn-Version", version.empty() ? DEFAULT_LINKEDIN_VERSION : version},
                           {"X-Restli-Protocol-Version", "2.0.0"}};
    if (content_type) headers.emplace_back("Content-Type", *content_type);
    return headers;
}

std::string _linkedin_org_name(const LinkedInAccount& account, const std::string& urn, const CallContext& call) {
    const Rest rest{account, call};
    const std::string id = urn.substr(urn.rfind(':') == std::string::npos ? 0 : urn.rfind(':') + 1);
    http::Response response;
    try {
        response = rest.send(rest.request(http::Method::Get, "/organizations/" + http::url_encode(id)));
    } catch (const HttpError&) {
        return {};  // the organization is then listed under its URN
    }
    if (response.status != 200) return {};
    const auto body = nlohmann::json::parse(response.body, nullptr, /*allow_exceptions=*/false);
    for (const char* name : {"localizedName", "vanityName"}) {
        if (std::string text = json_text(body, name); !text.empty()) return text;
    }
    return {};
}

std::vector<LinkedInOrganization> discover_linkedin_organizations(const LinkedInAccount& account,
                                                                  const CallContext& call) {
    const Rest rest{account, call};
    http::Request request = rest.request(http::Method::Get, "/organizationAcls");
    request.query = {{"q", "roleAssignee"}, {"role", "ADMINISTRATOR"}, {"state", "APPROVED"}};
    const auto reply = accepted_json(rest.send(request), "Fetch LinkedIn organizations", rest.secrets());

    std::vector<LinkedInOrganization> organizations;
    const nlohmann::json& elements = json_member(reply, "elements");
    if (!elements.is_array()) return organizations;
    for (const auto& element : elements) {
        const std::string urn = json_text(element, "organization");
        if (urn.empty()) continue;
        std::string name = _linkedin_org_name(account, urn, call);
        organizations.push_back({urn, name.empty() ? urn : std::move(name)});
    }
    return organizations;
}

std::string linkedin_upload_image(const LinkedInAccount& account, const std::string& media_path,
                                  const CallContext& call) {
    const Rest rest{account, call};
    http::Request registration = rest.request(http::Method::Post, "/images?action=initializeUpload");
    registration.body = json_body({{"initializeUploadRequest", {{"owner", account.chosen_org().value_or("")}}}});
    const auto reply = accepted_json(rest.send(registration), "LinkedIn image upload registration", rest.secrets());
    const nlohmann::json& value = json_member(reply, "value");
    const std::string upload_url = json_text(value, "uploadUrl");
    const std::string image_urn = json_text(value, "image");
    if (upload_url.empty() || image_urn.empty())
        throw AppError("LinkedIn did not return an image upload URL.", FailureKind::RequestRefused);

    const std::string media_type = probed_media_type(media_path);
    http::Request bytes{.method = http::Method::Put, .url = upload_url};
    bytes.headers = {{"Content-Type", media_type}};
    bytes.body = http::FileRange{media_path, 0, media_file_size(media_path), media_type};
    const http::Response response = rest.send(bytes);
    if (response.status >= 300) throw refusal_error(response, "LinkedIn image binary upload", rest.secrets());

    call.say("  LinkedIn image uploaded.");
    return image_urn;
}

std::string linkedin_upload_video(const LinkedInAccount& account, const std::string& media_path,
                                  const CallContext& call) {
    const Rest rest{account, call};
    const std::uint64_t size = media_file_size(media_path);
    if (size == 0)
        throw AppError(file_name_of(media_path) + " is empty — nothing to upload.", FailureKind::RequestRefused);

    http::Request registration = rest.request(http::Method::Post, "/videos?action=initializeUpload");
    registration.body = json_body({{"initializeUploadRequest",
                                    {{"owner", account.chosen_org().value_or("")},
                                     {"fileSizeBytes", size},
                                     {"uploadCaptions", false},
                                     {"uploadThumbnail", false}}}});
    const auto reply = accepted_json(rest.send(registration), "LinkedIn video upload registration", rest.secrets());
    const nlohmann::json& value = json_member(reply, "value");
    const std::string video_urn = json_text(value, "video");
    const nlohmann::json& instructions = json_member(value, "uploadInstructions");
    if (video_urn.empty() || !instructions.is_array() || instructions.empty()) {
        throw AppError("LinkedIn did not return video upload instructions.", FailureKind::RequestRefused);
    }
    const std::vector<UploadPart> parts = upload_parts(instructions, size);

    nlohmann::ordered_json etags = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < parts.size(); ++i) {
        call.stop_point("Stopped during the LinkedIn upload.");
        etags.push_back(send_part(rest, media_path, parts[i]));
        call.say("  LinkedIn video: part " + std::to_string(i + 1) + " of " + std::to_string(parts.size()) + " sent");
    }

    http::Request finalize = rest.request(http::Method::Post, "/videos?action=finalizeUpload");
    finalize.body = json_body(
        {{"finalizeUploadRequest",
          {{"video", video_urn}, {"uploadToken", json_text(value, "uploadToken")}, {"uploadedPartIds", etags}}}});
    const http::Response finalized = rest.send(finalize);
    if (finalized.status >= 300) throw refusal_error(finalized, "LinkedIn video finalize", rest.secrets());

    linkedin_wait_video(account, video_urn, call);
    return video_urn;
}

void linkedin_wait_video(const LinkedInAccount& account, const std::string& video_urn, const CallContext& call) {
    const Rest rest{account, call};
    const double deadline = timing::now() + MEDIA_PROCESSING_TIMEOUT;
    std::string last_status;
    while (timing::now() < deadline) {
        if (!call.wait(LINKEDIN_POLL_INTERVAL)) {
            throw AppError("Stopped while waiting for LinkedIn.", FailureKind::Stopped);
        }
        const http::Response response =
            rest.send(rest.request(http::Method::Get, "/videos/" + http::url_encode(video_urn), std::nullopt));
        // An unreadable status is no reason to hold the post back: it goes out now.
        if (response.status >= 300) return;
        const std::string status =
            json_text(accepted_json(response, "LinkedIn video status", rest.secrets()), "status");
        if (status == "AVAILABLE") return;
        if (status == "PROCESSING_FAILED")
            throw AppError("LinkedIn could not process this video.", FailureKind::RequestRefused);
        if (!status.empty() && status != last_status) {
            call.say(without_secrets("  LinkedIn video status: " + status, rest.secrets()));
            last_status = status;
        }
    }
    call.say("  LinkedIn video is still processing — posting anyway.");
}

std::string linkedin_post_address(const std::string& post_urn) {
    return post_urn.empty() ? std::string() : "https://www.linkedin.com/feed/update/" + post_urn + "/";
}

std::string linkedin_create_post(const LinkedInAccount& account, const LinkedInPost& content, const CallContext& call) {
    const std::optional<std::string> organization_urn = account.chosen_org();
    if (!organization_urn || organization_urn->empty()) {
        throw AppError("No LinkedIn Page selected. Press 'Find My Pages' and choose one first.",
                       FailureKind::RequestRefused);
    }
    const Rest rest{account, call};
    const std::string& text = content.text;
    const std::string title = media_title(content.description.value_or(text));
    const std::string shown = cut_graphemes(text, LINKEDIN_COMMENTARY_LIMIT, weight_utf16);
    if (shown.size() != text.size()) call.say("  LinkedIn text cut to 3,000 characters.");
    nlohmann::ordered_json post = {
        {"author", author_urn(*organization_urn)},
        {"commentary", linkedin_little_text(shown)},
        {"visibility", "PUBLIC"},
        {"distribution",
         {{"feedDistribution", "MAIN_FEED"},
          {"targetEntities", nlohmann::ordered_json::array()},
          {"thirdPartyDistributionChannels", nlohmann::ordered_json::array()}}},
        {"lifecycleState", "PUBLISHED"},
        {"isReshareDisabledByAuthor", false},
    };
    if (content.video_urn) {
        post["content"] = {{"media", {{"id", *content.video_urn}, {"title", title.empty() ? "Video" : title}}}};
    } else if (content.image_urn) {
        nlohmann::ordered_json media = {{"id", *content.image_urn}};
        if (!title.empty()) media["altText"] = title;
        post["content"] = {{"media", media}};
    }

    http::Request request = rest.request(http::Method::Post, "/posts");
    request.body = json_body(post);
    const http::Response response = rest.send_making_public(request);
    if (response.status >= 300) throw refusal_error(response, "LinkedIn post creation", rest.secrets());
    std::string id = response.header("x-restli-id").value_or("");
    if (id.empty()) id = json_text(nlohmann::json::parse(response.body, nullptr, /*allow_exceptions=*/false), "id");
    call.made_public(id);
    return id;
}

}  // namespace quintaro
