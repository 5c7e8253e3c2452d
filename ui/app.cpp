#include "ui/app.h"

#include "style/accessible.h"
#include "ui/accounts_page.h"
#include "ui/card_ring.h"
#include "ui/history_view.h"
#include "ui/overview_page.h"
#include "ui/radio_choice.h"
#include "ui/work_pages.h"

#include <QBoxLayout>
#include <QDesktopServices>
#include <QEvent>
#include <QLabel>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>

#include "memory/settings.h"
#include "style/colouring.h"
#include "style/fonts.h"
#include "ui/pack.h"
#include "ui/page_table.h"
#include "ui/styles.h"
#include "ui/themes.h"

namespace quintaro {

namespace {
constexpr int SECTION_SPACE_BELOW = 14;
}  // namespace

namespace {

constexpr FontSpec TITLE_FONT{FAMILY, 19, true};

}  // namespace

ZeduZorivuApp::ZeduZorivuApp(QWidget* root_, std::unique_ptr<AccountMemory> memory)
    : QObject(root_),
      root(root_),
      _resize_settle_job(new QTimer(this)),
      open_url([](const QUrl& url) { QDesktopServices::openUrl(url); }),
      memory_(std::move(memory)) {
    // The remembered choices go into the account values before the tabs are built, which then
    // show them; the secrets come later (load_remembered_accounts).
    if (memory_) restored_.choices = memory_->restore_choices(accounts);
    root->setWindowTitle(WINDOW_TITLE);
    // Assistive technology sees the window as a frame named by its title. Asked for before
    // anything creates the window's accessible interface, which Qt then keeps.
    root->setProperty(MAIN_WINDOW_PROPERTY, true);
    install_accessibility();
    show_page_background(root);
    theme_name = ThemeName::Dark;
    _theme_anim_running = false;
    _register_styles();
    _build_body();
    _build_footer();
    if (memory_) _build_memory_row();

    _resize_settle_job->setSingleShot(true);
    connect(_resize_settle_job, &QTimer::timeout, this, &ZeduZorivuApp::_settle_resize);
    root->installEventFilter(this);

    theme_name = ThemeName::Dark;
    _apply_theme_snapshot(theme_name);
}

// The shell fills the window above the footer: the sidebar at the left, and the main column
// with the header, the page title and hint, and the pages.
void ZeduZorivuApp::_build_body() {
    const ThemeColours& pal0 = theme_palette(ThemeName::Dark);
    surface_frames.clear();
    section_cards.clear();
    sidebar_frames.clear();
    nav_buttons_.clear();
    pages_.clear();
    page_canvases_.clear();
    page_holders_.clear();
    current_page = QStringLiteral("overview");

    auto* window_column = new QVBoxLayout(root);
    window_column->setContentsMargins(0, 0, 0, 0);
    window_column->setSpacing(0);

    auto* shell = new QWidget(root);
    fill_background(shell, pal0.root);
    surface_frames.emplace_back(shell);
    window_column->addWidget(shell, 1);
    auto* shell_row = new QHBoxLayout(shell);
    shell_row->setContentsMargins(0, 0, 0, 0);
    shell_row->setSpacing(0);

    _build_sidebar(shell);

    auto* column = new QWidget(shell);
    fill_background(column, pal0.root);
    surface_frames.emplace_back(column);
    shell_row->addWidget(column, 1);
    auto* column_layout = new QVBoxLayout(column);
    column_layout->setContentsMargins(0, 0, 0, 0);
    column_layout->setSpacing(0);

    _build_header(column);
    _build_page_area(column);
    _build_page_contents();
    show_page(QStringLiteral("overview"));
}

void ZeduZorivuApp::_build_page_area(QWidget* column) {
    const ThemeColours& pal0 = theme_palette(ThemeName::Dark);
    auto* column_layout = static_cast<QBoxLayout*>(column->layout());

    page_title_ = new QLabel(QStringLiteral("Overview"), column);
    page_title_->setFont(to_qfont(TITLE_FONT));
    set_text_colour(page_title_, pal0.heading);
    fill_background(page_title_, pal0.root);
    add_padded(column_layout, page_title_, {22, 16, 22, 0}, 0, Qt::AlignLeft);

    page_hint_ = new QLabel(QString(), column);
    page_hint_->setFont(to_qfont(ui::F_SMALL));
    set_text_colour(page_hint_, pal0.muted);
    fill_background(page_hint_, pal0.root);
    add_padded(column_layout, page_hint_, {22, 1, 22, 10}, 0, Qt::AlignLeft);
    surface_labels.emplace_back(page_title_);
    surface_labels.emplace_back(page_hint_);

    auto* holder = new QWidget(column);
    fill_background(holder, pal0.root);
    surface_frames.emplace_back(holder);
    column_layout->addWidget(holder, 1);
    page_stack_ = new QStackedLayout(holder);
    for (const PageInfo& page : PAGES) pages_[page.key] = _make_page(holder, page.key, pal0);
}

QWidget* ZeduZorivuApp::_make_page(QWidget* parent, const QString& key, const ThemeColours& pal) {
    auto* page = new ScrollPage(parent, pal);
    if (auto* stack = qobject_cast<QStackedLayout*>(parent->layout())) stack->addWidget(page);
    else page->hide();  // showing the page places it
    surface_frames.emplace_back(page);
    surface_frames.emplace_back(page->content());
    page_canvases_[key] = page->canvas();
    page_holders_[key] = page;
    return page->content();
}

void ZeduZorivuApp::_build_page_contents() {
    overview_ = new OverviewPage(
        pages_["overview"], *this,
        {.show_page = [this](const QString& key) { show_page(key); }, .open_guide = [this] { _open_guide(); }});
    platforms_ = new PlatformsPage(pages_["platforms"], *this);
    accounts_page_ = new AccountsPage(pages_["accounts"], *this);
    media_ = new MediaPage(pages_["media"], *this,
                           {.choose_folder = [this] { _choose_folder(); },
                            .load_folder = [this] { _load_folder(); },
                            .selection_changed = [this] { _on_media_select(); },
                            .load_captions = [this] { _load_captions_from_text_files(); }});
    publish_ = new PublishPage(pages_["publish"], *this,
                               {.start = [this] { _start_posting(); },
                                .stop = [this] { _stop_posting(); },
                                .retry = [this] { _retry_failed(); },
                                .save_report = [this] { _save_report(); }});
    activity_ = new ActivityPage(pages_["activity"], *this);
    history_view_ = new HistoryView(
        pages_["activity"], *this,
        {.forget = [this] { _forget_history(); }, .open_address = [this](const QUrl& address) { open_url(address); }});
    if (!early_log_.isEmpty()) activity_->append(early_log_);
    early_log_.clear();
    _finish_work_pages();
}

// After the pages: the section cards in their order, their rings and spacing, and the
// watchers that keep the overview's figures current.
void ZeduZorivuApp::_finish_work_pages() {
    // The accounts card goes between the platforms card and the folder card.
    SectionCards cards = platforms_->cards();
    cards.emplace_back(accounts_page_->card());
    for (const SectionCards* more : {&media_->cards(), &publish_->cards()})
        cards.insert(cards.end(), more->begin(), more->end());
    for (const QPointer<QWidget>& card : cards) {
        if (card) section_cards.emplace_back(card);
    }
    for_each_live(section_cards, [](QWidget& card) {
        set_card_ring(&card, ui::CARD_EDGE);
        set_space_below(&card, SECTION_SPACE_BELOW);
    });

    for (const QPointer<QCheckBox>& tick : platforms_->use_platforms) {
        if (tick) {
            connect(tick, &QCheckBox::toggled, this, [this] {
                _refresh_stats();
                _forget_last_run();
            });
        }
    }
    if (publish_->dry_run) connect(publish_->dry_run, &QCheckBox::toggled, this, [this] { _refresh_stats(); });
    if (platforms_->content_mode)
        connect(platforms_->content_mode, &RadioChoice::changed, this, [this] { _refresh_stats(); });
    if (media_->delay_var) connect(media_->delay_var, &QLineEdit::textChanged, this, [this] { _refresh_stats(); });
}

void ZeduZorivuApp::show_account_tab(const QString& title) {
    show_page(QStringLiteral("accounts"));
    if (accounts_page_) accounts_page_->show_tab(title);
}

void ZeduZorivuApp::show_page(const QString& key) {
    const PageInfo* page = find_page(key);
    if (page == nullptr) return;
    current_page = key;
    const ThemeColours& pal = theme_palette(theme_name);
    const auto holder = page_holders_.find(key);
    if (page_stack_ != nullptr && holder != page_holders_.end() && holder->second) {
        page_stack_->setCurrentWidget(holder->second);
    }
    _mark_navigation(pal);
    if (page_title_) page_title_->setText(page->title);
    if (page_hint_) page_hint_->setText(page->hint);
    _refresh_stats();
}

void ZeduZorivuApp::_mark_navigation(const ThemeColours& pal) {
    const std::string& sidebar = pal.sidebar;
    const std::string selected = mix(sidebar, BLUE, 0.3);
    // The sidebar stays navy in both themes; the light theme's dim text would not read on it.
    const std::string dim =
        contrast_ratio(pal.text_dim, sidebar) >= 4.5 ? pal.text_dim : theme_palette(ThemeName::Dark).text_dim;
    for (const auto& [key, entry] : nav_buttons_) {
        if (!entry) continue;  // gone during shutdown
        const bool is_current = key == current_page;
        entry->recolour(is_current ? selected : sidebar, is_current ? "#ffffff" : dim,
                        is_current ? std::string(ORANGE) : sidebar);
        entry->set_bold(is_current);
    }
}

void ZeduZorivuApp::_nav_hover(const QString& key, bool entering) {
    if (key == current_page) return;
    const auto found = nav_buttons_.find(key);
    if (found == nav_buttons_.end() || !found->second) return;
    const ThemeColours& pal = theme_palette(theme_name);
    const std::string& sidebar = pal.sidebar;
    if (entering) {
        const std::string lit = mix(sidebar, "#ffffff", 0.06);
        found->second->recolour(lit, pal.text, lit);
    } else {
        found->second->recolour(sidebar, pal.text_dim, sidebar);
    }
}

void ZeduZorivuApp::_refit_page(const QString& key) {
    const auto found = page_holders_.find(key);
    if (found != page_holders_.end() && found->second) found->second->refit();
}

bool ZeduZorivuApp::eventFilter(QObject* watched, QEvent* event) {
    // Every size change restarts the wait, so a burst of them ends in one re-fit.
    if (watched == root && event->type() == QEvent::Resize) _resize_settle_job->start(resize_settle_ms);
    return QObject::eventFilter(watched, event);
}

void ZeduZorivuApp::_settle_resize() {
    _refit_page(current_page);
    emit resize_settled();
}

}  // namespace quintaro
