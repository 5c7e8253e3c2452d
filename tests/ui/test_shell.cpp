// The window's frame: palettes and interface constants, the widget registry, navigation,
// page scrolling, resize settling, hover buttons, the shared looks and accessibility.

#include <QAccessible>
#include <QApplication>
#include <QBoxLayout>
#include <QEnterEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpontaneKeyEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest>
#include <memory>

#include "memory/settings.h"
#include "style/qt_bridge.h"
#include "tests/support/pointer_events.h"
#include "ui/app.h"
#include "ui/flat_style.h"
#include "ui/hover_button.h"
#include "ui/page_table.h"
#include "ui/styles.h"
#include "ui/themes.h"

using namespace quintaro;
using namespace quintaro::testing;

namespace {

// A wheel turn over `w` at `at` as the window system delivers it (only such turns travel
// up to the parents that ignore them); negative `delta` turns towards the user (down).
void send_wheel(QWidget* w, QPoint at, int delta) {
    QWheelEvent event(QPointF(at), w->mapToGlobal(QPointF(at)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&event);
    QApplication::instance()->notify(w, &event);
}

std::string bg_of(const QWidget* w) { return from_qcolor(w->palette().color(QPalette::Window)); }
std::string fg_of(const QWidget* w) { return from_qcolor(w->palette().color(QPalette::WindowText)); }
std::string pixel(const QImage& image, int x, int y) { return from_qcolor(QColor(image.pixel(x, y))); }

// The page's own widgets step aside (hidden widgets take no room), so that only what a test
// adds counts.
void hide_page_content(QWidget* content) {
    for (QWidget* child : content->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) child->hide();
    // The spacing and padding around the page's cards go too: the page then holds only what a test adds.
    QLayout* layout = content->layout();
    for (int i = 0; layout != nullptr && i < layout->count(); ++i) {
        if (QSpacerItem* space = layout->itemAt(i)->spacerItem()) space->changeSize(0, 0);
        if (QLayout* padding = layout->itemAt(i)->layout()) padding->setContentsMargins(0, 0, 0, 0);
    }
    if (layout != nullptr) layout->invalidate();
}

QString accessible_name(QWidget* w) { return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name); }

}  // namespace

class TestShell : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void themes_table_data();
    void themes_table();
    void themes_share_keys_and_order();
    void interface_constants();
    void lerp_hex_data();
    void lerp_hex();

    void track_appends_per_kind_and_skips_destroyed();
    void notebook_look_follows_style_notebook();
    void progress_looks();

    void title_contacts_and_header_order();
    void support_links_open_through_the_seam();
    void show_page_sets_title_marks_and_ignores_unknown_keys();
    void reclicking_current_page_keeps_scroll();
    void navigation_press_and_hover();
    void page_content_keeps_to_the_top();
    void scroll_back_rule_data();
    void scroll_back_rule();
    void shrinking_content_returns_to_top();
    void wheel_scrolls_over_background_and_scrollbar_only();
    void resize_burst_settles_once();
    void shell_colours_on_screen();

    void hover_button_colours_and_command();
    void hover_button_disabled_ignores_pointer();
    void hover_button_refresh_palette();
    void pack_left_keeps_order_and_margins();
    void accessibility_of_hover_button_and_navigation();

private:
    std::unique_ptr<QWidget> root_;
    ZeduZorivuApp* app_ = nullptr;
    std::vector<QUrl> opened_;
};

void TestShell::init() {
    root_ = std::make_unique<QWidget>();
    root_->resize(1280, 900);
    app_ = new ZeduZorivuApp(root_.get());
    opened_.clear();
    app_->open_url = [this](const QUrl& url) { opened_.push_back(url); };
}

void TestShell::cleanup() {
    root_.reset();
    app_ = nullptr;
}

void TestShell::themes_table_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("dark");
    QTest::addColumn<QString>("light");
    const char* rows[][3] = {
        {"root", "#080d1e", "#eef2fa"},        {"surface", "#0c1428", "#f6f9fe"},
        {"card", "#111c38", "#ffffff"},        {"card_alt", "#16234a", "#f4f7fd"},
        {"edge", "#23325e", "#d9e2f2"},        {"edge_soft", "#1a2748", "#e9eff8"},
        {"highlight", "#2e4177", "#ffffff"},   {"header", "#0a1226", "#0a1226"},
        {"sidebar", "#0b1330", "#0b1330"},     {"text", "#eaf0fb", "#0e1830"},
        {"text_dim", "#a6b5d4", "#43536f"},    {"muted", "#7a8bb0", "#6d7d9c"},
        {"entry", "#101a34", "#ffffff"},       {"entry_edge", "#2a3a66", "#ccd8ec"},
        {"log_bg", "#05080f", "#05080f"},      {"log_fg", "#4dbcf7", "#4dbcf7"},
        {"select", "#1c2d57", "#dbe8ff"},      {"accent", "#4da3ff", "#1447c4"},
        {"accent_deep", "#1e5ae8", "#1e5ae8"}, {"on_accent", "#ffffff", "#ffffff"},
        {"heading", "#ffffff", "#0e1830"},     {"shadow", "#04060e", "#d4dbe9"},
        {"note_bg", "#0c1428", "#f6f9fe"},     {"note_sel", "#111c38", "#ffffff"},
        {"nav_btn", "#1b2c58", "#1447c4"},     {"nav_hover", "#1e5ae8", "#0b2f7a"},
        {"pill_hover", "#4da3ff", "#4da3ff"},  {"press", "#a8ddfb", "#a8ddfb"},
        {"sep", "#23325e", "#d9e2f2"},         {"logo_bg", "#ffffff", "#ffffff"},
        {"text_bright", "#eaf0fb", "#0e1830"},
    };
    for (const auto& row : rows) QTest::newRow(row[0]) << row[0] << row[1] << row[2];
}

namespace {

// The field of a theme called `key` in the table above; the old names of surface, card, edge
// and text read those.
std::string InterfaceTheme::*theme_field(const QString& key) {
    const std::pair<const char*, std::string InterfaceTheme::*> fields[] = {
        {"root", &InterfaceTheme::root},
        {"surface", &InterfaceTheme::surface},
        {"card", &InterfaceTheme::card},
        {"card_alt", &InterfaceTheme::card_alt},
        {"edge", &InterfaceTheme::edge},
        {"edge_soft", &InterfaceTheme::edge_soft},
        {"highlight", &InterfaceTheme::highlight},
        {"header", &InterfaceTheme::header},
        {"sidebar", &InterfaceTheme::sidebar},
        {"text", &InterfaceTheme::text},
        {"text_dim", &InterfaceTheme::text_dim},
        {"muted", &InterfaceTheme::muted},
        {"entry", &InterfaceTheme::entry},
        {"entry_edge", &InterfaceTheme::entry_edge},
        {"log_bg", &InterfaceTheme::log_bg},
        {"log_fg", &InterfaceTheme::log_fg},
        {"select", &InterfaceTheme::select},
        {"accent", &InterfaceTheme::accent},
        {"accent_deep", &InterfaceTheme::accent_deep},
        {"on_accent", &InterfaceTheme::on_accent},
        {"heading", &InterfaceTheme::heading},
        {"shadow", &InterfaceTheme::shadow},
        {"note_bg", &InterfaceTheme::surface},
        {"note_sel", &InterfaceTheme::card},
        {"nav_btn", &InterfaceTheme::nav_btn},
        {"nav_hover", &InterfaceTheme::nav_hover},
        {"pill_hover", &InterfaceTheme::pill_hover},
        {"press", &InterfaceTheme::press},
        {"sep", &InterfaceTheme::edge},
        {"logo_bg", &InterfaceTheme::logo_bg},
        {"text_bright", &InterfaceTheme::text},
    };
    for (const auto& [name, field] : fields) {
        if (key == QLatin1String(name)) return field;
    }
    return nullptr;
}

}  // namespace

void TestShell::themes_table() {
    QFETCH(QString, key);
    QFETCH(QString, dark);
    QFETCH(QString, light);
    const auto field = theme_field(key);
    QVERIFY(field != nullptr);
    QCOMPARE(to_qstring(DARK_THEME.*field), dark);
    QCOMPARE(to_qstring(LIGHT_THEME.*field), light);
}

void TestShell::themes_share_keys_and_order() {
    QCOMPARE(&theme_palette(ThemeName::Dark), &DARK_THEME);
    QCOMPARE(&theme_palette(ThemeName::Light), &LIGHT_THEME);
    // The kit's colours, unchanged, under the interface's own.
    QCOMPARE(static_cast<const ThemeColours&>(DARK_THEME), DARK);
    QCOMPARE(static_cast<const ThemeColours&>(LIGHT_THEME), LIGHT);
}

void TestShell::interface_constants() {
    const ThemeColours& dark = DARK_THEME;
    QCOMPARE(std::string(ui::NAVY), std::string("#0c1526"));
    QCOMPARE(std::string(ui::NAVY_DEEP), dark.root);
    QCOMPARE(std::string(ui::CARD), dark.card);
    QCOMPARE(std::string(ui::CARD_EDGE), dark.edge);
    QCOMPARE(std::string(ui::TEXT_MAIN), dark.text);
    QCOMPARE(std::string(ui::TEXT_MUTED), dark.muted);
    QCOMPARE(std::string(ui::ENTRY_BG), dark.entry);
    QCOMPARE(std::string(ui::LOG_BG), dark.log_bg);
    QCOMPARE(std::string(ui::LOG_FG), dark.log_fg);
    QCOMPARE(std::string(ui::BLUE), std::string("#1e5ae8"));
    QCOMPARE(std::string(ui::LINK_BLUE), std::string("#4da3ff"));
    QCOMPARE(std::string(ui::CYAN_PALE), std::string("#a8ddfb"));
    QCOMPARE(std::string(ui::BLUE_PALE), std::string("#dbeafe"));
    QVERIFY(ui::F_SECTION == (FontSpec{FAMILY, 13, true}));
    QVERIFY(ui::F_SMALL == (FontSpec{FAMILY, 11, false}));
    QVERIFY(ui::F_TINY == (FontSpec{FAMILY, 10, false}));
}

void TestShell::lerp_hex_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<double>("t");
    QTest::addColumn<QString>("expected");
    QTest::newRow("halfway, cut toward zero") << "#080d1e"
                                              << "#eef2fa" << 0.5 << "#7b7f8c";
    QTest::newRow("start") << "#080d1e"
                           << "#eef2fa" << 0.0 << "#080d1e";
    QTest::newRow("end") << "#080d1e"
                         << "#eef2fa" << 1.0 << "#eef2fa";
    QTest::newRow("short forms, upper case") << "#000"
                                             << "#FFF" << 0.5 << "#7f7f7f";
    QTest::newRow("a frame of fourteen") << "#0b1330"
                                         << "#0b1330" << 3.0 / 14 << "#0b1330";
}

void TestShell::lerp_hex() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(double, t);
    QFETCH(QString, expected);
    QCOMPARE(to_qstring(_lerp_hex(a.toStdString(), b.toStdString(), t)), expected);
}

void TestShell::track_appends_per_kind_and_skips_destroyed() {
    WidgetRegistry registry;
    QWidget frame;
    auto* label = new QLabel(&frame);
    registry._track({.frame = &frame, .label = label});
    registry._track({.label = label});
    QCOMPARE(registry.theme_frames.size(), std::size_t{1});
    QCOMPARE(registry.theme_labels.size(), std::size_t{2});  // registered twice, stands twice
    QVERIFY(registry.theme_checks.empty() && registry.theme_notebooks.empty());

    delete label;
    QCOMPARE(registry.theme_labels.size(), std::size_t{2});  // never pruned
    int visited = 0;
    for_each_live(registry.theme_labels, [&](QLabel&) { ++visited; });
    QCOMPARE(visited, 0);
    for_each_live(registry.theme_frames, [&](QWidget&) { ++visited; });
    QCOMPARE(visited, 1);
}

void TestShell::notebook_look_follows_style_notebook() {
    QVERIFY(FlatStyle::current() != nullptr);
    auto* kept = new QTabWidget(root_.get());
    auto* gone = new QTabWidget(root_.get());
    app_->_track({.notebook = kept});
    app_->_track({.notebook = gone});
    delete gone;

    _style_notebook(app_->theme_notebooks, LIGHT_THEME);
    QCOMPARE(bg_of(kept), std::string("#ffffff"));  // light card
    QCOMPARE(from_qcolor(kept->palette().color(QPalette::Button)), std::string("#f4f7fd"));
    QCOMPARE(from_qcolor(kept->palette().color(QPalette::Highlight)), std::string("#1e5ae8"));

    // A notebook built later takes the look in force when it is polished.
    auto* later = new QTabWidget(root_.get());
    later->ensurePolished();
    QCOMPARE(bg_of(later), std::string("#ffffff"));
    _style_notebook(app_->theme_notebooks, DARK_THEME);
    QCOMPARE(bg_of(kept), std::string("#111c38"));
}

void TestShell::progress_looks() {
    const auto dark_look = progress_style(DARK_PROGRESS);
    QVERIFY(dark_look.has_value());
    QCOMPARE(std::string(dark_look->bar), std::string("#17a6f2"));
    QCOMPARE(std::string(dark_look->trough), std::string("#101a34"));
    QCOMPARE(std::string(dark_look->border), std::string("#23325e"));
    QCOMPARE(std::string(dark_look->light_shade), std::string("#4da3ff"));
    QCOMPARE(std::string(dark_look->dark_shade), std::string("#6a1be8"));
    QCOMPARE(dark_look->thickness, 10);
    const auto light = progress_style(LIGHT_PROGRESS);
    QVERIFY(light.has_value());
    QCOMPARE(std::string(light->bar), std::string("#1447c4"));
    QCOMPARE(std::string(light->trough), std::string("#f4f7fd"));
    QCOMPARE(std::string(light->border), std::string("#d9e2f2"));
    QVERIFY(!progress_style("Sepia.Horizontal.TProgressbar").has_value());

    QProgressBar bar;
    apply_progress_style(&bar, DARK_PROGRESS);
    QCOMPARE(bar.height(), 10);
    QCOMPARE(from_qcolor(bar.palette().color(QPalette::Highlight)), std::string("#17a6f2"));
}

void TestShell::title_contacts_and_header_order() {
    QCOMPARE(root_->windowTitle(), QStringLiteral("Quintaro — Orvanel"));
    QCOMPARE(whatsapp_link_for("+44 20 7946-0000"), QStringLiteral("https://wa.me/442079460000"));
    QCOMPARE(support_mail_link(), QStringLiteral("mailto:") + SUPPORT_EMAIL + QStringLiteral("?subject=Quintaro"));

    root_->show();
    QVERIFY(QTest::qWaitForWindowExposed(root_.get()));
    QList<Button*> buttons;
    for (Button* b : app_->_header()->findChildren<Button*>()) buttons.append(b);
    std::sort(buttons.begin(), buttons.end(), [](Button* a, Button* b) { return a->x() < b->x(); });
    QStringList texts;
    for (Button* b : buttons) texts << b->text();
    QCOMPARE(texts, (QStringList{"WhatsApp", "Email us", "User Guide", QStringLiteral("☾  Light Mode")}));
    QCOMPARE(buttons.last(), app_->theme_button());
    QCOMPARE(app_->footer_labels().size(), std::size_t{2});
    QCOMPARE(app_->footer_labels()[1]->text(), SUPPORT_EMAIL + QStringLiteral("   ·   WhatsApp ") + WHATSAPP_NUMBER);
}

void TestShell::support_links_open_through_the_seam() {
    root_->show();
    QVERIFY(QTest::qWaitForWindowExposed(root_.get()));
    Button* email = nullptr;
    Button* support = nullptr;
    for (Button* b : root_->findChildren<Button*>()) {
        if (b->text() == "Email us") email = b;
        if (b->text() == "WhatsApp support") support = b;
    }
    QVERIFY(email && support);
    // The support button's text is the colour name "white": shown white, disabled in the grey target.
    QCOMPARE(support->base_bg, std::string("#25D366"));
    QCOMPARE(support->shown_fg(), std::string("#ffffff"));
    QCOMPARE(support->disabled_fg, std::string("#9aa0aa"));
    click(email);
    click(support);
    click(app_->footer_labels()[1]);
    QCOMPARE(opened_.size(), std::size_t{3});
    QCOMPARE(opened_[0].toString(), support_mail_link());
    QCOMPARE(opened_[1].toString(), WHATSAPP_LINK);
    QCOMPARE(opened_[2].toString(), WHATSAPP_LINK);
}

void TestShell::show_page_sets_title_marks_and_ignores_unknown_keys() {
    QCOMPARE(app_->current_page, QStringLiteral("overview"));
    QCOMPARE(app_->pages().size(), PAGES.size());
    QCOMPARE(app_->page_hint()->text(), QStringLiteral("Everything at a glance before you publish."));

    app_->show_page("media");
    QCOMPARE(app_->current_page, QStringLiteral("media"));
    QCOMPARE(app_->page_title()->text(), QStringLiteral("Media & captions"));
    QCOMPARE(app_->page_hint()->text(), QStringLiteral("Choose the folder, check the queue, write the captions."));
    NavEntry* media = app_->nav_buttons().at("media");
    NavEntry* overview = app_->nav_buttons().at("overview");
    QCOMPARE(bg_of(media), std::string("#102867"));
    QCOMPARE(fg_of(media->label()), std::string("#ffffff"));
    QVERIFY(media->label()->font().bold());
    QCOMPARE(bg_of(media->strip()), std::string("#ff5a1f"));
    QCOMPARE(bg_of(overview), std::string("#0b1330"));
    QCOMPARE(fg_of(overview->label()), std::string("#a6b5d4"));
    QVERIFY(!overview->label()->font().bold());
    QVERIFY(app_->page_holders().at("media")->isVisibleTo(root_.get()));
    QVERIFY(!app_->page_holders().at("overview")->isVisibleTo(root_.get()));

    app_->show_page("settings");
    QCOMPARE(app_->current_page, QStringLiteral("media"));
    QCOMPARE(app_->page_title()->text(), QStringLiteral("Media & captions"));
    QCOMPARE(bg_of(media), std::string("#102867"));
}

void TestShell::reclicking_current_page_keeps_scroll() {
    auto* tall = new QWidget;
    tall->setFixedHeight(3000);
    app_->pages().at("publish")->layout()->addWidget(tall);
    root_->show();
    QVERIFY(QTest::qWaitForWindowExposed(root_.get()));
    app_->show_page("publish");
    QApplication::processEvents();
    ScrollPage* page = app_->page_holders().at("publish");
    page->scroll_units(5);
    const int offset = page->offset();
    QVERIFY(offset > 0);

    NavEntry* entry = app_->nav_buttons().at("publish");
    send_mouse(entry->label(), QEvent::MouseButtonPress, inside(entry->label()), Qt::LeftButton);
    QApplication::processEvents();
    QCOMPARE(app_->current_page, QStringLiteral("publish"));
    QCOMPARE(page->offset(), offset);
    QCOMPARE(bg_of(entry), std::string("#102867"));
}

void TestShell::navigation_press_and_hover() {
    NavEntry* platforms = app_->nav_buttons().at("platforms");
    NavEntry* overview = app_->nav_buttons().at("overview");

    send_enter(overview);  // the page on show keeps its colours
    QCOMPARE(bg_of(overview), std::string("#102867"));

    send_enter(platforms);
    for (QWidget* w :
         {static_cast<QWidget*>(platforms), static_cast<QWidget*>(platforms->label()), platforms->strip()}) {
        QCOMPARE(bg_of(w), std::string("#19213c"));
    }
    QCOMPARE(fg_of(platforms->label()), std::string("#eaf0fb"));
    send_leave(platforms);
    QCOMPARE(bg_of(platforms), std::string("#0b1330"));
    QCOMPARE(bg_of(platforms->strip()), std::string("#0b1330"));
    QCOMPARE(fg_of(platforms->label()), std::string("#a6b5d4"));

    send_mouse(platforms->label(), QEvent::MouseButtonPress, inside(platforms->label()), Qt::LeftButton);
    QCOMPARE(app_->current_page, QStringLiteral("platforms"));
    QCOMPARE(app_->page_title()->text(), QStringLiteral("Platforms & content type"));
}

void TestShell::page_content_keeps_to_the_top() {
    // First on the page: it sits at the page's inset, whatever follows it.
    auto* line = new QLabel("one short line");
    static_cast<QBoxLayout*>(app_->pages().at("overview")->layout())->insertWidget(0, line);
    root_->show();
    QVERIFY(QTest::qWaitForWindowExposed(root_.get()));
    QApplication::processEvents();
    const QMargins inset = app_->pages().at("overview")->layout()->contentsMargins();
    QCOMPARE(inset, QMargins(22, 2, 22, 16));  // in line with the page title
    QCOMPARE(line->y(), inset.top());
    QCOMPARE(line->height(), line->sizeHint().height());
    QCOMPARE(line->width(), app_->page_canvases().at("overview")->viewport()->width() - inset.left() - inset.right());
}

void TestShell::scroll_back_rule_data() {
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("content");
    QTest::addColumn<int>("visible");
    QTest::addColumn<bool>("back");
    QTest::newRow("not scrolled") << 0 << 100 << 500 << false;
    QTest::newRow("within the content") << 200 << 1000 << 500 << false;
    QTest::newRow("exactly at the end") << 500 << 1000 << 500 << false;
    QTest::newRow("past the shrunk end") << 500 << 800 << 500 << true;
    QTest::newRow("content shorter than view") << 10 << 300 << 500 << true;
    QTest::newRow("empty content") << 1 << 0 << 0 << false;
}

void TestShell::scroll_back_rule() {
    QFETCH(int, offset);
    QFETCH(int, content);
    QFETCH(int, visible);
    QFETCH(bool, back);
    QCOMPARE(should_scroll_back(offset, content, visible), back);
}

void TestShell::shrinking_content_returns_to_top() {
    hide_page_content(app_->pages().at("activity"));
    auto* tall = new QWidget;
    tall->setFixedHeight(3000);
    app_->pages().at("activity")->layout()->addWidget(tall);
    root_->show();
    QVERIFY(QTest::qWaitForWindowExposed(root_.get()));
    app_->show_page("activity");
    QApplication::processEvents();
    ScrollPage* page = app_->page_holders().at("activity");
    page->scroll_units(5);
    const int partway = page->offset();
    QVERIFY(partway > 0);

    tall->setFixedHeight(2000);  // the old position still lies inside the content
    const QMargins inset = app_->pages().at("activity")->layout()->contentsMargins();
    QTRY_COMPARE(page->canvas()->verticalScrollBar()->maximum(),
                 2000 + inset.top() + inset.bottom() - page->canvas()->viewport()->height());
    QCOMPARE(page->offset(), partway);

    page->scroll_units(1000);  // to the end
    QVERIFY(page->offset() > partway);
    tall->setFixedHeight(1500);  // the end moves above the old position: back to the top
    QTRY_COMPARE(page->canvas()->verticalScrollBar()->maximum(),
                 1500 + inset.top() + inset.bottom() - page->canvas()->viewport()->height());
    QCOMPARE(page->offset(), 0);
    QCOMPARE(page->scrollbar()->value(), 0);
}

void TestShell::wheel_scrolls_over_background_and_scrollbar_only() {
    QWidget* content = app_->pages().at("media");
    hide_page_content(content);
    auto* card = new QLabel("a card");
    card->setFixedSize(300, 200);
    content->layout()->addWidget(card);
    auto* tall = new QWidget;
    tall->setFixedHeight(3000);
    content->layout()->addWidget(tall);
    root_->show();
    QVERIFY(QTest::qWaitForWindowExposed(root_.get()));
    app_->show_page("media");
    QApplication::processEvents();
    ScrollPage* page = app_->page_holders().at("media");
    const int unit = page->canvas()->viewport()->height() / 10;

    send_wheel(card, inside(card), -120);  // over a child: nothing
    QCOMPARE(page->offset(), 0);
    send_wheel(content, QPoint(content->width() - 20, 50), -120);  // beside the card
    QCOMPARE(page->offset(), unit);
    send_wheel(page->scrollbar(), inside(page->scrollbar()), -120);
    QCOMPARE(page->offset(), 2 * unit);
    QCOMPARE(page->scrollbar()->value(), 2 * unit);
    send_wheel(content, QPoint(content->width() - 20, 2 * unit + 50), 120);
    QCOMPARE(page->offset(), unit);
}

void TestShell::resize_burst_settles_once() {
    QSignalSpy settled(app_, &ZeduZorivuApp::resize_settled);
    app_->resize_settle_ms = 5;
    for (int i = 0; i < 6; ++i) {
        QResizeEvent event(QSize(1200 + i, 800), QSize(1200, 800));
        QCoreApplication::sendEvent(root_.get(), &event);
        QVERIFY(app_->_resize_settle_job->isActive());
        QCOMPARE(app_->_resize_settle_job->interval(), 5);
    }
    QCOMPARE(settled.count(), 0);
    QVERIFY(settled.wait(1000));
    QTest::qWait(20);
    QCOMPARE(settled.count(), 1);
    QVERIFY(!app_->_resize_settle_job->isActive());
}

void TestShell::shell_colours_on_screen() {
    root_->show();
    QVERIFY(QTest::qWaitForWindowExposed(root_.get()));
    QApplication::processEvents();
    const QImage image = root_->grab().toImage();
    QCOMPARE(pixel(image, 100, image.height() / 2), std::string("#0b1330"));  // sidebar
    const QWidget* header = app_->_header();
    const int rule_top = header->mapTo(root_.get(), QPoint(0, header->height() - 3)).y();
    const int left = header->mapTo(root_.get(), QPoint(0, 0)).x();
    QCOMPARE(pixel(image, left, rule_top - 1), std::string("#0a1226"));  // header, as the start-up snapshot gives it
    QCOMPARE(pixel(image, left, rule_top), std::string("#17a6f2"));      // rule starts in cyan
    QCOMPARE(pixel(image, left, rule_top + 2), std::string("#17a6f2"));
    QCOMPARE(pixel(image, root_->width() - 1, rule_top), std::string("#6a1be8"));  // and ends in purple
    QCOMPARE(pixel(image, 600, image.height() - 2), std::string("#0c1428"));       // footer
    const NavEntry* overview = app_->nav_buttons().at("overview");
    const QPoint strip = overview->strip()->mapTo(root_.get(), QPoint(1, 5));
    QCOMPARE(pixel(image, strip.x(), strip.y()), std::string("#ff5a1f"));
}

void TestShell::hover_button_colours_and_command() {
    QWidget row;
    int runs = 0;
    HoverButton* navy = _navy_btn(&row, "Reload", [&] { ++runs; });
    row.show();
    QCOMPARE(navy->shown_bg(), std::string("#1e2c4d"));
    QCOMPARE(navy->shown_fg(), std::string("#ffffff"));
    send_enter(navy);
    QCOMPARE(navy->shown_bg(), std::string("#17a6f2"));
    QCOMPARE(navy->shown_fg(), std::string("#062033"));
    send_leave(navy);
    QCOMPARE(navy->shown_bg(), std::string("#1e2c4d"));
    QCOMPARE(navy->shown_fg(), std::string("#ffffff"));

    send_mouse(navy, QEvent::MouseButtonPress, inside(navy), Qt::LeftButton);
    QCOMPARE(navy->shown_bg(), std::string("#dbeafe"));
    send_mouse(navy, QEvent::MouseButtonRelease, inside(navy), Qt::NoButton);
    QCOMPARE(runs, 1);
    QCOMPARE(navy->shown_bg(), std::string("#17a6f2"));

    // Pressed, dragged off and released outside: nothing runs.
    send_mouse(navy, QEvent::MouseButtonPress, inside(navy), Qt::LeftButton);
    send_mouse(navy, QEvent::MouseMove, QPoint(-20, -20), Qt::LeftButton);
    QCOMPARE(navy->shown_bg(), std::string("#1e2c4d"));
    send_mouse(navy, QEvent::MouseButtonRelease, QPoint(-20, -20), Qt::NoButton);
    QCOMPARE(runs, 1);
}

void TestShell::hover_button_disabled_ignores_pointer() {
    QWidget row;
    int runs = 0;
    HoverButton* stop = _pill_button_btn(
        &row, QStringLiteral("■  STOP"), ui::RED, [&] { ++runs; }, "disabled");
    row.show();
    QVERIFY(!stop->enabled());
    send_enter(stop);
    send_mouse(stop, QEvent::MouseButtonPress, inside(stop), Qt::LeftButton);
    send_mouse(stop, QEvent::MouseButtonRelease, inside(stop), Qt::NoButton);
    stop->press();
    QCOMPARE(runs, 0);
    QCOMPARE(stop->shown_bg(), std::string("#f4453b"));

    stop->set_state("normal");
    click(stop);
    QCOMPARE(runs, 1);
}

void TestShell::hover_button_refresh_palette() {
    QWidget row;
    HoverButton* pill = _pill_button_btn(&row, "Open", ui::GREEN, {});
    QCOMPARE(pill->_hover_bg, std::string("#a8ddfb"));
    QCOMPARE(pill->_pressed_bg, std::string("#dbeafe"));
    pill->refresh_palette(ThemeName::Dark);
    QCOMPARE(pill->_hover_bg, std::string("#4da3ff"));
    QCOMPARE(pill->_pressed_bg, std::string("#a8ddfb"));
    QCOMPARE(pill->shown_bg(), std::string("#10b981"));
    QCOMPARE(pill->_fg, std::string("#ffffff"));
    const auto& registry = HoverButton::_registry();
    QVERIFY(!registry.empty());
    QCOMPARE(registry.back().data(), pill);
}

void TestShell::pack_left_keeps_order_and_margins() {
    QWidget row;
    HoverButton* first = _navy_btn(&row, "Choose Folder", {}, PadX{6, 8});
    HoverButton* second = _pill_button_btn(&row, "Go", ui::GREEN, {});
    row.resize(600, 60);
    row.show();
    QApplication::processEvents();
    QCOMPARE(first->x(), 6);
    QCOMPARE(second->x(), first->x() + first->width() + 8);
}

void TestShell::accessibility_of_hover_button_and_navigation() {
    QWidget row;
    int runs = 0;
    HoverButton* button = _navy_btn(&row, "Find My Pages", [&] { ++runs; });
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(button);
    QVERIFY(face != nullptr);
    QCOMPARE(face->role(), QAccessible::Button);
    QCOMPARE(face->text(QAccessible::Name), QStringLiteral("Find My Pages"));
    QVERIFY(face->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(runs, 0);  // the action returns before the command runs
    QCoreApplication::processEvents();
    QCOMPARE(runs, 1);

    NavEntry* accounts = app_->nav_buttons().at("accounts");
    QAccessibleInterface* entry = QAccessible::queryAccessibleInterface(accounts);
    QVERIFY(entry != nullptr);
    QCOMPARE(entry->role(), QAccessible::Button);
    QCOMPARE(accessible_name(accounts), QStringLiteral("Accounts"));
    entry->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCoreApplication::processEvents();
    QCOMPARE(app_->current_page, QStringLiteral("accounts"));

    QCOMPARE(accessible_name(app_->footer_labels()[1]), app_->footer_labels()[1]->text());
}

QTEST_MAIN(TestShell)
#include "test_shell.moc"
