#pragma once
// What the accounts page holds: one account value per service (the texts typed into its tab and
// what its connection check found) and the tab's status line. Everything lives in memory for the life of the
// window and is never written to a file; only when the user asks are the typed fields also kept in
// the desktop's secret store (memory/account_memory.h).
//
// The tabs keep the accounts' text fields in step with their entries (an entry's change signal
// writes its field); a run's validation reads the accounts as they stand, untrimmed, and asks
// each whether it is connected.
#include <QString>

#include "publishing/run_settings.h"

namespace quintaro {

// The accounts themselves, and each tab's status line beside its account.
struct AccountState : Accounts {
    QString meta_status = QStringLiteral("Not connected");
    QString youtube_channel;  // the channel line: progress, failure or the channel's title
    QString linkedin_status = QStringLiteral("Not connected");
    QString x_status = QStringLiteral("Not connected");
    QString pinterest_status = QStringLiteral("Not connected");
    QString reddit_status = QStringLiteral("Not connected");
    QString telegram_status = QStringLiteral("Not connected");
    QString mastodon_status = QStringLiteral("Not connected");
};

}  // namespace quintaro
