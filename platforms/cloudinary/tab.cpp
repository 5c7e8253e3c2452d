// The Cloudinary tab: the staging host's credentials, read only when a run is validated.

#include <QUrl>

#include "ui/app.h"
#include "ui/hover_button.h"

namespace quintaro {

namespace {

constexpr int ROW_PADY = 4;
constexpr int BUTTON_PADX = 6;
constexpr int NOTE_ABOVE = 8;
constexpr int NOTE_BELOW = 10;

const QUrl CLOUDINARY_HOME(QStringLiteral("https://cloudinary.com"));

}  // namespace

void ZeduZorivuApp::_build_cloudinary_tab(QWidget* tab) {
    QWidget* name_row = _tab_row(tab, ROW_PADY);
    _tab_label(name_row, QStringLiteral("Cloud name"));
    _tab_entry(name_row, accounts.cloud_name);

    QWidget* key_row = _tab_row(tab, ROW_PADY);
    _tab_label(key_row, QStringLiteral("API key"));
    remember_typed_secret(_tab_entry(key_row, accounts.cloud_api_key));

    QWidget* secret_row = _tab_row(tab, ROW_PADY);
    _tab_label(secret_row, QStringLiteral("API secret"));
    _tab_entry(secret_row, accounts.cloud_api_secret, QStringLiteral("•"));
    _navy_btn(secret_row, QStringLiteral("Open Cloudinary"), [this] { open_url(CLOUDINARY_HOME); },
              PadX{BUTTON_PADX, BUTTON_PADX});

    _tab_note(tab,
              QStringLiteral("Cloudinary hosts media for Instagram, Facebook Reels and Pinterest video Pins "
                             "(temporary, deleted after each post)."),
              NOTE_ABOVE, NOTE_BELOW);
}

}  // namespace quintaro
