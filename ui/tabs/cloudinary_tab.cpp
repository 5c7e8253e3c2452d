#include "ui/tabs/cloudinary_tab.h"

#include "ui/hover_button.h"

namespace quintaro {

namespace {

const QUrl CLOUDINARY_HOME(QStringLiteral("https://cloudinary.com"));

}  // namespace

CloudinaryTab::CloudinaryTab(TabHost& host) : AccountTab(host, QStringLiteral("Cloudinary (helper)")) {
    QWidget* name_row = row(ROW_PADY);
    caption(name_row, QStringLiteral("Cloud name"));
    entry(name_row, accounts().cloud.cloud_name);

    QWidget* key_row = row(ROW_PADY);
    caption(key_row, QStringLiteral("API key"));
    key_entry(key_row, accounts().cloud.api_key);

    QWidget* secret_row = row(ROW_PADY);
    caption(secret_row, QStringLiteral("API secret"));
    secret_entry(secret_row, accounts().cloud.api_secret);
    _navy_btn(
        secret_row, QStringLiteral("Open Cloudinary"), [this] { this->host().tab_open_url(CLOUDINARY_HOME); },
        PadX{BUTTON_PADX, BUTTON_PADX});

    note(QStringLiteral("Cloudinary hosts media for Instagram, Facebook Reels, Pinterest Pins and Reddit "
                        "video covers (deleted after each post)."),
         NOTE_ABOVE, NOTE_BELOW);
}

}  // namespace quintaro
