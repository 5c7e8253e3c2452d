#include "ui/guide.h"

#include <QDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStringList>
#include <QTextOption>
#include <QVBoxLayout>
#include <string_view>

#include "style/colouring.h"
#include "style/fonts.h"
#include "style/qt_bridge.h"
#include "style/window_helpers.h"
#include "ui/app.h"
#include "ui/hover_button.h"
#include "ui/pack.h"
#include "ui/themes.h"

namespace quintaro {

namespace {

// ---------------------------------------------------------------------------------------------
// The text. Paragraphs are wrapped here rather than by the text area so that every line of a
// body keeps its indent; the width leaves room for the popup's narrowest font.

constexpr int WRAP_COLUMNS = 70;
const QString INDENT = QStringLiteral("   ");

class GuideWriter {
public:
    void heading(const char* text) {
        if (!lines_.isEmpty()) lines_.append(QString());
        lines_.append(QString::fromUtf8(text));
    }

    // A sub-heading or a short label inside a section, on its own line.
    void label(const char* text) {
        lines_.append(QString());
        lines_.append(INDENT + QString::fromUtf8(text));
    }

    void para(const char* text) { wrap(QString::fromUtf8(text), INDENT, INDENT); }

    // A dash-led item whose continuation lines line up under its first word.
    void item(const char* text) {
        wrap(QString::fromUtf8(text), INDENT + QStringLiteral("- "), INDENT + INDENT.left(2));
    }

    // Two columns, the first padded to `width` characters.
    void row(const char* left, const char* right, int width) {
        lines_.append(INDENT + QString::fromUtf8(left).leftJustified(width) + QString::fromUtf8(right));
    }

    void blank() { lines_.append(QString()); }

    QString text() const { return lines_.join(QLatin1Char('\n')) + QLatin1Char('\n'); }

private:
    void wrap(const QString& text, const QString& first, const QString& rest) {
        QString line = first;
        bool empty = true;
        for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            if (!empty && line.size() + 1 + word.size() > WRAP_COLUMNS) {
                lines_.append(line);
                line = rest;
                empty = true;
            }
            if (!empty) line += QLatin1Char(' ');
            line += word;
            empty = false;
        }
        lines_.append(line);
    }

    QStringList lines_;
};

void write_installing(GuideWriter& w) {
    w.heading("INSTALLING ON MAC (if you got the .dmg)");
    w.para(
        "Quintaro is not handed out as a Mac disk image, so there is nothing to drag into "
        "Applications and no first-launch warning from macOS to get past. It is a Linux desktop "
        "program: build it from source on Debian 12 with ./run.sh, or install the .deb package "
        "that cpack makes from a build (see section 1).");

    w.heading("INSTALLING ON WINDOWS (if you got the .zip)");
    w.para(
        "There is no Windows .zip of Quintaro either, so SmartScreen and a folder of libraries "
        "to keep together do not come into it. Use the Debian 12 build or the .deb package "
        "described in section 1.");

    w.heading("1. INSTALL DEPENDENCIES");
    w.para(
        "From source: on Debian 12, run ./run.sh in the source folder. It installs the Debian "
        "packages the build needs, builds the program and starts the window. Without a display "
        "it builds and then tells you how to start the window under a virtual display.");
    w.para(
        "From the package: install the .deb that cpack makes (for example sudo apt install "
        "./quintaro_<version>_<arch>.deb); apt brings in the libraries the package depends on.");
    w.para(
        "Nothing else is needed at run time: no Python, no Google libraries, no extra "
        "downloads. Tokens, keys and passwords live in memory only while the window is open; "
        "nothing you type is written to disk. The address of every service can be replaced "
        "through the QUINTARO_* environment variables listed in the README (for a sandbox API "
        "or a proxy).");
}

void write_preparing(GuideWriter& w) {
    w.heading("2. CHOOSE YOUR PLATFORMS (step 1)");
    w.para(
        "On the Platforms page tick every network this run should publish to: Facebook Page, "
        "Instagram, YouTube, LinkedIn Page, X / Twitter, Pinterest, Reddit, Telegram and "
        "Mastodon. Then pick the content type: \"Post\" for an image or an ordinary video, or "
        "\"Reel / Short\" for vertical MP4/MOV videos that should go out as Facebook Reels, "
        "Instagram Reels and YouTube Shorts.");

    w.heading("3. CONNECT YOUR ACCOUNTS (step 2, one tab per platform)");
    w.para(
        "Each ticked network needs its account connected on its tab of the Accounts page. "
        "Every secret field shows dots only, and nothing is saved: after a restart you paste "
        "the values again.");
    w.label("META");
    w.para(
        "Get a Meta User Access Token for your app (the \"Open Token Tool\" button opens "
        "Meta's Graph API Explorer), paste it into \"Meta User Access Token\" and press \"Find "
        "My Pages\". Choose your Page in the list; its linked Instagram professional account "
        "comes with it, so Instagram has no tab of its own.");
    w.label("YOUTUBE");
    w.para(
        "In the Google Cloud Console (console.cloud.google.com) enable the YouTube Data API v3 "
        "and create an OAuth client of the desktop kind; download its JSON file. Choose that "
        "file with \"Choose JSON\", pick the privacy for uploads and press \"Connect YouTube\": "
        "your browser opens Google's consent page, and the channel name appears once you agree.");
    w.label("LINKEDIN");
    w.para(
        "Create an app in the LinkedIn Developer Portal (www.linkedin.com/developers/apps) "
        "with access to your organization Page, paste its access token into \"LinkedIn Access "
        "Token\" and press \"Find My Pages\"; choose the Page to post as.");
    w.label("X/TWITTER");
    w.para(
        "In X's developer portal (developer.x.com) give your app read and write permission and "
        "copy its four values: API Key, API Key Secret, Access Token and Access Token Secret. "
        "Paste them into the fields of the same names and press \"Connect X Account\".");
    w.label("PINTEREST");
    w.para(
        "Create an app on Pinterest's developer page for apps (developers.pinterest.com/apps), "
        "paste its access token into \"Pinterest Access Token\", press \"Find My Boards\" and "
        "choose the board.");
    w.label("REDDIT");
    w.para(
        "On Reddit's app preferences page (www.reddit.com/prefs/apps) create an app of the "
        "\"script\" type. Enter its client id and secret, your Reddit username and password, "
        "press \"Find My Subreddits\" and choose where to submit.");
    w.label("TELEGRAM");
    w.para(
        "Create a bot with Telegram's BotFather (\"Open BotFather\") and paste the bot token "
        "it gives you. Add the bot to your chat, group or channel, send it a message, then "
        "open the getUpdates link named on the tab to read the chat id. Enter both and press "
        "\"Test Connection\".");
    w.label("MASTODON");
    w.para(
        "Enter your instance's address with its https:// (for example https://mastodon.social) "
        "and an access token made under Preferences, Development, New application on that "
        "instance, with permission to write statuses and media. Press \"Connect Mastodon\".");
    w.label("CLOUDINARY (helper)");
    w.para(
        "Some networks only fetch media from a public web address. Cloudinary hosts each file "
        "for the time it takes to publish it and the copy is deleted right after. It is needed "
        "for Instagram, Facebook Reels, Pinterest Pins, and the cover image of a Reddit video. "
        "Copy the cloud name, API key and API secret from your Cloudinary dashboard (\"Open "
        "Cloudinary\"); there is no button to press.");

    w.heading("4. CHOOSE THE MEDIA FOLDER (step 3)");
    w.para(
        "On the Media & captions page press \"Choose Folder\" and pick the folder that holds "
        "the files. Images may be JPG, PNG or WEBP, videos MP4, MOV or M4V; other files and "
        "sub-folders are left out. The files are published in alphabetical order.");
    w.para(
        "The delay between posts starts at 30 seconds. It is a base, not an exact wait: the "
        "real pause is a little longer and different every time (see HOW OFTEN YOU CAN SAFELY "
        "POST).");

    w.heading("5. WRITE CAPTIONS (step 5)");
    w.para(
        "\"One caption for all\" gives every file the same text. \"Different caption per file\" "
        "lets you select a file in the queue and type its own caption. The caption is the text "
        "of each post; where a network also wants a title (YouTube videos, Pinterest Pins) the "
        "file name without its extension is used, with the caption as the description, so give "
        "your files readable names. A Facebook Reel has no title: its description is the "
        "caption, or the file name when the caption is empty.");

    w.heading("6. DRY RUN FIRST");
    w.para(
        "The dry-run box is ticked when the program starts. START then goes through every file "
        "and every check and only writes to the log what would be published; nothing is sent "
        "anywhere. When the log looks right, untick it to post for real.");

    w.heading("7. START");
    w.para(
        "Press START and confirm: the question lists the networks, the mode, the number of "
        "files and the delay. The progress bar and the activity log follow the run. A file that "
        "fails is tried again twice, after 20 seconds and then after 40 seconds, and never sent "
        "again to a network that already took it. STOP ends any wait at once; a file already "
        "being published is finished (or ends at its next processing check) and no further "
        "file starts. The log ends with a summary of what went out where.");
}

void write_limits(GuideWriter& w) {
    w.heading("HOW OFTEN YOU CAN SAFELY POST");
    w.para(
        "Every network limits how much an app or an account may post, and going over a limit "
        "can get posts hidden or an account restricted. The figures below come from the "
        "networks' own developer documentation, last checked in August 2026; they change, so "
        "look again before large runs.");

    w.label("THE DELAY BETWEEN POSTS");
    w.para(
        "The delay you set is a base. Every time, the program adds a random amount on top, so "
        "30 seconds becomes anything from 30 to 63 seconds and is never the same twice. Even a "
        "delay of 0 never posts faster than one file every 20 seconds. Setting 5 or 10 seconds "
        "therefore gains nothing and only makes the account look automated.");
    w.blank();
    constexpr int RUN_COLUMN = 28;
    w.row("Run", "Delay to set", RUN_COLUMN);
    w.row("Under 10 posts in a run", "leave it at 30", RUN_COLUMN);
    w.row("10 to 25 posts", "set 60", RUN_COLUMN);
    w.row("25 or more", "set 120", RUN_COLUMN);
    w.row("Mastodon ticked", "set 60 or more", RUN_COLUMN);
    w.blank();
    w.para(
        "Why Mastodon: an instance allows 30 media uploads every 30 minutes, so one post a "
        "minute is the most it will take for long.");

    w.label("WHAT EACH PLATFORM ACTUALLY ALLOWS");
    w.item(
        "Instagram: 100 posts through the API per rolling 24 hours per account; a carousel "
        "counts as one. Meta asks apps to keep to this themselves.");
    w.item(
        "Facebook: no published cap on posts. The limit is on API calls for the Page: 4,800 "
        "times the number of people who engaged with the Page in the last 24 hours, so a quiet "
        "new Page has a small budget.");
    w.item(
        "YouTube: 100 uploads a day, in a quota bucket of their own. Until your Google project "
        "passes YouTube's API audit, every upload is made Private whatever you chose.");
    w.item(
        "X/Twitter: 100 posts per 15 minutes per account. X charges per post, about $0.015 "
        "each and about $0.20 with a link; there is no free posting tier.");
    w.item(
        "LinkedIn: no published numbers. Your app's own limits are in the LinkedIn Developer "
        "Portal under the app's Analytics, and they reset at midnight UTC.");
    w.item(
        "Pinterest: on trial access, 300 write calls per day for the whole app; standard "
        "access raises this to 100 per minute.");
    w.item(
        "Reddit: 100 API calls a minute, averaged over 10 minutes. There is no published limit "
        "on submissions, but each subreddit's rules and Reddit's filters decide, and new "
        "accounts get filtered whatever the timing.");
    w.item("Telegram: about one message a second to one chat, and 20 a minute to a group.");
    w.item(
        "Mastodon: 300 API calls per 5 minutes and 30 media uploads per 30 minutes; the media "
        "limit is the one that bites.");
    w.blank();
    w.para(
        "Posts multiply: 40 files across 9 networks are 360 posts. Eight to ten files a day "
        "do better than one big burst.");
    w.para(
        "A limit rarely shows as an error. A network may quietly stop showing your posts while "
        "the program keeps reporting success, because the network itself answered success.");
}

void write_troubleshooting(GuideWriter& w) {
    w.heading("TROUBLESHOOTING");
    w.item(
        "No window appears: without a display ./run.sh only builds the program and prints how "
        "to start it under a virtual display (xvfb-run). There are no macOS or Windows "
        "first-launch warnings to get past, as the program is built for Linux.");
    w.item(
        "A tab shows \"Failed\": open the developer portal with the tab's button and check "
        "every credential again, then press the tab's button once more. The message after "
        "\"Failed: \" says what the service answered.");
    w.item(
        "A run is refused for Cloudinary: Instagram, Facebook Reels, Pinterest Pins and "
        "Reddit videos need the Cloudinary cloud name, API key and API secret.");
    w.item(
        "YouTube cannot take images: with YouTube ticked, use a folder of videos only, or "
        "untick YouTube for that run.");
    w.item(
        "Reddit: images and videos go up through a short-lived storage link; if it expires "
        "before the upload ends, run the file again.");
    w.item(
        "X: a post with a video first uploads the video in parts and waits for X to process "
        "it; a failure there names the media upload.");
    w.item(
        "Telegram: it needs the bot token and the chat id. The chat id comes from the "
        "getUpdates link named on the Telegram tab, after you have sent the bot a message.");
}

// ---------------------------------------------------------------------------------------------
// The popup

constexpr int POPUP_WIDTH = 660;
constexpr int POPUP_HEIGHT = 720;
constexpr int STRIP_HEIGHT = 4;
constexpr int SIDE_MARGIN = 14;
constexpr int TEXT_INNER_MARGIN = 20;
constexpr FontSpec TITLE_FONT{ui::F_FAMILY, 18, true};
constexpr FontSpec PRODUCT_FONT{ui::F_FAMILY, 12, false};
constexpr FontSpec TEXT_FONT{ui::F_FAMILY, 11, false};
constexpr std::string_view CLOSE_COLOUR = "#2b3856";

QString css_colour(std::string_view colour) { return to_qstring(colour); }

QLabel* coloured_label(QWidget* parent, const QString& text, const FontSpec& font, std::string_view colour) {
    auto* label = new QLabel(text, parent);
    label->setFont(to_qfont(font));
    set_text_colour(label, colour);
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

// Keeps the text clear of the area's left and right edges.
class GuideTextArea : public QPlainTextEdit {
public:
    explicit GuideTextArea(QWidget* parent) : QPlainTextEdit(parent) {
        setViewportMargins(TEXT_INNER_MARGIN, 0, TEXT_INNER_MARGIN, 0);
    }
};

// Read-only but selectable, so the text can be copied.
QPlainTextEdit* guide_text_area(QWidget* parent) {
    auto* area = new GuideTextArea(parent);
    area->setObjectName(QStringLiteral("guide_text"));
    area->setFont(to_qfont(TEXT_FONT));
    area->setFrameShape(QFrame::NoFrame);
    area->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    area->setWordWrapMode(QTextOption::WordWrap);
    // One style sheet for the area's lifetime; the scroll bar's colours only take this way.
    area->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: %1; color: %2; selection-background-color: %3;"
                       " selection-color: #ffffff; border: none; }"
                       "QScrollBar:vertical { background: %4; width: 12px; margin: 0; }"
                       "QScrollBar::handle:vertical { background: %3; min-height: 24px; }"
                       "QScrollBar::handle:vertical:hover { background: %5; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
            .arg(css_colour(ui::CARD), css_colour(ui::TEXT_MAIN), css_colour(ui::BLUE), css_colour(ui::NAVY_DEEP),
                 css_colour(ui::CYAN_PALE)));
    area->setPlainText(_guide_text());
    area->setReadOnly(true);
    area->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return area;
}

}  // namespace

QString _guide_text() {
    GuideWriter writer;
    write_installing(writer);
    write_preparing(writer);
    write_limits(writer);
    write_troubleshooting(writer);
    return writer.text();
}

bool open_pdf_guide(const QString& pdf_path, const std::function<void(const QUrl&)>& open_url) {
    const QFileInfo pdf(pdf_path);
    if (!pdf.isFile()) return false;
    try {
        if (open_url) open_url(QUrl::fromLocalFile(pdf.absoluteFilePath()));
    } catch (...) {
        // The popup holds everything the PDF covers; a viewer that fails costs nothing more.
    }
    return true;
}

QDialog* show_guide_popup(QWidget* parent, const QString& pdf_path, GuideHooks hooks) {
    auto* popup = new QDialog(parent);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setModal(false);
    popup->setWindowTitle(QString::fromUtf8(GUIDE_TITLE));
    popup->resize(POPUP_WIDTH, POPUP_HEIGHT);
    fill_background(popup, ui::NAVY_DEEP);

    auto* column = new QVBoxLayout(popup);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* strip = new QWidget(popup);
    strip->setObjectName(QStringLiteral("guide_strip"));
    strip->setFixedHeight(STRIP_HEIGHT);
    fill_background(strip, ui::BLUE);
    column->addWidget(strip);

    add_padded(column, coloured_label(popup, QStringLiteral("STEP-BY-STEP GUIDE"), TITLE_FONT, ui::BLUE_BRIGHT),
               {0, 14, 0, 2});
    add_padded(column, coloured_label(popup, QStringLiteral("Quintaro"), PRODUCT_FONT, ui::CYAN_PALE), {0, 0, 0, 10});
    add_padded(column, guide_text_area(popup), {SIDE_MARGIN, 0, SIDE_MARGIN, 0}, 1);

    auto* buttons = new QWidget(popup);
    buttons->setObjectName(QStringLiteral("guide_buttons"));
    const QPointer<QDialog> guard(popup);
    _pill_button_btn(buttons, QStringLiteral("Open Full PDF Guide"), PURPLE, [pdf_path, hooks] {
        if (!open_pdf_guide(pdf_path, hooks.open_url) && hooks.show_error)
            hooks.show_error(QString::fromUtf8(GUIDE_PDF_MISSING));
    });
    _pill_button_btn(buttons, QStringLiteral("Close"), CLOSE_COLOUR, [guard] {
        if (guard) guard->close();
    });
    add_padded(column, buttons, {SIDE_MARGIN, 10, SIDE_MARGIN, 10});

    popup->show();
    popup->raise();
    return popup;
}

void ZeduZorivuApp::_open_guide() {
    const QString pdf = guide_pdf_path();
    open_pdf_guide(pdf, open_url);
    const QPointer<ZeduZorivuApp> self(this);
    show_guide_popup(root, pdf,
                     {.open_url =
                          [self](const QUrl& url) {
                              if (self && self->open_url) self->open_url(url);
                          },
                      .show_error =
                          [self](const QString& message) {
                              if (self) self->_gui_error(message);
                          }});
}

}  // namespace quintaro
