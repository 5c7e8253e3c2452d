// The built-in user guide: its sections and sub-sections in order, the figures it gives for the
// delay and the retries against what the run really does, the PDF handed to the viewer when it
// lies in the program's folder, and the popup (read-only text, its two buttons, one popup per
// press). QUINTARO_SCREENSHOT_DIR, when set, receives a picture of the popup.

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QtTest>
#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

#include "engine/posting_run.h"
#include "publishing/validation.h"
#include "style/window_helpers.h"
#include "ui/accounts_page.h"
#include "ui/app.h"
#include "ui/guide.h"
#include "ui/hover_button.h"

using namespace quintaro;

namespace {

const QString TITLE = QString::fromUtf8(GUIDE_TITLE);

QStringList guide_lines() { return _guide_text().split(QLatin1Char('\n')); }

// Upper-case headings are the lines that start flush left.
QStringList headings() {
    QStringList found;
    for (const QString& line : guide_lines()) {
        if (!line.isEmpty() && !line.front().isSpace()) found.append(line);
    }
    return found;
}

// The lines of the section under `heading`, up to the next heading.
QStringList section(const QString& heading) {
    const QStringList lines = guide_lines();
    QStringList body;
    bool inside = false;
    for (const QString& line : lines) {
        if (!line.isEmpty() && !line.front().isSpace()) {
            if (inside) break;
            inside = line == heading;
            continue;
        }
        if (inside) body.append(line);
    }
    return body;
}

// The section as one line of prose, so that figures can be found across wrapped lines.
QString section_prose(const QString& heading) { return section(heading).join(QLatin1Char(' ')).simplified(); }

bool comes_in_order(const QString& text, const QStringList& parts) {
    qsizetype from = 0;
    for (const QString& part : parts) {
        from = text.indexOf(part, from);
        if (from < 0) return false;
        from += part.size();
    }
    return true;
}

std::vector<QDialog*> guide_popups() {
    std::vector<QDialog*> popups;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(widget);
        if (dialog != nullptr && dialog->windowTitle() == TITLE && dialog->isVisible()) popups.push_back(dialog);
    }
    return popups;
}

void close_all_popups() {
    for (QDialog* popup : guide_popups()) popup->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QStringList button_texts(QDialog* popup) {
    QStringList texts;
    for (HoverButton* button : popup->findChildren<HoverButton*>()) texts.append(button->text());
    return texts;
}

HoverButton* button(QDialog* popup, const QString& text) {
    for (HoverButton* candidate : popup->findChildren<HoverButton*>()) {
        if (candidate->text() == text) return candidate;
    }
    return nullptr;
}

// Puts a PDF guide in the program's folder for one test, unless one is there already.
class PdfInProgramFolder {
public:
    PdfInProgramFolder() : path_(guide_pdf_path()) {
        if (QFileInfo::exists(path_)) return;
        QFile file(path_);
        made_ = file.open(QIODevice::WriteOnly) && file.write("%PDF-1.4\n%%EOF\n") > 0;
    }
    ~PdfInProgramFolder() {
        if (made_) QFile::remove(path_);
    }
    bool ready() const { return QFileInfo::exists(path_); }
    const QString& path() const { return path_; }

private:
    QString path_;
    bool made_ = false;
};

}  // namespace

class TestGuide : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void sections_come_in_order();
    void delay_figures_match_the_run();
    void delay_table_rows_data();
    void delay_table_rows();
    void network_figures_in_order();
    void titles_come_from_file_names_where_the_publisher_takes_them();
    void staging_uses_match_the_publisher();

    void pdf_is_opened_with_every_popup();
    void viewer_failure_still_opens_the_popup();
    void popup_without_pdf();
    void close_closes_only_its_own_popup();

private:
    std::unique_ptr<QWidget> root_;
    ZeduZorivuApp* app_ = nullptr;
    std::vector<QUrl> opened_;
    std::vector<QString> errors_;
};

void TestGuide::init() {
    root_ = std::make_unique<QWidget>();
    root_->resize(1280, 900);
    app_ = new ZeduZorivuApp(root_.get());
    opened_.clear();
    errors_.clear();
    app_->open_url = [this](const QUrl& url) { opened_.push_back(url); };
    app_->show_error = [this](const QString& title, const QString& text) {
        QCOMPARE(title, QStringLiteral("Quintaro"));
        errors_.push_back(text);
    };
}

void TestGuide::cleanup() {
    close_all_popups();
    root_.reset();
    app_ = nullptr;
}

void TestGuide::sections_come_in_order() {
    const QStringList expected{
        "INSTALLING ON MAC (if you got the .dmg)",
        "INSTALLING ON WINDOWS (if you got the .zip)",
        "1. INSTALL DEPENDENCIES",
        "2. CHOOSE YOUR PLATFORMS (step 1)",
        "3. CONNECT YOUR ACCOUNTS (step 2, one tab per platform)",
        "4. CHOOSE THE MEDIA FOLDER (step 3)",
        "5. WRITE CAPTIONS (step 5)",
        "6. DRY RUN FIRST",
        "7. START",
        "HOW OFTEN YOU CAN SAFELY POST",
        "TROUBLESHOOTING",
    };
    QCOMPARE(headings(), expected);

    // Every body line is indented by three blanks.
    for (const QString& line : guide_lines()) {
        if (line.isEmpty() || !line.front().isSpace()) continue;
        QVERIFY2(line.startsWith(QStringLiteral("   ")), qPrintable(line));
    }

    // In the accounts section each tab's paragraph follows its name on a line of its own,
    // after an empty line.
    QStringList tab_labels;
    QString previous = QStringLiteral("x");
    for (const QString& line : section(expected[4])) {
        if (previous.isEmpty() && !line.isEmpty()) tab_labels.append(line.trimmed());
        previous = line;
    }
    QCOMPARE(tab_labels, (QStringList{"META", "YOUTUBE", "LINKEDIN", "X/TWITTER", "PINTEREST", "REDDIT", "TELEGRAM",
                                      "MASTODON", "CLOUDINARY (helper)"}));
    QVERIFY(comes_in_order(
        section_prose(expected[4]),
        {"\"Find My Pages\"", "\"Connect YouTube\"", "\"Find My Pages\"", "\"Connect X Account\"", "\"Find My Boards\"",
         "\"Find My Subreddits\"", "BotFather", "\"Test Connection\"", "\"Connect Mastodon\""}));
    QVERIFY(comes_in_order(section_prose(expected[9]),
                           {"last checked in August 2026", "THE DELAY BETWEEN POSTS",
                            "WHAT EACH PLATFORM ACTUALLY ALLOWS", "360 posts", "keeps reporting success"}));
}

// The guide promises what _natural_delay and the retries do: a base of 30 waits 30 to 63 s,
// nothing waits less than the floor, retries back off by one step per attempt.
void TestGuide::delay_figures_match_the_run() {
    const QString delays = section_prose(QStringLiteral("HOW OFTEN YOU CAN SAFELY POST"));
    QVERIFY(delays.contains(QStringLiteral("30 seconds becomes anything from 30 to 63 seconds")));
    QVERIFY(
        delays.contains(QStringLiteral("never posts faster than one file every %1 seconds").arg(MIN_NATURAL_DELAY)));
    QCOMPARE(_natural_delay(0.0), MIN_NATURAL_DELAY);

    double lowest = 1e9;
    double highest = 0.0;
    for (int i = 0; i < 5000; ++i) {
        const double wait = _natural_delay(30.0);
        lowest = std::min(lowest, wait);
        highest = std::max(highest, wait);
    }
    QVERIFY2(lowest >= 30.0 && lowest < 33.0, qPrintable(QString::number(lowest)));
    QVERIFY2(highest <= 63.0 && highest > 60.0, qPrintable(QString::number(highest)));

    const QString start = section_prose(QStringLiteral("7. START"));
    QCOMPARE(RUN_RETRIES, 2);
    QVERIFY(start.contains(QStringLiteral("tried again twice, after %1 seconds and then after %2 seconds")
                               .arg(RETRY_BACKOFF_STEP)
                               .arg(2 * RETRY_BACKOFF_STEP)));
    QVERIFY(section_prose(QStringLiteral("4. CHOOSE THE MEDIA FOLDER (step 3)"))
                .contains(QStringLiteral("starts at 30 seconds")));
}

void TestGuide::delay_table_rows_data() {
    QTest::addColumn<QString>("run");
    QTest::addColumn<QString>("delay");
    QTest::newRow("header") << "Run"
                            << "Delay to set";
    QTest::newRow("small run") << "Under 10 posts in a run"
                               << "leave it at 30";
    QTest::newRow("medium run") << "10 to 25 posts"
                                << "set 60";
    QTest::newRow("large run") << "25 or more"
                               << "set 120";
    QTest::newRow("mastodon") << "Mastodon ticked"
                              << "set 60 or more";
}

// Each row on one line, its delay lined up with the others.
void TestGuide::delay_table_rows() {
    QFETCH(QString, run);
    QFETCH(QString, delay);
    const QRegularExpression row(QStringLiteral("^   ") + QRegularExpression::escape(run) + QStringLiteral(" +") +
                                 QRegularExpression::escape(delay) + QStringLiteral("$"));
    qsizetype column = -1;
    for (const QString& line : section(QStringLiteral("HOW OFTEN YOU CAN SAFELY POST"))) {
        if (row.match(line).hasMatch()) column = line.size() - delay.size();
    }
    QVERIFY2(column > 0, qPrintable(run));
    const QString header_line = QStringLiteral("Delay to set");
    for (const QString& line : section(QStringLiteral("HOW OFTEN YOU CAN SAFELY POST"))) {
        if (line.endsWith(header_line)) QCOMPARE(column, line.size() - header_line.size());
    }
}

void TestGuide::network_figures_in_order() {
    const QString limits = section_prose(QStringLiteral("HOW OFTEN YOU CAN SAFELY POST"));
    QVERIFY(comes_in_order(limits, {
                                       "- Instagram: 100 posts",
                                       "rolling 24 hours",
                                       "carousel counts as one",
                                       "- Facebook: no published cap",
                                       "4,800 times",
                                       "- YouTube: 100 uploads a day",
                                       "made Private",
                                       "- X/Twitter: 100 posts per 15 minutes",
                                       "$0.015",
                                       "$0.20",
                                       "- LinkedIn: no published numbers",
                                       "midnight UTC",
                                       "- Pinterest: on trial access, 300 write calls per day",
                                       "100 per minute",
                                       "- Reddit: 100 API calls a minute",
                                       "10 minutes",
                                       "- Telegram: about one message a second",
                                       "20 a minute to a group",
                                       "- Mastodon: 300 API calls per 5 minutes",
                                       "30 media uploads per 30 minutes",
                                   }));
}

// YouTube and Pinterest take the file name as a title; a Reel has none: the file name is its
// description only when the caption is empty.
void TestGuide::titles_come_from_file_names_where_the_publisher_takes_them() {
    const QString captions = section_prose(QStringLiteral("5. WRITE CAPTIONS (step 5)"));
    const QRegularExpressionMatch takers =
        QRegularExpression(QStringLiteral("wants a title \\(([^)]*)\\)")).match(captions);
    QVERIFY(takers.hasMatch());
    QCOMPARE(takers.captured(1), QStringLiteral("YouTube videos, Pinterest Pins"));
    QVERIFY(
        captions.contains(QStringLiteral("A Facebook Reel has no title: its description is the caption, or the "
                                         "file name when the caption is empty.")));
}

// Every use of the staged copy the validation asks Cloudinary for is named by the guide (its
// Cloudinary paragraph and the troubleshooting line) and by the Cloudinary tab's note.
void TestGuide::staging_uses_match_the_publisher() {
    const std::vector<std::pair<std::string, QString>> uses{
        {"Instagram posts", "Instagram"},
        {"Facebook Reels", "Facebook Reels"},
        {"Pinterest Pins", "Pinterest Pins"},
        {"Reddit video posts (they need a cover image)", "Reddit video"},
    };
    PlatformTicks all;
    for (const Network network : ALL_NETWORKS) all.tick(network);
    std::vector<std::string> reasons;
    for (const auto& [reason, name] : uses) reasons.push_back(reason);
    QCOMPARE(staging_reasons(all, ContentMode::Reel, true), reasons);

    QString note;
    for (QLabel* label : app_->accounts_page()->tab(QStringLiteral("Cloudinary (helper)"))->findChildren<QLabel*>()) {
        if (label->text().startsWith(QStringLiteral("Cloudinary hosts"))) note = label->text();
    }
    const QString accounts = section_prose(QStringLiteral("3. CONNECT YOUR ACCOUNTS (step 2, one tab per platform)"));
    const QString cloudinary = accounts.mid(accounts.indexOf(QStringLiteral("CLOUDINARY (helper)")));
    const QString troubleshooting = section_prose(QStringLiteral("TROUBLESHOOTING"));
    QString refused = troubleshooting.mid(troubleshooting.indexOf(QStringLiteral("A run is refused for Cloudinary")));
    refused.truncate(refused.indexOf(QStringLiteral("API secret")));
    for (const auto& [reason, name] : uses) {
        QVERIFY2(note.contains(name), qPrintable(name));
        QVERIFY2(cloudinary.contains(name), qPrintable(name));
        QVERIFY2(refused.contains(name), qPrintable(name));
    }
    QVERIFY(!note.contains(QStringLiteral("video Pins")));
}

void TestGuide::pdf_is_opened_with_every_popup() {
    PdfInProgramFolder pdf;
    if (!pdf.ready()) QSKIP("the program's folder cannot take a file");
    const QUrl expected = QUrl::fromLocalFile(QFileInfo(pdf.path()).absoluteFilePath());
    QVERIFY(expected.toString().startsWith(QStringLiteral("file:///")));

    app_->_open_guide();
    QCOMPARE(opened_, std::vector<QUrl>{expected});
    QCOMPARE(guide_popups().size(), std::size_t{1});

    app_->_open_guide();
    QCOMPARE(opened_.size(), std::size_t{2});
    QCOMPARE(guide_popups().size(), std::size_t{2});

    QTest::mouseClick(button(guide_popups().front(), QStringLiteral("Open Full PDF Guide")), Qt::LeftButton);
    QCOMPARE(opened_, (std::vector<QUrl>{expected, expected, expected}));
    QVERIFY(errors_.empty());
}

void TestGuide::viewer_failure_still_opens_the_popup() {
    PdfInProgramFolder pdf;
    if (!pdf.ready()) QSKIP("the program's folder cannot take a file");
    app_->open_url = [](const QUrl&) { throw std::runtime_error("no viewer"); };
    app_->_open_guide();
    QCOMPARE(guide_popups().size(), std::size_t{1});
    QTest::mouseClick(button(guide_popups().front(), QStringLiteral("Open Full PDF Guide")), Qt::LeftButton);
    QVERIFY(errors_.empty());
}

void TestGuide::popup_without_pdf() {
    if (QFileInfo::exists(guide_pdf_path())) QSKIP("a PDF guide lies in the program's folder");
    app_->_open_guide();
    QVERIFY(opened_.empty());
    const auto popups = guide_popups();
    QCOMPARE(popups.size(), std::size_t{1});
    QDialog* popup = popups.front();
    QVERIFY(!popup->isModal());
    QCOMPARE(popup->size(), QSize(660, 720));
    QCOMPARE(popup->parentWidget(), root_.get());

    // Before any key or click changes what it shows.
    const QString shots = qEnvironmentVariable("QUINTARO_SCREENSHOT_DIR");
    if (!shots.isEmpty()) {
        QVERIFY(QTest::qWaitForWindowExposed(popup));
        QVERIFY(popup->grab().save(QDir(shots).filePath(QStringLiteral("guide_popup.png"))));
    }

    auto* text = popup->findChild<QPlainTextEdit*>();
    QVERIFY(text != nullptr);
    QCOMPARE(text->toPlainText(), _guide_text());
    QVERIFY(text->isReadOnly());
    text->setFocus();
    QTest::keyClicks(text, QStringLiteral("typed"));
    QTest::keyClick(text, Qt::Key_Backspace);
    QTest::keyClick(text, Qt::Key_Delete);
    QCOMPARE(text->toPlainText(), _guide_text());
    // Selecting and copying still work.
    QTest::keyClick(text, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(text->textCursor().selectedText().size(), _guide_text().size());
    text->copy();
    QCOMPARE(QApplication::clipboard()->text(), _guide_text());

    QCOMPARE(button_texts(popup), (QStringList{"Open Full PDF Guide", "Close"}));
    QTest::mouseClick(button(popup, QStringLiteral("Open Full PDF Guide")), Qt::LeftButton);
    QCOMPARE(errors_, std::vector<QString>{QString::fromUtf8(GUIDE_PDF_MISSING)});
    QVERIFY(opened_.empty());
}

void TestGuide::close_closes_only_its_own_popup() {
    app_->_open_guide();
    app_->_open_guide();
    const auto popups = guide_popups();
    QCOMPARE(popups.size(), std::size_t{2});
    const QPointer<QDialog> first(popups[0]);
    const QPointer<QDialog> second(popups[1]);
    QTest::mouseClick(button(second, QStringLiteral("Close")), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(second.isNull());
    QVERIFY(!first.isNull() && first->isVisible());
}

QTEST_MAIN(TestGuide)
#include "test_guide.moc"
