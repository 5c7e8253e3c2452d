#pragma once
// What the accounts page holds: the texts typed into the service tabs and the accounts, lists
// and flags that the connection checks found. Everything lives in memory for the life of the
// window and is never written to disk.
//
// The tabs keep the text fields in step with their entries (an entry's change signal writes
// its field); a run's validation reads the fields as they stand, untrimmed, and the discovered
// accounts to decide whether a ticked network is connected.
#include <QString>
#include <optional>
#include <vector>

#include "publishing/run_settings.h"
#include "platforms/linkedin/client.h"
#include "platforms/mastodon/client.h"
#include "platforms/meta/client.h"
#include "platforms/pinterest/client.h"
#include "platforms/reddit/client.h"
#include "platforms/x/client.h"
#include "platforms/youtube/client.h"

namespace quintaro {

struct AccountState {
    // Meta (Facebook Page and its Instagram account)
    QString meta_user_token;
    QString meta_choice;  // display name of the chosen Page
    QString meta_status = QStringLiteral("Not connected");
    QString graph_version = QString::fromUtf8(DEFAULT_GRAPH_VERSION);
    std::vector<ManagedMetaAccount> meta_accounts;

    // YouTube
    QString youtube_client_file;
    QString youtube_channel;  // the channel line: progress, failure or the channel's title
    QString youtube_privacy = QStringLiteral("public");
    YouTubeServiceHandle youtube_service;  // null until connected
    QString youtube_channel_name;

    // LinkedIn
    QString linkedin_token;
    QString linkedin_choice;
    QString linkedin_status = QStringLiteral("Not connected");
    QString linkedin_version = QString::fromUtf8(DEFAULT_LINKEDIN_VERSION);
    std::vector<LinkedInOrganization> linkedin_orgs;

    // X
    QString x_api_key;
    QString x_api_secret;
    QString x_token;
    QString x_token_secret;
    QString x_status = QStringLiteral("Not connected");
    std::optional<XUser> x_user;

    // Pinterest
    QString pinterest_token;
    QString pinterest_board_choice;
    QString pinterest_status = QStringLiteral("Not connected");
    std::vector<PinterestBoard> pinterest_boards;

    // Reddit
    QString reddit_client_id;
    QString reddit_client_secret;
    QString reddit_username;
    QString reddit_password;
    QString reddit_sub_choice;  // "r/<name> - <title>"
    QString reddit_status = QStringLiteral("Not connected");
    QString reddit_token;  // from the last discovery that did not fail
    std::vector<RedditSub> reddit_subreddits;

    // Cloudinary (staging host)
    QString cloud_name;
    QString cloud_api_key;
    QString cloud_api_secret;

    // Telegram
    QString telegram_token;
    QString telegram_chat_id;
    QString telegram_status = QStringLiteral("Not connected");
    bool telegram_validated = false;
    QString telegram_chat_display;

    // Mastodon
    QString mastodon_instance;
    QString mastodon_token;
    QString mastodon_status = QStringLiteral("Not connected");
    std::optional<MastodonAccount> mastodon_account;
};

}  // namespace quintaro
