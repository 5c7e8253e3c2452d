#include "ui/tabs/youtube_tab.h"

#include <QFileDialog>
#include <QFileInfo>

#include "engine/scrub.h"
#include "platforms/youtube/client.h"
#include "ui/hover_button.h"

namespace quintaro {

namespace {

const QStringList PRIVACY_VALUES{QStringLiteral("private"), QStringLiteral("unlisted"), QStringLiteral("public")};

QString default_pick_file(QWidget* parent, const QString& title, const QString& filter) {
    return QFileDialog::getOpenFileName(parent, title, QString(), filter);
}

}  // namespace

YouTubeTab::YouTubeTab(TabHost& host) : AccountTab(host, QStringLiteral("YouTube")), pick_file(default_pick_file) {
    QWidget* file_row = row(FIRST_ROW_PADY);
    caption(file_row, QStringLiteral("OAuth client JSON"));
    client_file_ = entry(file_row, accounts().youtube.client_file);
    _navy_btn(file_row, QStringLiteral("Choose JSON"), [this] { _choose_youtube_json(); });
    _navy_btn(
        file_row, QStringLiteral("Connect YouTube"), [this] { _start_youtube_connect(); },
        PadX{BUTTON_PADX, BUTTON_PADX});

    QWidget* channel_row = row(ROW_PADY);
    caption(channel_row, QStringLiteral("Channel"));
    status(channel_row, accounts().youtube_channel);

    QWidget* privacy_row = row(ROW_PADY);
    QLabel* privacy_caption = caption(privacy_row, QStringLiteral("Privacy"));
    QComboBox* privacy = row_list(privacy_row, QStringLiteral("Privacy"), PRIVACY_VALUES, SHORT_CHOICE_CHARS);
    privacy->setCurrentText(to_qstring(privacy_word(accounts().youtube.privacy)));
    connect(privacy, &QComboBox::currentTextChanged, this, [this](const QString& word) {
        accounts().youtube.privacy = privacy_from(to_std(word)).value_or(Privacy::Public);
    });
    privacy_caption->setBuddy(privacy);
    finish_row(privacy_row);
}

void YouTubeTab::_choose_youtube_json() {
    const QString path = pick_file(this, QStringLiteral("Choose OAuth client JSON"),
                                   QStringLiteral("JSON files (*.json);;All files (*.*)"));
    if (!path.isEmpty() && client_file_) client_file_->setText(path);
}

void YouTubeTab::_start_youtube_connect() {
    const QString path = to_qstring(accounts().youtube.client_file).trimmed();
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        host().tab_error(QStringLiteral("Choose the OAuth client JSON file first."));
        return;
    }
    // The consent page opens from the worker; the browser is only ever started on the UI thread.
    const OpenBrowser open_browser = [handoff = host().tab_handoff(),
                                      tab = QPointer<YouTubeTab>(this)](const std::string& url) {
        handoff->post([tab, url] {
            if (tab) tab->host().tab_open_url(QUrl::fromEncoded(QByteArray::fromStdString(url)));
        });
    };
    // A connect before this one may still wait for its browser: the new one on the same channel
    // line supersedes it, which stops its wait and drops its outcome.
    YouTubeAccount account = accounts().youtube;
    account.client_file = to_std(path);
    run_flow<YouTubeConnection>(
        accounts().youtube_channel, QStringLiteral("Connecting (browser opens) ..."),
        [account = std::move(account), open_browser](const CallContext& call) {
            return connect_youtube(account, open_browser, call);
        },
        [this](const YouTubeConnection& connection) { show_connection(connection); });
}

void YouTubeTab::check_remembered() {
    YouTubeAccount account = accounts().youtube;
    if (account.refresh_token.empty()) return;
    account.client_file = typed(account.client_file);
    run_flow<YouTubeConnection>(
        accounts().youtube_channel, QStringLiteral("Signing in (remembered) ..."),
        [account = std::move(account)](const CallContext& call) { return reconnect_youtube(account, call); },
        [this](const YouTubeConnection& connection) { show_connection(connection); });
}

void YouTubeTab::show_connection(const YouTubeConnection& connection) {
    const QString title = to_qstring(connection.channel_title);
    accounts().youtube.service = connection.service;
    accounts().youtube.channel_name = connection.channel_title;
    accounts().youtube.long_uploads_status = connection.long_uploads_status;
    // A sign-in without a new refresh token keeps the one held before.
    if (!connection.refresh_token.empty()) {
        accounts().youtube.refresh_token = connection.refresh_token;
        remember_secret("youtube.refresh_token", connection.refresh_token);
    }
    set_status(accounts().youtube_channel, title.isEmpty() ? QStringLiteral("Connected") : title);
    host().tab_log(QStringLiteral("YouTube connected as channel: ") + title);
}

}  // namespace quintaro
