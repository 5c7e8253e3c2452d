// The publish page: dry run or live, START and STOP, the progress, what the run will do, and
// its status.

#include <QCheckBox>
#include <QProgressBar>
#include <QSpinBox>

#include "style/colouring.h"
#include "style/fonts.h"
#include "style/qt_bridge.h"
#include "ui/hover_button.h"
#include "ui/pack.h"
#include "ui/styles.h"
#include "ui/work_pages.h"
#include "ui/work_widgets.h"

namespace quintaro {

namespace {

constexpr FontSpec DRY_RUN_FONT{ui::F_FAMILY, 11, true};
constexpr FontSpec BADGE_FONT{ui::F_FAMILY, 10, true};
constexpr FontSpec STATUS_FONT{ui::F_FAMILY, 12, true};
constexpr std::string_view STOP_COLOUR = "#2b3856";

// White on red also under the pointer; the indicator in the dark palette's selection colour.
QCheckBox* dry_run_check(QWidget* parent) {
    auto* check = new QCheckBox(QStringLiteral("Dry run - nothing is published"), parent);
    check->setFont(to_qfont(DRY_RUN_FONT));
    check->setChecked(true);
    check->setBackgroundRole(QPalette::Window);  // buttons fill with Button otherwise
    fill_background(check, ui::RED);
    set_text_colour(check, "#ffffff");
    QPalette pal = check->palette();
    pal.setColor(QPalette::Link, QColor(Qt::white));
    pal.setColor(QPalette::Base, to_qcolor(theme_palette(ThemeName::Dark).select));
    check->setPalette(pal);
    return check;
}

// "Networks at once": how many networks of one file publish at the same time (1 keeps the fixed
// order, one network after the other).
QSpinBox* networks_at_once_box(QWidget* parent) {
    auto* box = new QSpinBox(parent);
    box->setRange(1, MAX_NETWORKS_AT_ONCE);
    box->setValue(DEFAULT_NETWORKS_AT_ONCE);
    box->setFont(to_qfont(ui::F_SMALL));
    box->setAccessibleName(QStringLiteral("Networks at once"));
    box->setToolTip(QStringLiteral("How many networks of one file publish at the same time"));
    return box;
}

}  // namespace

PublishPage::PublishPage(QWidget* page, WidgetRegistry& registry, PublishCommands commands)
    : QObject(page), registry_(registry), commands_(std::move(commands)) {
    // Action card
    QFrame* action_card = work::card(page);
    registry_._track({.frame = action_card});
    cards_.emplace_back(action_card);
    QHBoxLayout* action_row = work::row(action_card);
    dry_run = dry_run_check(action_card);
    add_padded(action_row, dry_run, {14, 10, 0, 10}, 0, Qt::AlignVCenter);
    QLabel* at_once_caption =
        work::label(action_card, QStringLiteral("Networks at once"), ui::F_SMALL, ui::BLUE_BRIGHT);
    registry_._track({.label = at_once_caption});
    networks_at_once = networks_at_once_box(action_card);
    at_once_caption->setBuddy(networks_at_once);
    add_padded(action_row, at_once_caption, {18, 10, 6, 10}, 0, Qt::AlignVCenter);
    add_padded(action_row, networks_at_once, {0, 10, 0, 10}, 0, Qt::AlignVCenter);
    action_row->addStretch(1);
    QFrame* buttons = work::frame(action_card);
    action_row->addWidget(buttons, 0, Qt::AlignVCenter);
    action_row->addSpacing(14);
    start_btn = _pill_button_btn(buttons, QStringLiteral("▶  START"), ui::GREEN, [this] { commands_.start(); });
    stop_btn = _pill_button_btn(
        buttons, QStringLiteral("■  STOP"), STOP_COLOUR, [this] { commands_.stop(); }, "disabled");

    // Progress card
    QFrame* progress_card = work::card(page);
    registry_._track({.frame = progress_card});
    cards_.emplace_back(progress_card);
    QVBoxLayout* progress_column = work::column(progress_card);
    QLabel* caption = work::label(progress_card, QStringLiteral("Overall progress"), ui::F_TINY, ui::BLUE_BRIGHT);
    registry_._track({.label = caption});
    add_padded(progress_column, caption, {14, 8, 14, 2}, 0, Qt::AlignLeft);
    progress = new QProgressBar(progress_card);
    progress->setTextVisible(false);
    progress->setRange(0, 1);
    progress->setValue(0);
    progress->setAccessibleName(QStringLiteral("Overall progress"));
    apply_progress_style(progress, DARK_PROGRESS);
    add_padded(progress_column, progress, {14, 0, 14, 10});

    // Summary card (the overview fills its lines)
    QFrame* summary_card = work::card(page);
    registry_._track({.frame = summary_card});
    registry_.section_cards.emplace_back(summary_card);
    QVBoxLayout* summary_column = work::column(summary_card);
    QLabel* summary_heading = work::label(summary_card, QStringLiteral("What this run will do"), ui::F_SECTION,
                                          theme_palette(ThemeName::Dark).heading);
    add_padded(summary_column, summary_heading, {16, 12, 16, 6}, 0, Qt::AlignLeft);
    run_summary = work::label(summary_card, QString(), ui::F_SMALL, ui::TEXT_MAIN);
    run_summary->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    run_summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    registry_._track({.label = summary_heading});
    registry_._track({.label = run_summary});
    add_padded(summary_column, run_summary, {16, 0, 16, 14});

    // Status card
    QFrame* status_card = work::card(page);
    registry_._track({.frame = status_card});
    cards_.emplace_back(status_card);
    QFrame* status_row = work::frame(status_card);
    registry_._track({.frame = status_row});
    work::column(status_card)->addWidget(status_row);
    QHBoxLayout* status_line = work::row(status_row, {14, 10, 14, 10});
    QLabel* badge = work::label(status_row, QStringLiteral("STATUS"), BADGE_FONT, "#ffffff", ui::RED);
    badge->setContentsMargins(8, 4, 8, 4);
    status_line->addWidget(badge, 0, Qt::AlignVCenter);
    status_line->addSpacing(10);
    status_label = work::label(status_row, QStringLiteral("Ready"), STATUS_FONT, ui::BLUE_BRIGHT);
    // Its name is the text it shows, so assistive technology reads out the run's state.
    status_label->setAccessibleDescription(QStringLiteral("Status"));
    registry_.theme_status_label = status_label;
    status_line->addWidget(status_label, 0, Qt::AlignVCenter);
    status_line->addStretch(1);
    // What a finished run leaves to do: try again what did not go out, keep the report.
    QFrame* after_run = work::frame(status_row);
    registry_._track({.frame = after_run});
    status_line->addWidget(after_run, 0, Qt::AlignVCenter);
    retry_btn = _pill_button_btn(
        after_run, QStringLiteral("Retry what failed"), STOP_COLOUR, [this] { commands_.retry(); }, "disabled");
    report_btn = _pill_button_btn(
        after_run, QStringLiteral("Save report…"), STOP_COLOUR, [this] { commands_.save_report(); }, "disabled");
}

void PublishPage::show_after_run(bool can_retry, bool has_report) {
    if (retry_btn) retry_btn->set_state(can_retry ? "normal" : "disabled");
    if (report_btn) report_btn->set_state(has_report ? "normal" : "disabled");
}

void PublishPage::show_check_started(int files) {
    show_run_started(files);
    if (status_label) status_label->setText(QStringLiteral("Checking files ..."));
}

void PublishPage::show_run_started(int files) {
    show_after_run(false, false);
    if (start_btn) start_btn->set_state("disabled");
    if (stop_btn) stop_btn->set_state("normal");
    if (progress) {
        progress->setMaximum(files);
        progress->setValue(0);
    }
    if (status_label) {
        status_label->setText(QStringLiteral("Posting ..."));
        set_text_colour(status_label, ui::BLUE_BRIGHT);
    }
}

void PublishPage::show_run_ended() {
    if (start_btn) start_btn->set_state("normal");
    if (stop_btn) stop_btn->set_state("disabled");
    if (status_label) {
        status_label->setText(QStringLiteral("Ready"));
        set_text_colour(status_label, ui::TEXT_MUTED);
    }
}

void PublishPage::show_progress(int done) {
    if (progress) progress->setValue(done);
}

}  // namespace quintaro
