#pragma once
// What the accounts page holds: one account value per service (the texts typed into its tab and
// what its connection check found) and the tab's status line. Everything lives in memory for the life of the
// window and is never written to a file; only when the user asks are the typed fields also kept in
// the desktop's secret store (ui/account_memory.h).
//
// The tabs keep the accounts' text fields in step with their entries (an entry's change signal
// writes its field); a run's validation reads the accounts as they stand, untrimmed, and asks
// each whether it is connected.
#include <QString>

#include "platforms/cloudinary/client.h"
#include "platforms/linkedin/client.h"
#include "platforms/mastodon/client.h"
#include "platforms/meta/client.h"
#include "platforms/pinterest/client.h"
#include "platforms/reddit/client.h"
#include "platforms/telegram/client.h"
#include "platforms/x/client.h"
#include "platforms/youtube/client.h"

namespace quintaro {

struct AccountState {
    MetaAccount meta;  // the Meta tab: Facebook Page and its Instagram account
    QString meta_status = QStringLiteral("Not connected");

    YouTubeAccount youtube;
    QString youtube_channel;  // the channel line: progress, failure or the channel's title

    LinkedInAccount linkedin;
    QString linkedin_status = QStringLiteral("Not connected");

    XAccount x;
    QString x_status = QStringLiteral("Not connected");

    PinterestAccount pinterest;
    QString pinterest_status = QStringLiteral("Not connected");

    RedditAccount reddit;
    QString reddit_status = QStringLiteral("Not connected");

    CloudinaryAccount cloud;  // the staging host

    TelegramAccount telegram;
    QString telegram_status = QStringLiteral("Not connected");

    MastodonAccount mastodon;
    QString mastodon_status = QStringLiteral("Not connected");
};

}  // namespace quintaro
