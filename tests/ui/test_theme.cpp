// The theme snapshot and the animated switch: the colours each registry list gets in the dark
// and light themes and half-way between, the window background of every frame of a switch,
// the switch's texts, a second press while animating, destroyed widgets skipped, hover buttons
// that stay readable in both themes, and the caret of the fields.

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QScrollBar>
#include <QSettings>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <memory>
#include <vector>

#include "memory/account_memory.h"
#include "memory/secret_store.h"
#include "style/button.h"
#include "style/colouring.h"
#include "style/gradient_button.h"
#include "style/qt_bridge.h"
#include "ui/accounts_page.h"
#include "ui/app.h"
#include "ui/card_ring.h"
#include "ui/hover_button.h"
#include "ui/nav_entry.h"
#include "ui/overview_page.h"
#include "ui/scroll_page.h"
#include "ui/styles.h"
#include "ui/themes.h"
#include "ui/work_pages.h"

using namespace quintaro;

// Colours compared as texts show both sides when they differ.
namespace QTest {
template <>
char* toString(const std::string& text) {
    return qstrdup(text.c_str());
}
}  // namespace QTest

namespace {

// The colour a widget fills its background with.
std::string window_colour(const QWidget* w) { return from_qcolor(w->palette().color(w->backgroundRole())); }
std::string text_colour(const QWidget* w) { return from_qcolor(w->palette().color(QPalette::WindowText)); }

// Records the page background of every snapshot, as the window's palette carries it: at the
// start and after each record the window is given a palette no snapshot uses, so that a
// snapshot equal to the one before (Qt sends no change for an equal palette) is seen too.
class RootRecorder : public QObject {
public:
    explicit RootRecorder(QWidget* window) {
        window->installEventFilter(this);
        give_unused_palette(window);
    }
    std::vector<std::string> roots;
    std::function<void()> after_record;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::PaletteChange || resetting_) return false;
        auto* window = static_cast<QWidget*>(watched);
        roots.push_back(window_colour(window));
        give_unused_palette(window);
        if (after_record) after_record();
        return false;
    }

private:
    void give_unused_palette(QWidget* window) {
        resetting_ = true;
        QPalette unused = window->palette();
        unused.setColor(window->backgroundRole(), QColor(1, 2, 3));
        window->setPalette(unused);
        resetting_ = false;
    }

    bool resetting_ = false;
};

// The roots of a switch: fifteen mixes (t = 0, 1/14, ..., 1), then the new theme by name.
std::vector<std::string> switch_roots(ThemeName from, ThemeName to) {
    std::vector<std::string> roots;
    for (int i = 0; i <= 14; ++i)
        roots.push_back(_lerp_hex(theme_palette(from).root, theme_palette(to).root, i / 14.0));
    roots.push_back(theme_palette(to).root);
    return roots;
}

ThemeColours frame_palette(double t) {
    ThemeColours frame;
    for (auto field : THEME_FIELDS)
        frame.*field = _lerp_hex(theme_palette(ThemeName::Dark).*field, theme_palette(ThemeName::Light).*field, t);
    return frame;
}

// A secret store with nothing in it, so that the accounts page offers to remember.
class EmptyStore : public SecretStore {
public:
    bool available() override { return true; }
    LoadedSecret load(const QString&) override { return {StoreAnswer::Done, {}}; }
    void load_later(const QStringList&, std::function<void(const SecretLoad&)> done) override {
        done({StoreAnswer::Done, {}});
    }
    StoreAnswer store(const QString&, const QString&) override { return StoreAnswer::Done; }
    StoreAnswer remove(const QString&) override { return StoreAnswer::Done; }
};

// The highest contrast, against `background`, of the first pixels inward from the middle of
// the indicator's left side and from the middle of its top side (in `image`'s coordinates):
// where its edge is drawn.
double edge_contrast(const QImage& image, const QRect& indicator, const std::string& background) {
    constexpr int EDGE_DEPTH = 3;
    double best = 1.0;
    for (int i = 0; i < EDGE_DEPTH; ++i) {
        for (const QPoint at : {QPoint(indicator.left() + i, indicator.center().y()),
                                QPoint(indicator.center().x(), indicator.top() + i)}) {
            best = std::max(best, contrast_ratio(from_qcolor(image.pixelColor(at)), background));
        }
    }
    return best;
}

}  // namespace

class TestTheme : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void start_up_snapshot_is_dark();
    void snapshot_colours_data();
    void snapshot_colours();
    void switch_animates_and_ignores_a_second_press();
    void switch_applies_fifteen_mixes_then_the_theme();
    void destroyed_registered_widget_is_skipped();
    void hover_buttons_after_a_switch_stay_readable();
    void fields_draw_their_caret_in_accent_data();
    void fields_draw_their_caret_in_accent();
    void indicator_edges_stand_out_from_their_card_data();
    void indicator_edges_stand_out_from_their_card();

private:
    std::unique_ptr<QWidget> root_;
    ZeduZorivuApp* app_ = nullptr;
};

void TestTheme::init() {
    root_ = std::make_unique<QWidget>();
    root_->resize(1280, 900);
    app_ = new ZeduZorivuApp(root_.get());
    app_->theme_frame_ms = 0;
}

void TestTheme::cleanup() {
    root_.reset();
    app_ = nullptr;
}

void TestTheme::start_up_snapshot_is_dark() {
    QVERIFY(app_->theme_name == ThemeName::Dark);
    QCOMPARE(window_colour(app_->_header()), std::string("#0a1226"));
    QCOMPARE(app_->theme_button()->text(), QStringLiteral("\u263E  Light Mode"));
}

void TestTheme::snapshot_colours_data() {
    QTest::addColumn<QString>("theme");  // "dark", "light" or "frame 7"
    QTest::newRow("dark") << "dark";
    QTest::newRow("light") << "light";
    QTest::newRow("frame 7") << "frame 7";
}

void TestTheme::snapshot_colours() {
    QFETCH(QString, theme);
    const bool frame = theme == "frame 7";
    const ThemeColours pal =
        frame ? frame_palette(7.0 / 14) : ThemeColours(theme_palette(theme_named(theme.toStdString())));
    if (frame) app_->_apply_theme_snapshot(pal, std::nullopt);
    else app_->_apply_theme_snapshot(theme_named(theme.toStdString()));

    if (frame) QCOMPARE(pal.root, std::string("#7b7f8c"));
    if (!frame) {  // the glow's tint of the root: #201721 on dark, #efe6e7 on light
        QCOMPARE(window_colour(app_->overview_page()->start_halo),
                 std::string(theme == "dark" ? "#201721" : "#efe6e7"));
    }
    // "Start here" sits on the glow: its rounded corners show the glow's colour, frames too.
    const std::string glow = window_colour(app_->overview_page()->start_halo);
    QCOMPARE(glow, mix(pal.root, ORANGE_BRIGHT, 0.1));
    const QImage plate = app_->overview_page()->start_here->grab().toImage();
    QCOMPARE(from_qcolor(plate.pixelColor(0, 0)), glow);
    QCOMPARE(from_qcolor(plate.pixelColor(plate.width() - 1, plate.height() - 1)), glow);
    QCOMPARE(window_colour(app_->root), pal.root);
    for (const auto& frame_widget : app_->theme_frames) QCOMPARE(window_colour(frame_widget), pal.card);
    for (const auto& label : app_->theme_labels) {
        QCOMPARE(window_colour(label), pal.card);
        QCOMPARE(text_colour(label), pal.text);
    }
    for (const auto& check : app_->theme_checks) QCOMPARE(text_colour(check), pal.text);
    for (const auto& entry : app_->theme_entries) {
        // Entries inside the notebook end with the tab's card, the later step winning.
        const bool in_notebook = app_->theme_notebooks.front()->isAncestorOf(entry);
        QCOMPARE(from_qcolor(entry->palette().color(QPalette::Base)), in_notebook ? pal.card : pal.entry);
    }
    for (const auto& card : app_->section_cards) {
        QCOMPARE(window_colour(card), pal.card);
        QCOMPARE(card_ring(card), std::optional<std::string>(pal.edge));
    }
    QCOMPARE(window_colour(app_->_header()), pal.header);
    QCOMPARE(window_colour(app_->footer_frame()), pal.surface);
    for (const auto& sidebar : app_->sidebar_frames) {
        // Navigation entries are marked afterwards, in the theme in force.
        if (qobject_cast<NavEntry*>(sidebar.data()) || qobject_cast<NavEntry*>(sidebar->parentWidget())) continue;
        QCOMPARE(window_colour(sidebar), pal.sidebar);
    }
    for (const auto& log : app_->theme_log_bg_frames) QCOMPARE(window_colour(log), std::string(ui::LOG_BG));

    // Frames are of class dark: the dark scrollbar face and dark progress bar; light has its own.
    const bool light = theme == "light";
    QScrollBar* bar = app_->page_holders().at("media")->scrollbar();
    QCOMPARE(from_qcolor(bar->palette().color(QPalette::Button)), std::string(light ? "#d9e2f2" : "#16234a"));
    QCOMPARE(app_->theme_button()->text(),
             light ? QStringLiteral("\u263D  Dark Mode") : QStringLiteral("\u263E  Light Mode"));

    // The progress bar: the light look in the light theme, the dark one in the dark theme and
    // every frame.
    const ProgressStyle look = *progress_style(light ? LIGHT_PROGRESS : DARK_PROGRESS);
    QProgressBar* progress = app_->publish_page()->progress;
    const QPalette bar_colours = progress->palette();
    QCOMPARE(from_qcolor(bar_colours.color(QPalette::Highlight)), std::string(look.bar));
    QCOMPARE(from_qcolor(bar_colours.color(QPalette::Base)), std::string(look.trough));
    QCOMPARE(from_qcolor(bar_colours.color(QPalette::Mid)), std::string(look.border));
    QCOMPARE(from_qcolor(bar_colours.color(QPalette::Light)), std::string(look.light_shade));
    QCOMPARE(from_qcolor(bar_colours.color(QPalette::Dark)), std::string(look.dark_shade));
    QCOMPARE(std::string(look.bar), std::string(light ? BLUE_DEEP : CYAN));
}

void TestTheme::switch_animates_and_ignores_a_second_press() {
    app_->theme_frame_ms = 5;
    app_->_toggle_theme();
    QVERIFY(app_->_theme_anim_running);
    QCOMPARE(app_->theme_button()->text(), QStringLiteral("\u263E  Light Mode"));  // frames are of class dark
    app_->_toggle_theme();                                                         // ignored
    QTRY_VERIFY_WITH_TIMEOUT(!app_->_theme_anim_running, 2000);
    QVERIFY(app_->theme_name == ThemeName::Light);
    QCOMPARE(window_colour(app_->root), theme_palette(ThemeName::Light).root);
    QCOMPARE(app_->theme_button()->text(), QStringLiteral("\u263D  Dark Mode"));
    // The navigation stays readable on the navy sidebar.
    for (const auto& [key, entry] : app_->nav_buttons()) {
        const QPalette p = entry->label()->palette();
        QVERIFY2(
            contrast_ratio(from_qcolor(p.color(QPalette::WindowText)), from_qcolor(p.color(QPalette::Window))) >= 4.5,
            qPrintable(key));
    }
    // The header, the sidebar and the log keep their colours in both themes.
    QCOMPARE(window_colour(app_->_header()), theme_palette(ThemeName::Dark).header);

    app_->_toggle_theme();                                                         // and back
    QCOMPARE(app_->theme_button()->text(), QStringLiteral("\u263E  Light Mode"));  // at the first frame
    QTRY_VERIFY_WITH_TIMEOUT(!app_->_theme_anim_running, 2000);
    QVERIFY(app_->theme_name == ThemeName::Dark);
}

void TestTheme::switch_applies_fifteen_mixes_then_the_theme() {
    RootRecorder recorder(root_.get());
    // A second press half-way changes nothing.
    recorder.after_record = [&] {
        if (recorder.roots.size() == 8) app_->_toggle_theme();
    };
    app_->_toggle_theme();
    QTRY_VERIFY_WITH_TIMEOUT(!app_->_theme_anim_running, 2000);
    QCOMPARE(recorder.roots, switch_roots(ThemeName::Dark, ThemeName::Light));
    QCOMPARE(recorder.roots[7], std::string("#7b7f8c"));

    recorder.roots.clear();
    recorder.after_record = nullptr;
    app_->_toggle_theme();
    QTRY_VERIFY_WITH_TIMEOUT(!app_->_theme_anim_running, 2000);
    QCOMPARE(recorder.roots, switch_roots(ThemeName::Light, ThemeName::Dark));
}

void TestTheme::destroyed_registered_widget_is_skipped() {
    auto* doomed = new QLabel(app_->pages().at("media"));
    app_->_track({.label = doomed});
    delete doomed;
    app_->_apply_theme_snapshot(ThemeName::Light);  // must not touch the destroyed label
    QCOMPARE(window_colour(app_->root), theme_palette(ThemeName::Light).root);
}

void TestTheme::hover_buttons_after_a_switch_stay_readable() {
    app_->_apply_theme_snapshot(ThemeName::Light);
    for (const QPointer<HoverButton>& button : HoverButton::_registry()) {
        if (!button) continue;
        QCOMPARE(button->_hover_bg, std::string("#4da3ff"));
        QCOMPARE(button->_pressed_bg, std::string("#a8ddfb"));
    }
    // START under the pointer and pressed: readable text on the pale blues.
    HoverButton* start = app_->publish_page()->start_btn;
    QTest::mousePress(start, Qt::LeftButton);
    QVERIFY(contrast_ratio(start->shown_fg(), start->shown_bg()) >= 4.5);
    QTest::mouseRelease(start, Qt::LeftButton, {}, QPoint(-5, -5));

    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), start->mapToGlobal(QPointF(2, 2)));
    QCoreApplication::sendEvent(start, &enter);
    QCOMPARE(start->shown_bg(), std::string("#4da3ff"));
    QVERIFY(contrast_ratio(start->shown_fg(), start->shown_bg()) >= 4.5);
}

void TestTheme::fields_draw_their_caret_in_accent_data() {
    QTest::addColumn<QString>("theme");
    QTest::addColumn<QString>("field");  // "entry", "entry on a tab" or "text box"
    for (const char* theme : {"dark", "light"}) {
        for (const char* field : {"entry", "entry on a tab", "text box"})
            QTest::addRow("%s, %s", theme, field) << theme << field;
    }
}

// Qt would draw the caret by inverting the pixels under it: a pale bar on the dark fields.
void TestTheme::fields_draw_their_caret_in_accent() {
    QFETCH(QString, theme);
    QFETCH(QString, field);
    app_->_apply_theme_snapshot(theme_named(theme.toStdString()));
    QWidget* target = app_->media_page()->folder_var;
    QWidget* surface = target;
    app_->show_page(QStringLiteral("media"));
    if (field == "entry on a tab") {
        app_->show_page(QStringLiteral("accounts"));
        AccountTab* telegram = app_->accounts_page()->tab(QStringLiteral("Telegram"));
        app_->accounts_page()->notebook()->setCurrentWidget(telegram);
        target = surface = telegram->findChildren<QLineEdit*>().front();
    } else if (field == "text box") {
        target = app_->media_page()->common_caption;
        surface = app_->media_page()->common_caption->viewport();
    }
    root_->show();
    QVERIFY(QTest::qWaitForWindowExposed(root_.get()));
    root_->activateWindow();
    target->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    QVERIFY(target->hasFocus());

    const QColor accent = to_qcolor(theme_palette(theme_named(theme.toStdString())).accent);
    const QColor base = target->palette().color(QPalette::Base);
    const QColor inverted(255 - base.red(), 255 - base.green(), 255 - base.blue());
    const QImage image = surface->grab().toImage();
    int caret = 0;
    int inverted_pixels = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            caret += image.pixelColor(x, y) == accent;
            inverted_pixels += image.pixelColor(x, y) == inverted;
        }
    }
    QVERIFY(caret > 0);
    QCOMPARE(inverted_pixels, 0);
}

void TestTheme::indicator_edges_stand_out_from_their_card_data() {
    QTest::addColumn<QString>("theme");
    QTest::newRow("dark") << "dark";
    QTest::newRow("light") << "light";
}

// Every check box and radio button, ticked or not, shows the edge of its indicator at 3:1 or
// more against the card behind it (WCAG 2.1, 1.4.11): the networks on the platforms page, the
// content type and "Remember accounts on this computer".
void TestTheme::indicator_edges_stand_out_from_their_card() {
    QFETCH(QString, theme);
    QTemporaryDir settings_dir;
    root_.reset();
    root_ = std::make_unique<QWidget>();
    root_->resize(1280, 900);
    app_ = new ZeduZorivuApp(
        root_.get(), std::make_unique<AccountMemory>(
                         std::make_unique<EmptyStore>(),
                         std::make_unique<QSettings>(settings_dir.filePath("settings.ini"), QSettings::IniFormat)));
    app_->_apply_theme_snapshot(theme_named(theme.toStdString()));
    root_->show();
    QVERIFY(QTest::qWaitForWindowExposed(root_.get()));

    std::vector<QAbstractButton*> toggles;
    for (const QPointer<QCheckBox>& check : app_->platforms_page()->use_platforms) toggles.push_back(check);
    for (QRadioButton* radio : app_->pages().at("platforms")->findChildren<QRadioButton*>()) toggles.push_back(radio);
    toggles.push_back(app_->remember_check());
    QCOMPARE(toggles.size(), std::size_t{NETWORK_COUNT + 3});
    QVERIFY(!app_->remember_check()->isChecked());

    for (QAbstractButton* toggle : toggles) {
        app_->show_page(toggle == app_->remember_check() ? QStringLiteral("accounts") : QStringLiteral("platforms"));
        QApplication::processEvents();
        QVERIFY(toggle->isVisible());
        QStyleOptionButton option;
        option.initFrom(toggle);
        const bool radio = qobject_cast<QRadioButton*>(toggle) != nullptr;
        const QRect indicator = toggle->style()->subElementRect(
            radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator, &option, toggle);
        // The window as shown, and the card just left of the indicator.
        const QImage window = root_->grab().toImage();
        const QRect shown(toggle->mapTo(root_.get(), indicator.topLeft()), indicator.size());
        const std::string card = from_qcolor(window.pixelColor(shown.left() - 1, shown.center().y()));
        QCOMPARE(card, theme_palette(theme_named(theme.toStdString())).card);
        const double contrast = edge_contrast(window, shown, card);
        QVERIFY2(contrast >= 3.0, qPrintable(QStringLiteral("%1: %2").arg(toggle->text()).arg(contrast)));
    }
}

QTEST_MAIN(TestTheme)
#include "test_theme.moc"
