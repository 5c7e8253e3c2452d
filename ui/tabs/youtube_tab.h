#pragma once
// The YouTube tab: the OAuth client file, the connect through Google's consent page in the
// browser, the channel line and the privacy of the uploads.
#include <functional>

#include "platforms/youtube/client.h"

#include "ui/account_tab.h"

namespace quintaro {

class YouTubeTab : public AccountTab {
    Q_OBJECT

public:
    explicit YouTubeTab(TabHost& host);

    // Asks for the OAuth client file and puts a chosen path into the entry.
    void _choose_youtube_json();
    // Signs in through the browser and reads the channel. A new connect ends the one before,
    // whose outcome is then ignored; closing the window ends a connect still waiting.
    void _start_youtube_connect();
    // Signs in with the remembered refresh token, without the browser, and reads the channel;
    // nothing happens when no sign-in was remembered.
    void check_remembered() override;

    // The open-file dialog: (parent, title, filter) -> chosen path, empty when cancelled.
    std::function<QString(QWidget*, const QString&, const QString&)> pick_file;

private:
    // What a sign-in found, shown and kept (its refresh token for a later start).
    void show_connection(const YouTubeConnection& connection);

    QPointer<QLineEdit> client_file_;
};

}  // namespace quintaro
