// The overview page, and the window's refresh of its tiles and of the publish page's run
// summary.

#include "ui/overview_page.h"

#include <QBoxLayout>
#include <QEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>

#include "engine/errors.h"
#include "engine/text.h"
#include "publishing/validation.h"
#include "style/colouring.h"
#include "style/fonts.h"
#include "style/keyboard.h"
#include "style/qt_bridge.h"
#include "style/widgets.h"
#include "ui/app.h"
#include "ui/card_ring.h"
#include "ui/pack.h"
#include "ui/themes.h"
#include "ui/work_pages.h"
#include "ui/work_widgets.h"

namespace quintaro {

namespace {

constexpr const char* HERO_IMAGE = "quintaro_hero_transparent.png";
constexpr int HERO_HEIGHT = 150;
constexpr std::string_view HERO_BG = "#ffffff";
constexpr std::string_view TAGLINE_COLOUR = "#5b6c8f";
constexpr FontSpec TAGLINE_FONT{FAMILY, 12, false};
constexpr FontSpec VALUE_FONT{FAMILY, 21, true};
constexpr FontSpec CAPTION_FONT{FAMILY, 10, false};
constexpr FontSpec STEP_NUMBER_FONT{FAMILY, 11, true};
constexpr FontSpec STEP_TITLE_FONT{FAMILY, 11, true};
constexpr FontSpec STEP_LINE_FONT{FAMILY, 10, false};
constexpr int SPACE_BELOW = 14;
constexpr int TILE_GAP = 12;
constexpr int LAST_TILE_GAP = 4;
constexpr int ACCENT_HEIGHT = 3;

struct Tile {
    const char* key;
    const char* caption;
    const char* start;
    std::string_view accent;
};

constexpr std::array<Tile, 4> TILES{{
    {"platforms", "Platforms selected", "0", BLUE_BRIGHT},
    {"connected", "Accounts connected", "0", CYAN},
    {"files", "Files in the queue", "0", PURPLE_BRIGHT},
    {"mode", "Mode", "Dry run", ORANGE},
}};

struct Step {
    const char* title;
    const char* line;
    const char* page;
};

constexpr std::array<Step, 4> STEPS{{
    {"Pick your platforms", "Tick the networks and choose Post or Reel/Short.", "platforms"},
    {"Connect the accounts", "One tab per platform, each with its own credentials.", "accounts"},
    {"Point at your media", "Choose the folder, then write one caption or one per file.", "media"},
    {"Dry run, then publish", "Simulate the whole run first. Nothing goes out until you say so.", "publish"},
}};

// The networks as the summary names them, in the fixed key order.
constexpr std::array<std::string_view, NETWORK_COUNT> DISPLAY_NAMES{
    "Facebook Page", "Instagram", "YouTube", "LinkedIn", "X / Twitter", "Pinterest", "Reddit", "Telegram", "Mastodon"};

std::string count_text(std::size_t count) {
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, count).ptr;
    return std::string(buffer, end);
}

// The delay in seconds when the field holds a number (as a run would read it); nothing for a
// blank field or any other text.
std::optional<double> delay_seconds(const std::string& text) {
    if (trim(text).empty()) return std::nullopt;
    try {
        return parse_delay(text);
    } catch (const AppError&) {
        return std::nullopt;
    }
}

// The run as the widgets describe it now; nothing while one of them does not exist (the
// window is still being built or is closing).
std::optional<RunOutline> read_outline(const ZeduZorivuApp& app) {
    const PlatformsPage* platforms = app.platforms_page();
    const MediaPage* media = app.media_page();
    const PublishPage* publish = app.publish_page();
    if (!platforms || !platforms->content_mode || !media || !media->delay_var || !publish || !publish->dry_run) {
        return std::nullopt;
    }
    for (const QPointer<QCheckBox>& tick : platforms->use_platforms) {
        if (!tick) return std::nullopt;
    }
    RunOutline outline;
    outline.platforms = platforms->selected();
    outline.content_mode = platforms->mode();
    outline.files = app.media_queue.files().size();
    outline.delay_text = to_std(media->delay_var->text());
    outline.dry_run = publish->dry_run->isChecked();
    outline.connected = connected_accounts(app.accounts);
    return outline;
}

}  // namespace

int connected_accounts(const AccountState& accounts) {
    const std::array<bool, 8> connected{accounts.meta.connected(),      accounts.youtube.connected(),
                                        accounts.linkedin.connected(),  accounts.x.connected(),
                                        accounts.pinterest.connected(), accounts.reddit.connected(),
                                        accounts.telegram.connected(),  accounts.mastodon.connected()};
    return static_cast<int>(std::count(connected.begin(), connected.end(), true));
}

std::vector<std::string> run_summary_lines(const RunOutline& outline) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < NETWORK_COUNT; ++i) {
        if (outline.platforms.ticks[i]) names.emplace_back(DISPLAY_NAMES[i]);
    }
    const std::size_t networks = names.size();

    std::vector<std::string> lines;
    if (networks == 0) {
        lines.emplace_back("No platforms ticked yet — open Platforms and choose where this should go.");
    } else if (outline.files == 0) {
        lines.push_back(count_text(networks) +
                        " platform(s) ready, but the media queue is empty. Open Media & captions and pick a folder.");
    } else {
        const std::size_t posts = outline.files * networks;
        const std::string mode = outline.content_mode == ContentMode::Reel ? "Reel / Short" : "Post";
        lines.push_back(count_text(outline.files) + " file(s)  ×  " + count_text(networks) +
                        " platform(s)  =  " + count_text(posts) + " post(s), as " + mode + ".");
        lines.push_back("Going to:  " + join(names, ", ") + ".");
        // Every post waits its pause, and the run's random extra wait is left out: a rough figure.
        if (const std::optional<double> delay = delay_seconds(outline.delay_text)) {
            const double minutes = static_cast<double>(posts) * *delay / 60.0;
            lines.push_back("With a " + format_whole(*delay) + "s pause between jobs this takes roughly " +
                            format_whole(minutes) + " minute(s).");
        }
    }
    lines.emplace_back(outline.dry_run ? "Dry run is ON — nothing will be published."
                                       : "Dry run is OFF — this will publish for real.");
    return lines;
}

// ---------------------------------------------------------------------------------------------
// RunStepRow

RunStepRow::RunStepRow(QWidget* parent, int number, const QString& title, const QString& line,
                       std::function<void()> on_press)
    : QFrame(parent),
      title_text_(title),
      number_(work::label(this, QString::number(number), STEP_NUMBER_FONT, "#ffffff", BLUE)),
      title_(work::label(this, title, STEP_TITLE_FONT, ui::TEXT_MAIN)),
      line_(work::label(this, line, STEP_LINE_FONT, ui::TEXT_MUTED)),
      on_press_(std::move(on_press)) {
    install_accessibility();
    setFrameShape(QFrame::NoFrame);
    fill_background(this, ui::CARD);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);

    number_->setAlignment(Qt::AlignCenter);
    number_->setContentsMargins(0, 3, 0, 3);
    number_->setFixedWidth(work::chars_wide(number_->font(), 3));
    auto* text = new QWidget(this);
    QVBoxLayout* lines = work::column(text);
    lines->addWidget(title_);
    lines->addWidget(line_);

    QHBoxLayout* row = work::row(this);
    row->addWidget(number_, 0, Qt::AlignVCenter);
    row->addSpacing(10);
    row->addWidget(text, 1);

    focus_mark_ = new FocusOverlay(this, title_->palette().color(QPalette::WindowText));
    title_->installEventFilter(this);
}

void RunStepRow::press() {
    if (on_press_) on_press_();
}

// The theme recolours the title; the focus mark follows it so that it shows on either card.
bool RunStepRow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == title_ && event->type() == QEvent::PaletteChange && focus_mark_) {
        focus_mark_->set_colour(title_->palette().color(QPalette::WindowText));
    }
    return QFrame::eventFilter(watched, event);
}

// The labels leave mouse presses to the row, so a press on any of them lands here.
void RunStepRow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QFrame::mousePressEvent(event);
    event->accept();
    press();
}

void RunStepRow::keyPressEvent(QKeyEvent* event) {
    if (!activates(event)) return QFrame::keyPressEvent(event);
    event->accept();
    if (!event->isAutoRepeat()) press();
}

// ---------------------------------------------------------------------------------------------
// OverviewPage

OverviewPage::OverviewPage(QWidget* page, WidgetRegistry& registry, OverviewCommands commands)
    : QObject(page), registry_(registry), commands_(std::move(commands)) {
    stat_values.clear();
    build_hero(page);
    build_tiles(page);
    build_steps(page);
    build_actions(page);
}

void OverviewPage::show_figures(const RunOutline& outline) {
    const std::map<std::string, QString> values{
        {"platforms", QString::number(outline.platforms.ticked_keys().size())},
        {"connected", QString::number(outline.connected)},
        {"files", QString::number(outline.files)},
        {"mode", outline.dry_run ? QStringLiteral("Dry run") : QStringLiteral("LIVE")},
    };
    for (const auto& [key, value] : values) {
        const auto tile = stat_values.find(key);
        if (tile != stat_values.end() && tile->second) tile->second->setText(value);
    }
}

// Without its image there is no band at all.
void OverviewPage::build_hero(QWidget* page) {
    const QPixmap image = load_icon(QString::fromUtf8(HERO_IMAGE), HERO_HEIGHT);
    if (image.isNull()) return;
    const ThemeColours& pal = theme_palette(ThemeName::Dark);

    QFrame* band = work::frame(page, HERO_BG);
    set_card_ring(band, pal.edge);
    QHBoxLayout* row = work::row(band);
    auto* picture = new QLabel(band);
    picture->setPixmap(image);  // the label keeps its own copy for as long as it lives
    fill_background(picture, HERO_BG);
    add_padded(row, picture, {18, 10, 18, 10}, 0, Qt::AlignVCenter);
    QLabel* tagline = work::label(band, QStringLiteral("Automate posting to nine networks in one run"), TAGLINE_FONT,
                                  TAGLINE_COLOUR, HERO_BG);
    add_padded(row, tagline, {4, 0, 0, 0}, 1, Qt::AlignVCenter);

    add_padded(static_cast<QBoxLayout*>(page->layout()), band, {0, 4, 0, SPACE_BELOW});
    registry_.hero_frame = band;
}

void OverviewPage::build_tiles(QWidget* page) {
    const ThemeColours& pal = theme_palette(ThemeName::Dark);
    QFrame* grid_frame = work::frame(page, pal.root);
    registry_.surface_frames.emplace_back(grid_frame);
    auto* grid = new QGridLayout(grid_frame);
    // 12 pixels right of each tile, 4 right of the last, 14 below them all.
    grid->setContentsMargins(0, 0, LAST_TILE_GAP, SPACE_BELOW);
    grid->setHorizontalSpacing(TILE_GAP);
    grid->setVerticalSpacing(0);

    for (int column = 0; column < static_cast<int>(TILES.size()); ++column) {
        const Tile& tile = TILES[static_cast<std::size_t>(column)];
        QFrame* card = work::frame(grid_frame, pal.card);
        set_card_ring(card, pal.edge);
        // Equal widths whatever the texts: the columns share the width by their stretch alone.
        card->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        QVBoxLayout* card_column = work::column(card);

        QFrame* accent = work::frame(card, tile.accent);
        accent->setFixedHeight(ACCENT_HEIGHT);
        card_column->addWidget(accent);

        QFrame* body = work::frame(card, pal.card);
        QVBoxLayout* body_column = work::column(body, {14, 12, 14, 12});
        QLabel* value = work::label(body, QString::fromUtf8(tile.start), VALUE_FONT, pal.heading, pal.card);
        QLabel* caption = work::label(body, QString::fromUtf8(tile.caption), CAPTION_FONT, pal.muted, pal.card);
        body_column->addWidget(value);
        body_column->addWidget(caption);
        card_column->addWidget(body);

        grid->addWidget(card, 0, column);
        grid->setColumnStretch(column, 1);
        registry_.section_cards.emplace_back(card);
        registry_._track({.frame = body, .label = value});
        registry_._track({.label = caption});
        stat_values[tile.key] = value;
    }
    add_padded(static_cast<QBoxLayout*>(page->layout()), grid_frame, {0, 4, 0, 0});
}

void OverviewPage::build_steps(QWidget* page) {
    const ThemeColours& pal = theme_palette(ThemeName::Dark);
    QFrame* card = work::frame(page, pal.card);
    set_card_ring(card, pal.edge);
    registry_.section_cards.emplace_back(card);
    QVBoxLayout* column = work::column(card);

    QLabel* heading = work::label(card, QStringLiteral("How a run works"), ui::F_SECTION, pal.heading, pal.card);
    add_padded(column, heading, {16, 12, 16, 2});
    registry_._track({.label = heading});

    int number = 1;
    for (const Step& step : STEPS) {
        const QString key = QString::fromUtf8(step.page);
        auto* row =
            new RunStepRow(card, number++, QString::fromUtf8(step.title), QString::fromUtf8(step.line), [this, key] {
                if (commands_.show_page) commands_.show_page(key);
            });
        add_padded(column, row, {16, 3, 16, 3});
        registry_._track({.frame = row, .label = row->title_label()});
        registry_._track({.label = row->line_label()});
        step_rows.emplace_back(row);
    }
    column->addSpacing(10);
    add_padded(static_cast<QBoxLayout*>(page->layout()), card, {0, 0, 0, SPACE_BELOW});
}

void OverviewPage::build_actions(QWidget* page) {
    const ThemeColours& pal = theme_palette(ThemeName::Dark);
    QFrame* actions = work::frame(page, pal.root);
    registry_.surface_frames.emplace_back(actions);
    QHBoxLayout* row = work::row(actions);

    const GlowButton start = glow_button(actions, QStringLiteral("Start here  →"),
                                         [this] {
                                             if (commands_.show_page) commands_.show_page(QStringLiteral("platforms"));
                                         },
                                         pal, {.padx = S5, .pady = 11});
    start_halo = start.halo;
    row->addWidget(start.halo, 0, Qt::AlignVCenter);
    row->addSpacing(10);
    Button* guide = ghost_button(actions, QStringLiteral("Open the User Guide"),
                                 [this] {
                                     if (commands_.open_guide) commands_.open_guide();
                                 },
                                 pal, {.padx = S4, .pady = 12});
    guide->follow_theme = true;
    row->addWidget(guide, 0, Qt::AlignVCenter);
    row->addStretch(1);

    add_padded(static_cast<QBoxLayout*>(page->layout()), actions, {0, 0, 0, SPACE_BELOW});
    start_here = start.button;
    guide_button = guide;
}

// ---------------------------------------------------------------------------------------------
// The window's refreshes

OverviewPage* ZeduZorivuApp::overview_page() const { return overview_; }

void ZeduZorivuApp::_refresh_stats() {
    if (!overview_) return;  // not built yet: the summary waits as well
    if (const std::optional<RunOutline> outline = read_outline(*this)) overview_->show_figures(*outline);
    _refresh_run_summary();
}

void ZeduZorivuApp::_refresh_run_summary() {
    if (!publish_ || !publish_->run_summary) return;
    const std::optional<RunOutline> outline = read_outline(*this);
    if (!outline) return;
    publish_->run_summary->setText(to_qstring(join(run_summary_lines(*outline), "\n")));
}

}  // namespace quintaro
