#include "publishing/services.h"

#include <vector>

namespace quintaro {
namespace {

constexpr unsigned NEEDED = 1;
constexpr unsigned SECRET = 2;
constexpr unsigned NUMBER = 4;

// A field's row: a plain function per accessor keeps the rows constant.
#define QUINTARO_FIELD(variable, member, flags, kept, memory_key)                                    \
    CredentialField {                                                                                \
        variable, [](Accounts& a) -> std::string& { return a.member; },                              \
            [](const Accounts& a) -> const std::string& { return a.member; }, ((flags)&NEEDED) != 0, \
            ((flags)&SECRET) != 0, ((flags)&NUMBER) != 0, Kept::kept, memory_key                     \
    }

constexpr CredentialField META_FIELDS[] = {
    QUINTARO_FIELD("QUINTARO_META_USER_TOKEN", meta.user_token, NEEDED | SECRET, SecretStore, "meta/user_token"),
    QUINTARO_FIELD("QUINTARO_META_PAGE", meta.page_choice, NEEDED | NUMBER, SettingsFile, "choices/meta_page"),
    QUINTARO_FIELD("QUINTARO_META_GRAPH_VERSION", meta.graph_version, 0, SecretStore, "meta/graph_version"),
};
constexpr CredentialField YOUTUBE_FIELDS[] = {
    QUINTARO_FIELD("QUINTARO_YOUTUBE_CLIENT_FILE", youtube.client_file, NEEDED, SecretStore, "youtube/client_file"),
    QUINTARO_FIELD("QUINTARO_YOUTUBE_REFRESH_TOKEN", youtube.refresh_token, NEEDED | SECRET, SecretStore,
                   "youtube/refresh_token"),
};
constexpr CredentialField LINKEDIN_FIELDS[] = {
    QUINTARO_FIELD("QUINTARO_LINKEDIN_TOKEN", linkedin.token, NEEDED | SECRET, SecretStore, "linkedin/token"),
    QUINTARO_FIELD("QUINTARO_LINKEDIN_ORGANIZATION", linkedin.org_choice, NEEDED | NUMBER, SettingsFile,
                   "choices/linkedin_organization"),
    QUINTARO_FIELD("QUINTARO_LINKEDIN_VERSION", linkedin.version, NUMBER, SecretStore, "linkedin/version"),
};
constexpr CredentialField X_FIELDS[] = {
    QUINTARO_FIELD("QUINTARO_X_API_KEY", x.api_key, NEEDED | SECRET, SecretStore, "x/api_key"),
    QUINTARO_FIELD("QUINTARO_X_API_SECRET", x.api_secret, NEEDED | SECRET, SecretStore, "x/api_secret"),
    QUINTARO_FIELD("QUINTARO_X_ACCESS_TOKEN", x.token, NEEDED | SECRET, SecretStore, "x/access_token"),
    QUINTARO_FIELD("QUINTARO_X_ACCESS_TOKEN_SECRET", x.token_secret, NEEDED | SECRET, SecretStore,
                   "x/access_token_secret"),
};
constexpr CredentialField PINTEREST_FIELDS[] = {
    QUINTARO_FIELD("QUINTARO_PINTEREST_TOKEN", pinterest.token, NEEDED | SECRET, SecretStore, "pinterest/token"),
    QUINTARO_FIELD("QUINTARO_PINTEREST_BOARD", pinterest.board_choice, NEEDED | NUMBER, SettingsFile,
                   "choices/pinterest_board"),
};
constexpr CredentialField REDDIT_FIELDS[] = {
    QUINTARO_FIELD("QUINTARO_REDDIT_CLIENT_ID", reddit.client_id, NEEDED | SECRET, SecretStore, "reddit/client_id"),
    QUINTARO_FIELD("QUINTARO_REDDIT_CLIENT_SECRET", reddit.client_secret, NEEDED | SECRET, SecretStore,
                   "reddit/client_secret"),
    QUINTARO_FIELD("QUINTARO_REDDIT_USERNAME", reddit.username, NEEDED, SecretStore, "reddit/username"),
    QUINTARO_FIELD("QUINTARO_REDDIT_PASSWORD", reddit.password, NEEDED | SECRET, SecretStore, "reddit/password"),
    QUINTARO_FIELD("QUINTARO_REDDIT_SUBREDDIT", reddit.sub_choice, NEEDED, SettingsFile, "choices/reddit_subreddit"),
};
constexpr CredentialField CLOUDINARY_FIELDS[] = {
    QUINTARO_FIELD("QUINTARO_CLOUDINARY_CLOUD_NAME", cloud.cloud_name, NEEDED, SecretStore, "cloudinary/cloud_name"),
    QUINTARO_FIELD("QUINTARO_CLOUDINARY_API_KEY", cloud.api_key, NEEDED | SECRET | NUMBER, SecretStore,
                   "cloudinary/api_key"),
    QUINTARO_FIELD("QUINTARO_CLOUDINARY_API_SECRET", cloud.api_secret, NEEDED | SECRET, SecretStore,
                   "cloudinary/api_secret"),
};
constexpr CredentialField TELEGRAM_FIELDS[] = {
    QUINTARO_FIELD("QUINTARO_TELEGRAM_BOT_TOKEN", telegram.token, NEEDED | SECRET, SecretStore, "telegram/bot_token"),
    QUINTARO_FIELD("QUINTARO_TELEGRAM_CHAT_ID", telegram.chat_id, NEEDED | NUMBER, SecretStore, "telegram/chat_id"),
};
constexpr CredentialField MASTODON_FIELDS[] = {
    QUINTARO_FIELD("QUINTARO_MASTODON_INSTANCE", mastodon.instance, NEEDED, SecretStore, "mastodon/instance"),
    QUINTARO_FIELD("QUINTARO_MASTODON_TOKEN", mastodon.token, NEEDED | SECRET, SecretStore, "mastodon/token"),
};
#undef QUINTARO_FIELD

constexpr Network META_NETWORKS[] = {Network::Facebook, Network::Instagram};
constexpr Network YOUTUBE_NETWORKS[] = {Network::YouTube};
constexpr Network LINKEDIN_NETWORKS[] = {Network::LinkedIn};
constexpr Network X_NETWORKS[] = {Network::X};
constexpr Network PINTEREST_NETWORKS[] = {Network::Pinterest};
constexpr Network REDDIT_NETWORKS[] = {Network::Reddit};
constexpr Network TELEGRAM_NETWORKS[] = {Network::Telegram};
constexpr Network MASTODON_NETWORKS[] = {Network::Mastodon};

constexpr std::array<ServiceRow, SERVICE_COUNT> ROWS = {{
    {Service::Meta, "meta", "Meta", META_FIELDS, META_NETWORKS},
    {Service::YouTube, "youtube", "YouTube", YOUTUBE_FIELDS, YOUTUBE_NETWORKS},
    {Service::LinkedIn, "linkedin", "LinkedIn", LINKEDIN_FIELDS, LINKEDIN_NETWORKS},
    {Service::X, "x", "X", X_FIELDS, X_NETWORKS},
    {Service::Pinterest, "pinterest", "Pinterest", PINTEREST_FIELDS, PINTEREST_NETWORKS},
    {Service::Reddit, "reddit", "Reddit", REDDIT_FIELDS, REDDIT_NETWORKS},
    {Service::Cloudinary, "cloudinary", "Cloudinary", CLOUDINARY_FIELDS, {}},
    {Service::Telegram, "telegram", "Telegram", TELEGRAM_FIELDS, TELEGRAM_NETWORKS},
    {Service::Mastodon, "mastodon", "Mastodon", MASTODON_FIELDS, MASTODON_NETWORKS},
}};

// The rows are indexed by service.
constexpr bool rows_in_service_order() {
    for (std::size_t i = 0; i < ROWS.size(); ++i) {
        if (static_cast<std::size_t>(ROWS[i].service) != i) return false;
    }
    return true;
}
static_assert(rows_in_service_order());

}  // namespace

std::span<const ServiceRow> service_rows() { return ROWS; }

const ServiceRow& service_row(Service service) { return ROWS[static_cast<std::size_t>(service)]; }

std::string_view service_label(Service service) { return service_row(service).label; }

Service service_of(Network network) {
    for (const ServiceRow& row : ROWS) {
        for (const Network served : row.networks) {
            if (served == network) return row.service;
        }
    }
    return Service::Meta;  // unreached: every network has its row (a test holds the rows to it)
}

std::span<const CredentialField> credential_fields() {
    static const std::vector<CredentialField> all = [] {
        std::vector<CredentialField> fields;
        for (const ServiceRow& row : ROWS) fields.insert(fields.end(), row.fields.begin(), row.fields.end());
        return fields;
    }();
    return all;
}

}  // namespace quintaro
